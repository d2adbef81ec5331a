/*
 * Checks how one process is watched through a handle bound to its pid and birth token, how its
 * exit status is read, and how its execve is noticed. Children come from a fixture that blocks
 * them on a pipe, so a test can take the birth token and open its observer while the child is
 * surely alive, and only then let it exit or exec. An observer takes one open in its life, keeps
 * the exit it saw, and hands that answer on when moved.
 */
#include "process_custody/native_handle.h"
#include "process_custody/process_observers.h"
#include "process_custody/spawn.h"
#include "tests/support/process_signal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace qvx::process_custody;
using Clock = std::chrono::steady_clock;

// A forked child that waits on a pipe and then exits with `code` (or execs
// sleep when `code` is negative).
struct Gated_child {
    pid_t pid = -1;
    int gate = -1;
    explicit Gated_child(int code)
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        pid = fork();
        if (pid == 0) {
            char byte;
            // The child must drop its own copy of the write end, or the read below would never see
            // end of file when the parent closes the gate.
            close(ends[1]);
            // No byte is ever written: closing the gate makes read return 0 and ends the loop,
            // while a failed call, such as one interrupted by a signal, is tried again.
            while (read(ends[0], &byte, 1) < 0) {
            }
            if (code < 0)
                execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            // With a negative code this is reached only when execl failed. _exit leaves alone the
            // exit handlers and stdio buffers copied from the test process.
            _exit(code < 0 ? 126 : code);
        }
        close(ends[0]);
        gate = ends[1];
    }
    void release() { gate = (close(gate), -1); }
    ~Gated_child()
    {
        close_native_handle(gate);
        // The kill comes before waitpid, so a child still gated or asleep for 30 seconds does not
        // hold up the test.
        if (pid > 0) {
            sorvane::test::signal_process(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Process_observers, occurrences_that_cannot_be_named_are_not_observable)
{
    const std::uint64_t own = process_birth_token(getpid());
    ASSERT_NE(own, 0u);
    // In order: pid 0, a negative pid, one more than a 32-bit pid_t can hold (2147483647), a
    // missing token, and a live pid whose token is off by one, as it would be for another process
    // under the same number.
    const std::vector<std::pair<std::int64_t, std::uint64_t>> cases = {
        {0, own}, {-5, own}, {2147483648LL, own}, {getpid(), 0}, {getpid(), own + 1}};
    for (const auto& [pid, token] : cases) {
        SCOPED_TRACE(pid);
        std::string error;
        EXPECT_EQ(open_process_observer(pid, token, &error), -1);
        EXPECT_EQ(error, "original process occurrence is no longer observable");
    }
    const int observer = open_process_observer(getpid(), own, nullptr);
    EXPECT_GE(observer, 0);
    EXPECT_EQ(fcntl(observer, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close_native_handle(observer);
}

TEST(Process_observers, status_observer_reports_the_exit_once_and_keeps_the_answer)
{
    Gated_child child(5);
    Native_process_status_observer observer;
    std::string error;
    ASSERT_TRUE(observer.open(child.pid, process_birth_token(child.pid), &error)) << error;
    EXPECT_GE(observer.native_handle(), 0);
    // The child still waits at the gate, so both answers must be 0; asking does not use anything
    // up.
    EXPECT_EQ(observer.observe().state, 0);
    EXPECT_EQ(observer.observe().state, 0);
    child.release();

    Observed_status status;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while ((status = observer.observe()).state == 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(status.state, 1);
    ASSERT_TRUE(status.status_known);
    EXPECT_TRUE(WIFEXITED(status.wait_status));
    EXPECT_EQ(WEXITSTATUS(status.wait_status), 5);
    EXPECT_EQ(observer.native_handle(), -1);
    // The handle is already gone, so this answer can only come from the status kept by the earlier
    // call.
    const Observed_status again = observer.observe();
    EXPECT_EQ(again.state, 1);
    EXPECT_EQ(again.wait_status, status.wait_status);

    EXPECT_FALSE(observer.open(child.pid, 1, &error));
    EXPECT_EQ(error, "process status observation cannot replace an original occurrence");

    Native_process_status_observer moved(std::move(observer));
    EXPECT_EQ(moved.observe().state, 1);
    // The moved-from observer goes to state 2, as after a failed open, and not back to a fresh
    // one; that is why the open below is still refused.
    EXPECT_EQ(observer.observe().state, 2);
    EXPECT_EQ(observer.native_handle(), -1);
    EXPECT_FALSE(observer.open(child.pid, 1, &error));
}

TEST(Process_observers, a_failed_open_is_still_the_only_attempt)
{
    Native_process_status_observer observer;
    std::string error;
    EXPECT_FALSE(observer.open(0, 1, &error));
    EXPECT_EQ(error, "original process occurrence is no longer observable");
    // The pid and token are good this time, so the refusal comes from the earlier attempt alone.
    EXPECT_FALSE(observer.open(getpid(), process_birth_token(getpid()), &error));
    EXPECT_EQ(error, "process status observation cannot replace an original occurrence");
    EXPECT_EQ(observer.observe().state, 2);
}

TEST(Process_observers, execution_is_seen_only_when_the_child_replaces_its_image)
{
    {
        Gated_child child(0);
        const int observer = open_process_observer(child.pid, process_birth_token(child.pid), nullptr);
        ASSERT_GE(observer, 0);
        child.release();
        // The child exits with 0 and never execs, so even a clean exit must not count as
        // execution.
        EXPECT_FALSE(observe_execution(observer, child.pid, Clock::now() + std::chrono::seconds(10)));
        close_native_handle(observer);
    }
    {
        Gated_child child(-1);
        const int observer = open_process_observer(child.pid, process_birth_token(child.pid), nullptr);
        ASSERT_GE(observer, 0);
        // The gate is still shut, so the 20 ms pass with no exec to see.
        EXPECT_FALSE(observe_execution(observer, child.pid, Clock::now() + std::chrono::milliseconds(20)));
        child.release();
        EXPECT_TRUE(observe_execution(observer, child.pid, Clock::now() + std::chrono::seconds(10)));
        // The exec was confirmed just above, yet a deadline one second in the past still gives
        // false.
        EXPECT_FALSE(observe_execution(observer, child.pid, Clock::now() - std::chrono::seconds(1)));
        close_native_handle(observer);
    }
}

} // namespace
