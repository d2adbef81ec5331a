#include "launch_scenario.h"

#include "child_output.h"
#include "tests/support/descriptor_io.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <qvx/platform/descriptors.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

std::string error_file(const std::string& temporary)
{
    return temporary + "/stderr.log";
}

std::string output_file(const std::string& temporary)
{
    return temporary + "/stdout.log";
}

std::string file_text(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Standard output or error of the scenario and its children, appended to a file of the private directory.
void redirect(int stream, const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    dup2(fd, stream);
    ::close(fd);
}

std::vector<pid_t> live_children()
{
    std::vector<pid_t> children;
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + name + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        if (parent == self && state != "Z")
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

void reap_ended()
{
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Children that outlive the body by three seconds are orphans of the scenario.
int count_and_end_orphans()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<pid_t> left;
    for (;;) {
        reap_ended();
        left = live_children();
        if (left.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const pid_t pid : left)
        sorvane::test::signal_process(pid, SIGKILL);
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
    return static_cast<int>(left.size());
}

std::string failures_file(const std::string& temporary)
{
    return temporary + "/failures.txt";
}

// A lifecycle worker ends a little after the step the body waited for, and its thread is joined by the
// runtime's reaper; ThreadSanitizer takes a thread that ended unjoined at the process's end for a leak.
// The reaper gets a moment to join them; one still busy then is left running.
void let_the_reaper_join_the_workers()
{
    Managed_process* const process = s_mproc;
    if (!process)
        return;
    std::unique_lock<std::mutex> lock(process->owned_worker_mutex);
    process->owned_worker_condition.wait_for(lock, std::chrono::seconds(2),
                                             [process] { return process->owned_workers.empty(); });
}

// The body's own process: it ends when the body returns, and with it every thread and descriptor of the
// runtime it started, which ends the lifelines.
[[noreturn]] void run_body(const std::function<void(Launch_scenario&)>& body, const std::string& temporary)
{
    // The scenario dies with its deadline: the body too.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Launch_scenario scenario(temporary);
    // A test assertion in this process (a signal refused to a pid that names no child, say) would be lost
    // with it: it becomes one of the scenario's failures.
    testing::TestPartResultArray assertions;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &assertions);
        try {
            body(scenario);
        } catch (const std::exception& failure) {
            scenario.check(false, std::string("the body threw: ") + failure.what());
        }
    }
    for (int index = 0; index < assertions.size(); ++index) {
        const testing::TestPartResult& assertion = assertions.GetTestPartResult(index);
        scenario.check(!assertion.failed(), std::string(assertion.file_name() ? assertion.file_name() : "") +
                                                ":" + std::to_string(assertion.line_number()) + ": " +
                                                assertion.message());
    }
    std::ofstream(failures_file(temporary)) << scenario.failures();
    let_the_reaper_join_the_workers();
    _exit(0);
}

// Waits for the body's process; a failure line unless it ended with status 0.
std::string wait_for_body(pid_t body)
{
    int status = 0;
    while (waitpid(body, &status, 0) == -1 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    return "the body's process ended with wait status " + std::to_string(status) + "\n";
}

// Closing the runtime's descriptors under its own threads would race with them: the body runs in a child
// whose exit closes them, and this process, single-threaded, counts what outlived it.
[[noreturn]] void run_in_scenario(const std::function<void(Launch_scenario&)>& body, int report)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const char* const parent_temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(parent_temporary && *parent_temporary ? parent_temporary : "/tmp") +
                          "/launch-scenario-XXXXXX";
    if (!mkdtemp(pattern.data()))
        _exit(2);
    setenv("TMPDIR", pattern.c_str(), 1);
    redirect(STDOUT_FILENO, output_file(pattern));
    redirect(STDERR_FILENO, error_file(pattern));
    const pid_t body_process = fork();
    if (body_process == 0) {
        ::close(report);
        run_body(body, pattern);
    }
    qvx::platform::close_descriptors_from(3, report);
    const std::string ending =
        body_process < 0 ? "the body's process could not start\n" : wait_for_body(body_process);
    std::string text = file_text(failures_file(pattern)) + ending;
    if (!text.empty())
        text += "--- standard error ---\n" + file_text(error_file(pattern));
    const int orphans = count_and_end_orphans();
    sorvane::test::write_all(report, std::to_string(orphans) + "\n" + text);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
    _exit(0);
}

} // namespace

bool Launch_scenario::check(bool ok, const std::string& what)
{
    if (!ok)
        m_failures += what + "\n";
    return ok;
}

std::string Launch_scenario::error_text() const
{
    return file_text(error_file(m_temporary));
}

std::string Launch_scenario::output_text() const
{
    return file_text(output_file(m_temporary));
}

bool Launch_scenario::wait_for_output(const std::string& text, std::chrono::seconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (file_text(output_file(m_temporary)).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Launch_scenario_outcome run_launch_scenario(const std::function<void(Launch_scenario&)>& body,
                                            std::chrono::seconds deadline)
{
    Launch_scenario_outcome outcome;
    int ends[2];
    if (!qvx::platform::create_pipe(ends, nullptr))
        return outcome;
    const pid_t scenario = fork();
    if (scenario == 0) {
        ::close(ends[0]);
        run_in_scenario(body, ends[1]);
    }
    ::close(ends[1]);
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait{ends[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            ended = true;
    }
    ::close(ends[0]);
    if (!ended)
        sorvane::test::signal_process(scenario, SIGKILL);
    int status = 0;
    while (waitpid(scenario, &status, 0) == -1 && errno == EINTR) {
    }
    const std::size_t line = text.find('\n');
    if (!ended || line == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string failed =
            "the scenario process failed (wait status " + std::to_string(status) + ")\n";
        outcome.failures = ended ? failed + text : "the scenario passed its deadline\n";
        return outcome;
    }
    outcome.completed = true;
    outcome.orphans = std::stoi(text.substr(0, line));
    outcome.failures = text.substr(line + 1);
    return outcome;
}

void expect_scenario_passed(const Launch_scenario_outcome& outcome)
{
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.failures, "");
    EXPECT_EQ(outcome.orphans, 0);
}

void found_scenario_coordinator()
{
    const char* const argv[] = {"launch-scenario"};
    corvix::init(1, argv);
}

std::vector<std::string> read_null_separated(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> entries;
    for (std::string entry; std::getline(file, entry, '\0');)
        entries.push_back(entry);
    return entries;
}

int wait_for_exit(pid_t pid, std::chrono::milliseconds deadline, std::chrono::milliseconds* took)
{
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> status = wait_for_child(pid, deadline);
    if (status && took)
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return status.value_or(-1);
}

} // namespace corvix::test
