/*
 * Starts real children and compares what they received with what the request asked for:
 * descriptors, arguments, environment and working directory. Children report back through pipes,
 * and the test collects each one it was left with. The failure cases tell apart three outcomes:
 * nothing was left behind, spawn reaped the child itself, or a live child was handed back that the
 * caller must kill, close and wait for.
 */
#include "process_custody/native_handle.h"
#include "process_custody/spawn.h"
#include "tests/process_custody/owner_harness.h"
#include "tests/support/process_signal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

using namespace qvx::process_custody;
using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe in the test process. Close-on-exec keeps them out of spawned programs
// except where a request maps one.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() { EXPECT_EQ(pipe2(&read_end, O_CLOEXEC), 0); }
    ~Pipe()
    {
        close_native_handle(read_end);
        close_native_handle(write_end);
    }
    // Setting the field to -1 keeps the destructor, or a second call through read_all, from
    // closing a number that may have been reused since.
    void close_write() { write_end = (close_native_handle(write_end), -1); }
    std::string read_all()
    {
        // As long as this process holds a write end, read would block and never report end of
        // file, so it is closed first. The loop then runs until the last writer is gone or read
        // fails.
        close_write();
        std::string text;
        char buffer[512];
        ssize_t count;
        while ((count = read(read_end, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }
};

// Identifies the file behind a descriptor whatever its number. On Linux both ends of one pipe have
// the same inode, so a read end can stand for the write end that a child received.
ino_t inode_of(int descriptor)
{
    struct stat status {};
    fstat(descriptor, &status);
    return status.st_ino;
}

struct Probe_report {
    std::vector<std::string> arguments;
    std::map<int, ino_t> descriptors;
};

// Reads the probe's words in pairs and triples: "arg 5 fd 3 812" gives the argument "5" and
// descriptor 3 with inode 812. Other words are skipped, and a repeated descriptor number keeps the
// last inode.
Probe_report parse_report(const std::string& text)
{
    Probe_report report;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
        if (word == "arg") {
            std::string argument;
            lines >> argument;
            report.arguments.push_back(argument);
        } else if (word == "fd") {
            int number = 0;
            ino_t inode = 0;
            lines >> number >> inode;
            report.descriptors[number] = inode;
        }
    }
    return report;
}

// Closes the exit handle and blocks until the child has ended, so a child that will not end by
// itself must be killed first. Returns the raw wait status, to be read with WIFEXITED and the
// like.
int collect(const Spawn_result& result)
{
    close_native_handle(result.exit_handle);
    int status = 0;
    waitpid(static_cast<pid_t>(result.pid), &status, 0);
    return status;
}

TEST(Spawn, inherited_descriptors_arrive_as_mapped_and_nothing_else_is_open)
{
    Pipe report;
    Pipe first;
    Pipe second;
    Spawn_request request;
    request.executable = CUSTODY_DESCRIPTOR_PROBE;
    // The report goes to child number 5; the two probes swap places 3 and 4.
    request.inherited = {{report.write_end, 5}, {first.read_end, 4}, {second.read_end, 3}};
    // Each reference is replaced by the child number of the entry at that index: 0 becomes "5" and
    // 2 becomes "3", as the report confirms below.
    request.arguments = {std::string("probe"), inherited_argument(0), inherited_argument(2)};
    const Spawn_result result = spawn(request);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_GT(result.birth_token, 0u);
    EXPECT_GE(result.exit_handle, 0);
    // Listed in the order of the request, not sorted.
    EXPECT_EQ(result.child_numbers, (std::vector<int>{5, 4, 3}));
    EXPECT_FALSE(result.no_child_remains);
    const int status = collect(result);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The swap shows here: `second` arrives as 3 and `first` as 4. Comparing whole maps also
    // catches any extra open descriptor.
    const std::map<int, ino_t> expected = {
        {3, inode_of(second.read_end)}, {4, inode_of(first.read_end)}, {5, inode_of(report.read_end)}};
    const Probe_report got = parse_report(report.read_all());
    EXPECT_EQ(got.arguments, (std::vector<std::string>{"5", "3"}));
    EXPECT_EQ(got.descriptors, expected) << "0, 1 and 2 are closed: they were not inherited";
}

TEST(Spawn, environment_and_working_directory_are_exactly_the_requested_ones)
{
    Pipe output;
    Spawn_request request;
    request.executable = "/bin/sh";
    // HOME is not in the request, so it must expand to nothing after the last bar; a value there
    // would mean that the test's own environment leaked in.
    request.arguments = {std::string("sh"), std::string("-c"), std::string("pwd; echo \"$A|$B|$HOME\"")};
    request.environment = {"A=1", "B=two words"};
    request.working_directory = "/proc";
    request.inherited = {{output.write_end, 1}};
    const Spawn_result result = spawn(request);
    ASSERT_TRUE(result.started) << result.error;
    collect(result);
    EXPECT_EQ(output.read_all(), "/proc\n1|two words|\n");
}

TEST(Spawn, failures_in_the_child_come_back_with_their_step)
{
    // `step` is the call expected to fail in the child and `error` its errno; together they form
    // the expected message.
    struct Case {
        const char* name;
        std::string executable;
        std::string working_directory;
        std::string step;
        int error;
    };
    // /etc/passwd exists but has no execute permission, hence EACCES. In the last case /bin/true
    // is a good program, so the failure can only come from the directory.
    const std::vector<Case> cases = {
        {"missing program", "/nonexistent/program", "", "execve", ENOENT},
        {"not executable", "/etc/passwd", "", "execve", EACCES},
        {"missing directory", "/bin/true", "/nonexistent/directory", "chdir", ENOENT},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Spawn_request request;
        request.executable = test.executable;
        request.arguments = {std::string("x")};
        request.working_directory = test.working_directory;
        const Spawn_result result = spawn(request);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.error, "spawn: " + test.step + " failed in the child: " + std::strerror(test.error));
        ASSERT_TRUE(result.failure.has_value());
        EXPECT_TRUE(result.failure->admitted);
        // spawn has waited for the child and closed its handle, so the test must not collect it
        // again; the wait status travels in the failure record.
        EXPECT_TRUE(result.failure->reaped);
        EXPECT_EQ(result.failure->exit_handle, -1);
        EXPECT_TRUE(WIFEXITED(result.failure->wait_status));
        EXPECT_EQ(WEXITSTATUS(result.failure->wait_status), 127);
        // Stays false although the child was reaped: an admitted child is described by the failure
        // record, and the flag is true in the tests below where no such record is kept.
        EXPECT_FALSE(result.no_child_remains);
    }
}

