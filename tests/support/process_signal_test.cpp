// The test support's signal sender refuses every id that names no single child of the test, and sends nothing
// then: sentinel processes, one in the test's process group and one leading its own, hear nothing.

#include "tests/support/own_pid_namespace.h"
#include "tests/support/process_signal.h"
#include "tests/support/signal_sentinel.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

using sorvane::test::sentinel_signal;
using sorvane::test::Signal_sentinel;

TEST(Test_signal_sender, ids_that_name_no_child_are_refused_and_nothing_is_signalled)
{
    Signal_sentinel in_test_group;
    Signal_sentinel leader(Signal_sentinel::Group::its_own);
    ASSERT_GT(in_test_group.pid(), 0);
    ASSERT_GT(leader.pid(), 0);

    const struct {
        const char* name;
        bool group;
        pid_t id;
    } refused[] = {{"pid 0, the test's own group", false, 0},
                   {"pid -1, every process", false, -1},
                   {"pid -2, the group of 2", false, -2},
                   {"group 1, which kill would take for every process", true, 1},
                   {"group 0, the test's own", true, 0},
                   {"group -1", true, -1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        int answer = 0;
        EXPECT_NONFATAL_FAILURE(answer = c.group ? sorvane::test::signal_process_group(c.id, sentinel_signal)
                                                 : sorvane::test::signal_process(c.id, sentinel_signal),
                                "refused to send signal");
        EXPECT_EQ(answer, EINVAL);
    }
    EXPECT_TRUE(in_test_group.untouched());
    EXPECT_TRUE(leader.untouched());

    // The sentinels do hear what is sent to them.
    EXPECT_EQ(sorvane::test::signal_process(in_test_group.pid(), sentinel_signal), 0);
    EXPECT_FALSE(in_test_group.untouched());
    EXPECT_EQ(sorvane::test::signal_process_group(leader.pid(), sentinel_signal), 0);
    EXPECT_FALSE(leader.untouched());
}

TEST(Test_signal_sender, answers_the_error_of_a_signal_to_a_gone_process)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    EXPECT_EQ(sorvane::test::signal_process(child, 0), 0) << "a zombie still has its id";
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(sorvane::test::signal_process(child, 0), ESRCH);
    EXPECT_EQ(sorvane::test::signal_process_group(child, 0), ESRCH);
}

// The namespace holds what a fault sends to every process or to the body's own group: the sentinel beside the
// body is reached, nothing outside.
TEST(Own_pid_namespace, a_signal_to_every_process_or_to_the_group_stays_inside_and_shows)
{
    Signal_sentinel outside_the_namespace;
    ASSERT_GT(outside_the_namespace.pid(), 0);
    const sorvane::test::Pid_namespace_run quiet = sorvane::test::run_in_own_pid_namespace([] { return ""; });
    if (!quiet.ran)
        GTEST_SKIP() << quiet.why_not;
    EXPECT_TRUE(quiet.sound()) << quiet.describe();

    const struct {
        const char* name;
        pid_t target;
    } faults[] = {{"every process", -1}, {"the body's group", 0}};
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const pid_t target = fault.target;
        const sorvane::test::Pid_namespace_run run = sorvane::test::run_in_own_pid_namespace([target] {
            ::kill(target, sentinel_signal);
            ::kill(target, SIGTERM);
            return std::string();
        });
        EXPECT_TRUE(run.ran) << run.why_not;
        EXPECT_FALSE(run.sentinel_untouched);
    }
    const sorvane::test::Pid_namespace_run complaining =
        sorvane::test::run_in_own_pid_namespace([] { return std::string("wrong"); });
    EXPECT_EQ(complaining.complaint, "wrong");
    EXPECT_FALSE(complaining.sound());
    EXPECT_TRUE(outside_the_namespace.untouched());
}
}
