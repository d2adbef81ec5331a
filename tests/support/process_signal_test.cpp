// The test support's signal sender refuses every id that names no single child of the test, and sends nothing
// then: sentinel processes, one in the test's process group and one leading its own, hear nothing.

#include "tests/support/process_signal.h"
#include "tests/support/signal_sentinel.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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
    EXPECT_FALSE(in_test_group.noted(300));
    EXPECT_FALSE(leader.noted(0));

    // The sentinels do hear what is sent to them.
    EXPECT_EQ(sorvane::test::signal_process(in_test_group.pid(), sentinel_signal), 0);
    EXPECT_TRUE(in_test_group.noted(10000));
    EXPECT_EQ(sorvane::test::signal_process_group(leader.pid(), sentinel_signal), 0);
    EXPECT_TRUE(leader.noted(10000));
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

}
