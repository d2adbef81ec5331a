#include <qvx/platform/terminal.h>

#include <errno.h>
#include <pty.h>
#include <signal.h>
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
    // The master's TIOCSIG takes only the job-control signals here, so the
    // group is signalled directly once it holds the foreground.
    const pid_t foreground = group;
    if (ioctl(terminal, TIOCSPGRP, &foreground) != 0 || kill(-group, signal) != 0) {
        if (error)
            *error = errno;
        return false;
    }
    return true;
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
