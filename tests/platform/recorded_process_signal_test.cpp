// Signals to ids read from records: an id that names no single process (0, negative, beyond the range of ids,
// group 1) is refused as no such process, and nothing is sent; sentinels in the test's own process group and
// in one of their own hear nothing.

#include "tests/support/signal_sentinel.h"

#include <qvx/platform/process_signal.h>
#include <qvx/platform/terminal.h>

#include <gtest/gtest.h>

#include <errno.h>

#include <cstdint>
#include <limits>

namespace {

using sorvane::test::sentinel_signal;
using sorvane::test::Signal_sentinel;

enum class Target { process, group, terminal_group };

bool send(Target target, long long id, int* error)
{
    switch (target) {
    case Target::process:
        return qvx::platform::signal_recorded_process(id, sentinel_signal, error);
    case Target::group:
        return qvx::platform::signal_recorded_group(id, sentinel_signal, error);
    case Target::terminal_group:
        return qvx::platform::signal_terminal_group(-1, static_cast<int>(id), sentinel_signal, error);
    }
    return false;
}

TEST(Recorded_process_signal, ids_that_name_no_single_process_are_refused_as_gone_and_nothing_is_sent)
{
    Signal_sentinel in_test_group;
    Signal_sentinel leader(Signal_sentinel::Group::its_own);
    ASSERT_GT(in_test_group.pid(), 0);
    ASSERT_GT(leader.pid(), 0);
    const long long beyond = static_cast<long long>(std::numeric_limits<pid_t>::max()) + 1;
    // A 32-bit record of all ones, which a cast to pid_t would take for -1.
    const long long all_ones = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        Target target;
        long long id;
    } refused[] = {{"pid 0", Target::process, 0},
                   {"pid -1", Target::process, -1},
                   {"a negative pid, a group", Target::process, -leader.pid()},
                   {"a pid beyond the range", Target::process, beyond},
                   {"a 32-bit record of all ones", Target::process, all_ones},
                   {"group 1", Target::group, 1},
                   {"group 0", Target::group, 0},
                   {"group -1", Target::group, -1},
                   {"a group beyond the range", Target::group, all_ones},
                   {"terminal group 1", Target::terminal_group, 1},
                   {"terminal group 0", Target::terminal_group, 0},
                   {"terminal group -1", Target::terminal_group, -1}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        int error = 0;
        EXPECT_FALSE(send(c.target, c.id, &error));
        EXPECT_EQ(error, ESRCH);
    }
    EXPECT_TRUE(in_test_group.untouched());
    EXPECT_TRUE(leader.untouched());

    int error = 0;
    EXPECT_TRUE(send(Target::process, in_test_group.pid(), &error)) << error;
    EXPECT_FALSE(in_test_group.untouched());
    EXPECT_TRUE(send(Target::group, leader.pid(), &error)) << error;
    EXPECT_FALSE(leader.untouched());
}

}
