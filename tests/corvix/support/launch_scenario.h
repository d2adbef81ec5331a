#pragma once

// A launch scenario runs in a forked process of its own that adopts every
// orphan of its process tree (a child subreaper), under a private TMPDIR and
// a deadline. Its standard output and error go to files the scenario can
// read. The body runs in a child of that process, itself a subreaper, which
// exits when the body returns: that closes its descriptors and ends
// lifelines; children still running a few seconds later are counted as
// orphans and killed. A body's process that ends otherwise than with
// status 0 (a crash, or a sanitizer's report) fails the scenario.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvix::test {

class Launch_scenario {
public:
    explicit Launch_scenario(std::string temporary) : m_temporary(std::move(temporary)) {}

    // Records a failure when `ok` is false; returns `ok`.
    bool check(bool ok, const std::string& what);
    const std::string& failures() const { return m_failures; }
    const std::string& temporary() const { return m_temporary; }
    // What this process and its children wrote to standard error and output so far.
    std::string error_text() const;
    std::string output_text() const;
    // Waits until their standard output holds the text; false when the deadline passed first.
    bool wait_for_output(const std::string& text, std::chrono::seconds deadline) const;

private:
    std::string m_temporary;
    std::string m_failures;
};

struct Launch_scenario_outcome {
    bool completed = false; // the body returned before the deadline
    std::string failures;   // one line per failed check, then the scenario's standard error when any failed
    int orphans = -1;       // processes of the tree still running after the body
};

Launch_scenario_outcome run_launch_scenario(const std::function<void(Launch_scenario&)>& body,
                                            std::chrono::seconds deadline = std::chrono::seconds(90));

// The body returned in time, every check passed and nothing was left running.
void expect_scenario_passed(const Launch_scenario_outcome& outcome);

// Starts the runtime in the scenario's process as the coordinator of a new swarm.
void found_scenario_coordinator();

// The entries of a file of NUL-terminated texts, such as /proc/<pid>/cmdline.
std::vector<std::string> read_null_separated(const std::string& path);

// Waits for one child's exit status; -1 when it did not end before the deadline (it is left running).
int wait_for_exit(pid_t pid, std::chrono::milliseconds deadline, std::chrono::milliseconds* took = nullptr);

} // namespace corvix::test