TEST(Spawn, refused_admission_kills_the_child_before_it_runs_anything)
{
    Pipe output;
    Spawn_request request;
    request.executable = "/bin/sh";
    request.arguments = {std::string("sh"), std::string("-c"), std::string("echo ran")};
    request.inherited = {{output.write_end, 1}};
    bool asked = false;
    // The callback changes a local of the test by reference, and the change is seen after spawn
    // returns.
    request.admission = [&] {
        asked = true;
        return false;
    };
    const Spawn_result result = spawn(request);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(result.started);
    EXPECT_TRUE(result.no_child_remains);
    EXPECT_FALSE(result.failure.has_value());
    EXPECT_EQ(result.error, "spawn: execution admission cancelled");
    // An empty pipe shows that the shell never reached its echo.
    EXPECT_EQ(output.read_all(), "");
}

TEST(Spawn, execution_confirmation_before_the_deadline)
{
    Spawn_request request;
    request.executable = "/bin/sleep";
    request.arguments = {std::string("sleep"), std::string("30")};
    // With a deadline set, spawn reports success only once the program is seen to execute.
    request.execution_deadline = Clock::now() + std::chrono::seconds(10);
    const Spawn_result confirmed = spawn(request);
    ASSERT_TRUE(confirmed.started) << confirmed.error;
    EXPECT_TRUE(confirmed.execution_confirmed);
    // The sleep would run for 30 seconds, and collect waits without a limit.
    sorvane::test::signal_process(static_cast<pid_t>(confirmed.pid), SIGKILL);
    collect(confirmed);

    // A deadline already gone: even a good program is not confirmed, and the
    // child is left running for its keeper.
    request.execution_deadline = Clock::now() - std::chrono::milliseconds(1);
    const Spawn_result late = spawn(request);
    EXPECT_FALSE(late.started);
    EXPECT_EQ(late.error, "spawn: command execution was not confirmed");
    ASSERT_TRUE(late.failure.has_value());
    EXPECT_TRUE(late.failure->admitted);
    // Not reaped and with an open handle: the caller now owns the child and does the kill, the
    // close and the wait below.
    EXPECT_FALSE(late.failure->reaped);
    EXPECT_GE(late.failure->exit_handle, 0);
    sorvane::test::signal_process(static_cast<pid_t>(late.failure->pid), SIGKILL);
    close_native_handle(late.failure->exit_handle);
    waitpid(static_cast<pid_t>(late.failure->pid), nullptr, 0);
}

TEST(Spawn, requests_that_cannot_be_prepared_create_nothing)
{
    const auto with_inherited = [](std::vector<Inherited_descriptor> inherited) {
        Spawn_request request;
        request.executable = "/bin/true";
        request.arguments = {std::string("true")};
        request.inherited = std::move(inherited);
        return request;
    };
    // One entry over the limit of 64. The loop gives them the numbers 10 to 74, all different, so
    // the shared-number check cannot be what refuses them.
    Spawn_request too_many = with_inherited(std::vector<Inherited_descriptor>(65, {0, 0}));
    for (int index = 0; index < 65; ++index)
        too_many.inherited[static_cast<std::size_t>(index)].child_number = 10 + index;
    // There is one entry, so 0 is the only valid index and the reference to 1 is out of range.
    Spawn_request bad_reference = with_inherited({{0, 3}});
    bad_reference.arguments.push_back(inherited_argument(1));
    struct Case {
        const char* name;
        Spawn_request request;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"65 inherited", too_many, "spawn: more than 64 inherited descriptors"},
        {"reference out of range", bad_reference, "spawn: inherited argv reference is out of range"},
        {"negative handle", with_inherited({{-1, 3}}),
         "spawn: inherited descriptor entry is not a valid descriptor/number pair"},
        {"number too high", with_inherited({{0, 2147483583}}),
         "spawn: inherited descriptor entry is not a valid descriptor/number pair"},
        {"shared number", with_inherited({{0, 7}, {1, 7}}),
         "spawn: two inherited descriptors share child number 7"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Spawn_result result = spawn(test.request);
        EXPECT_FALSE(result.started);
        // These requests are refused with no child to look after, so the loop collects nothing.
        EXPECT_TRUE(result.no_child_remains);
        EXPECT_EQ(result.error, test.error);
    }
    detail::Prepared_spawn prepared;
    std::string error;
    // One below the number refused above, which fixes the bound exactly. Only the preparation
    // runs, so no descriptor with such a high number has to exist.
    EXPECT_TRUE(detail::prepare_spawn(with_inherited({{0, 2147483582}}), prepared, &error)) << error;
    EXPECT_EQ(prepared.highest_child_number, 2147483582);
    // A number that stands for no step still gives readable text.
    EXPECT_EQ(std::string(detail::step_name(42)), "unknown step");
}

} // namespace
