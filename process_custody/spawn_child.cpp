/*
 * Carries a forked child from its admission wait to execve. It blocks until an admission byte
 * arrives, then sets up session, process group and signals, lays out its descriptors and becomes
 * the requested program. A step whose result is checked reports its failure on the error pipe and
 * ends the child with status 127. Order matters: the error pipe and the descriptor copies must sit
 * above the target numbers before dup2 overwrites those, and the terminal steps need descriptor 0
 * already in place.
 */
#include "process_custody/spawn.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace qvx::process_custody::detail {
namespace {

// Between fork and execve: system calls only, no allocation.
[[noreturn]] void fail_child(int error_pipe, Child_step step, int error)
{
    const auto step_number = static_cast<std::uint32_t>(step);
    const auto error_number = static_cast<std::int32_t>(error);
    // The record is four bytes of step and four of errno in host byte order, so a failed chdir
    // sends 7 and then its errno.
    unsigned char record[8];
    std::memcpy(record, &step_number, 4);
    std::memcpy(record + 4, &error_number, 4);
    std::size_t written = 0;
    while (written < sizeof record) {
        const ssize_t count = write(error_pipe, record + written, sizeof record - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // Unlike exit, _exit runs no atexit handlers and flushes no stdio buffers copied from the
    // parent.
    _exit(127);
}

bool is_child_number(const Prepared_spawn& prepared, std::size_t count, int descriptor)
{
    for (std::size_t index = 0; index < count; ++index) {
        if (prepared.child_numbers[index] == descriptor)
            return true;
    }
    return false;
}

} // namespace

void run_child(const Spawn_request& request, const Prepared_spawn& prepared, int error_pipe_read,
               int error_pipe_write, int admission_read, int admission_write)
{
    ::close(error_pipe_read);
    ::close(admission_write);
    // The child's own copy of the write end is closed first; while it stayed open, read could not
    // see end of file.
    unsigned char admission = 0;
    ssize_t count;
    do {
        count = read(admission_read, &admission, 1);
    } while (count < 0 && errno == EINTR);
    ::close(admission_read);
    // End of file without the byte means no admission, and the child ends without writing a
    // record.
    if (count != 1 || admission != 'A')
        _exit(127);

    int error_pipe = error_pipe_write;
    if (request.new_session && setsid() < 0)
        fail_child(error_pipe, Child_step::session, errno);
    if (request.new_process_group && setpgid(0, 0) != 0) {
        fail_child(error_pipe, Child_step::process_group, errno);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (int signal_number = 1; signal_number <= 31; ++signal_number) {
        if (signal_number == SIGKILL || signal_number == SIGSTOP)
            continue;
        // Ignored signals stay ignored across execve, so defaults are set explicitly; SIGKILL and
        // SIGSTOP cannot be changed.
        sigaction(signal_number, &default_action, nullptr);
    }
    sigset_t empty_mask;
    sigemptyset(&empty_mask);
    if (sigprocmask(SIG_SETMASK, &empty_mask, nullptr) != 0) {
        fail_child(error_pipe, Child_step::signal_reset, errno);
    }

    const int above_targets = prepared.highest_child_number + 1;
    // With a highest child number of 5 the pipe moves to 6 or above, out of reach of the dup2
    // calls.
    const int moved = fcntl(error_pipe, F_DUPFD_CLOEXEC, above_targets);
    if (moved < 0)
        fail_child(error_pipe, Child_step::error_pipe_relocation, errno);
    ::close(error_pipe);
    error_pipe = moved;

    // Copies above every target first, so any mapping (swaps included) lands.
    const std::size_t inherited = prepared.child_number_list.size();
    // The prepared list must not exceed max_inherited entries, the size of this array.
    int copies[max_inherited];
    for (std::size_t index = 0; index < inherited; ++index) {
        copies[index] = fcntl(prepared.parent_descriptors[index], F_DUPFD_CLOEXEC, above_targets);
        if (copies[index] < 0)
            fail_child(error_pipe, Child_step::descriptor_duplication, errno);
    }
    for (std::size_t index = 0; index < inherited; ++index) {
        // dup2 leaves close-on-exec off on the target, so listed descriptors survive execve while
        // the high copies do not.
        if (dup2(copies[index], prepared.child_numbers[index]) < 0) {
            fail_child(error_pipe, Child_step::dup2, errno);
        }
    }

    if (request.controlling_terminal && ioctl(0, TIOCSCTTY, 0) != 0) {
        fail_child(error_pipe, Child_step::controlling_terminal, errno);
    }
    if (request.foreground_process_group) {
        // TIOCSPGRP from a background group raises SIGTTOU, which would stop the child unless it
        // is blocked.
        sigset_t stop_output;
        sigemptyset(&stop_output);
        sigaddset(&stop_output, SIGTTOU);
        const pid_t group = getpgrp();
        if (sigprocmask(SIG_BLOCK, &stop_output, nullptr) != 0 || ioctl(0, TIOCSPGRP, &group) != 0 ||
            sigprocmask(SIG_SETMASK, &empty_mask, nullptr) != 0) {
            fail_child(error_pipe, Child_step::foreground_terminal, errno);
        }
    }

    for (int descriptor = 0; descriptor <= prepared.highest_child_number; ++descriptor) {
        if (is_child_number(prepared, inherited, descriptor))
            continue;
        // Numbers that were not open give EBADF, which is expected here.
        if (::close(descriptor) != 0 && errno != EBADF) {
            fail_child(error_pipe, Child_step::closing_unlisted, errno);
        }
    }
    platform::close_descriptors_from(above_targets, error_pipe);

    if (!request.working_directory.empty() && chdir(request.working_directory.c_str()) != 0) {
        fail_child(error_pipe, Child_step::chdir, errno);
    }
    // A relative executable path resolves against the new working directory. On success the
    // close-on-exec error pipe closes without a record.
    execve(request.executable.c_str(), prepared.argv.data(), prepared.envp.data());
    fail_child(error_pipe, Child_step::execve, errno);
}

} // namespace qvx::process_custody::detail
