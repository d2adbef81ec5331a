#include "tests/hosted_worker/support/gate_stress.h"

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

// Eight threads make a thousand blocking calls onto the owner, which drains itself midway.
TEST(hosted_worker_gate_load, owner_drain_midway_accounts_for_every_call)
{
    const Gate_stress_totals totals = run_gate_stress({8, 1000, 3});
    EXPECT_EQ(totals.calls, 3000);
    EXPECT_EQ(totals.ran + totals.refused + totals.cancelled, totals.calls);
    EXPECT_GE(totals.ran, 3 * 500);
    EXPECT_EQ(totals.drained_action_runs, 3);
    EXPECT_EQ(totals.drained_off_owner, 0);
    EXPECT_EQ(totals.late_bodies, 0);
    EXPECT_EQ(totals.counters_left, 0);
}

}
}
