/*
 * Runs a test body three forks deep and brings the verdict back as text over one pipe. The child
 * forked by run_in_own_pid_namespace enters the namespaces and forks the namespace's first
 * process, which in turn forks the worker that calls the body. A report that starts with "N"
 * carries the reason why nothing ran; any other starts with two flags and a newline, followed by
 * the complaint. A pipe reaches its end only when all copies of its write end are closed, so the
 * readers close theirs before they read.
 */
#include "tests/support/own_pid_namespace.h"

#include "tests/support/descriptor_io.h"
#include "tests/support/signal_sentinel.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>

namespace sorvane::test {
namespace {

// A signal handled during the wait makes waitpid fail with EINTR while the child still runs, hence
// the retry.
int wait_for(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The kernel takes a user or group map in one write only, so a partial write counts as failure and
// is not continued.
bool write_file(const char* path, const std::string& text)
{
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
}

// A user namespace that maps only this user, so that files and processes keep their owner.
bool enter_namespaces(std::string* why_not)
{
    // An administrator needs no user namespace. The call moves only children forked later into the
    // new PID namespace, not the caller, so another fork has to follow.
    if (unshare(CLONE_NEWPID) == 0)
        return true;
    // Both ids must be read before the user namespace exists: inside it they show as the overflow
    // id until the maps are written.
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        *why_not = std::string("no PID namespace: ") + std::strerror(errno);
        return false;
    }
    // The order matters: without privileges the kernel refuses gid_map until setgroups is denied.
    // For user 1000 the map line is "1000 1000 1", one id mapped to itself.
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1")) {
        *why_not = std::string("no user mapping in the namespace: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The namespace's first process: the sentinel and the body are its children, and its report is
// "<body exited> <sentinel untouched>\n" and the body's complaint.
[[noreturn]] void run_namespace(const std::function<std::string()>& body, int report)
{
    // A group of the test's would reach past the namespace: the test's process and ctest are in it.
    if (setsid() < 0)
        _exit(3);
    // Made after setsid and before the worker's fork, so that it shares the body's new process
    // group and hears what is sent to group 0.
    Signal_sentinel sentinel;
    int complaint[2];
    if (sentinel.pid() <= 0 || pipe2(complaint, O_CLOEXEC) != 0)
        _exit(3);
    const pid_t worker = fork();
    if (worker == 0) {
        close(complaint[0]);
        std::string text;
        // An exception that left this block would unwind through the copied stack of the test, so
        // it is turned into a complaint.
        try {
            text = body();
        } catch (const std::exception& error) {
            text = std::string("the body threw: ") + error.what();
        }
        write_all(complaint[1], text);
        // Skips the exit handlers and the unflushed output buffers inherited from the test
        // process.
        _exit(0);
    }
    close(complaint[1]);
    // Read before the wait: a complaint larger than the pipe's buffer would block the worker in
    // its write while this process waited for it to end.
    const std::string text = worker > 0 ? read_all(complaint[0]) : "the body's process did not start";
    const int status = worker > 0 ? wait_for(worker) : -1;
    // Asked once the worker has ended, so that a signal sent as the body's last act still counts.
    const bool untouched = sentinel.untouched();
    // A quiet body gives "1 1\n"; one that sends SIGTERM to its own group dies with the sentinel
    // and gives "0 0\n".
    write_all(report, std::string(worker > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "1" : "0") +
                          (untouched ? " 1\n" : " 0\n") + text);
    // The namespace's other processes end with its first one.
    _exit(0);
}

}

// Empty for a run that was sound, since each part is added only for something that went wrong.
std::string Pid_namespace_run::describe() const
{
    if (!ran)
        return "not run: " + why_not;
    std::string text;
    if (!body_exited)
        text += "the body's process did not exit by itself; ";
    if (!sentinel_untouched)
        text += "the sentinel beside the body was signalled; ";
    return text + complaint;
}

Pid_namespace_run run_in_own_pid_namespace(const std::function<std::string()>& body)
{
    Pid_namespace_run run;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        run.why_not = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    // The namespaces are entered in a child so that the test process keeps its own. The child also
    // has a single thread, which the kernel demands of a process that makes a user namespace.
    const pid_t outside = fork();
    if (outside == 0) {
        close(channel[0]);
        std::string why_not;
        if (!enter_namespaces(&why_not)) {
            write_all(channel[1], "N" + why_not);
            _exit(0);
        }
        // The first child forked after unshare becomes process 1 of the new namespace; when it
        // ends, the kernel kills the rest.
        const pid_t first = fork();
        if (first == 0)
            run_namespace(body, channel[1]);
        if (first < 0)
            write_all(channel[1], "Nthe namespace's first process did not start");
        close(channel[1]);
        _exit(first > 0 ? WEXITSTATUS(wait_for(first)) : 0);
    }
    close(channel[1]);
    if (outside < 0) {
        close(channel[0]);
        run.why_not = "no child";
        return run;
    }
    const std::string report = read_all(channel[0]);
    close(channel[0]);
    wait_for(outside);
    if (report.starts_with("N")) {
        run.why_not = report.substr(1);
        return run;
    }
    const std::size_t line = report.find('\n');
    // In "1 1\n" the newline is at index 3. An earlier one, or none, means that the first process
    // ended before it wrote its flags, as its _exit(3) paths do.
    if (line == std::string::npos || line < 3) {
        run.why_not = "the namespace's first process ended without a report";
        return run;
    }
    run.ran = true;
    run.body_exited = report[0] == '1';
    run.sentinel_untouched = report[2] == '1';
    run.complaint = report.substr(line + 1);
    return run;
}

}
