// A workload that is hard to stop: it ignores SIGTERM and SIGHUP, forks
// grandchildren into its own process group (they ignore them too), reports
// "ready <pid> <grandchild>..." on its standard output and waits forever.
//   group_child <grandchildren> [detach|join-session-group]
// "detach" moves one more grandchild into a group of its own; with
// "join-session-group" one more grandchild joins the session leader's group
// and exits by itself after a minute, should its test not end it sooner.

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    const int grandchildren = argc > 1 ? std::atoi(argv[1]) : 0;
    const char* extra = argc > 2 ? argv[2] : "";
    std::string report = "ready " + std::to_string(getpid());
    for (int index = 0; index < grandchildren; ++index) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (;;)
                pause();
        }
        report += " " + std::to_string(pid);
    }
    if (std::strcmp(extra, "detach") == 0 || std::strcmp(extra, "join-session-group") == 0) {
        const bool detach = std::strcmp(extra, "detach") == 0;
        const pid_t pid = fork();
        if (pid == 0) {
            if (detach) {
                setpgid(0, 0);
                for (;;)
                    pause();
            }
            setpgid(0, getsid(0));
            sleep(60);
            _exit(0);
        }
        // Both sides move the grandchild, so it is in its group before the report goes out.
        setpgid(pid, detach ? pid : getsid(0));
        report += (detach ? " detached " : " joined ") + std::to_string(pid);
    }
    report += "\n";
    // Without an output the workload still runs: custody is what is tested.
    [[maybe_unused]] const ssize_t written = write(1, report.data(), report.size());
    for (;;)
        pause();
}
