#include <qvx/platform/terminal.h>

#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qvx::platform {

bool open_pseudo_terminal(int* master, int* terminal, int* error)
{
    if (openpty(master, terminal, nullptr, nullptr, nullptr) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool signal_terminal_group(int terminal, int group, int signal, int* error)
{
    // A group read from the process table: 0, 1 or a negative number would
    // turn the signal on this process's group or on every process.
    if (group <= 1) {
        if (error)
            *error = ESRCH;
        return false;
    }
    // The master's TIOCSIG takes only the job-control signals here, so the
    // group is signalled directly once it holds the foreground.
    const pid_t foreground = group;
    if (ioctl(terminal, TIOCSPGRP, &foreground) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return signal_recorded_group(group, signal, error);
}

bool retire_terminal(int terminal, int* error)
{
    if (ioctl(terminal, TIOCVHANGUP, 0) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

} // namespace qvx::platform
