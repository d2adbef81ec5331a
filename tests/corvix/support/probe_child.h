#pragma once

// corvix_probe (or another test program) as a child process started with
// posix_spawn: its standard output is read line by line, its standard error
// goes to a file.

#include <sys/types.h>

#include <QJsonObject>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace corvix::test {

using namespace std::chrono_literals;

class Probe_child {
public:
    struct Options {
        // Runs the probe as uid and gid 65534 through setpriv.
        bool as_nobody = false;
        // NAME=VALUE entries added to the child's environment.
        std::vector<std::string> environment;
        // The program to start; corvix_probe when empty.
        std::string program;
    };

    // Starts corvix_probe with the arguments; stderr_path receives its standard error.
    Probe_child(const std::vector<std::string>& arguments, const std::string& stderr_path, Options options);
    Probe_child(const std::vector<std::string>& arguments, const std::string& stderr_path)
        : Probe_child(arguments, stderr_path, Options{})
    {
    }
    ~Probe_child();
    Probe_child(const Probe_child&) = delete;
    Probe_child& operator=(const Probe_child&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The next line of standard output as a JSON object; empty when none came in time.
    std::optional<QJsonObject> read_json(std::chrono::milliseconds limit = 10s);
    std::string standard_error() const;

    void send(int signal_number) const;
    // The wait status once the child has ended, or empty after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit = 10s);
    // SIGKILL without collecting the child: it stays a zombie until wait().
    void kill_unreaped() const;

private:
    pid_t m_pid = -1;
    int m_output = -1;
    std::string m_pending;
    std::string m_stderr_path;
    bool m_reaped = false;
};

// Whether a child can be dropped to uid 65534: the tests run as root and setpriv is there.
bool can_run_as_nobody();

} // namespace corvix::test
