/*
 * Checks the default width policy for side columns at two levels. A table calls calculate_width()
 * directly and compares the clamped result, extreme integers included. A second test goes through
 * commit_target() of the base, with a subclass that counts calculations to show which commits
 * reach the policy at all.
 */
#include "framework/qvx_default_side_column_layout_policy.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>

namespace {

// The first three values go into the request in this order; width is the expected result.
struct Width_case {
    int budget, columns, sides, width;
};

class Default_policy_width : public ::testing::TestWithParam<Width_case> {};

TEST_P(Default_policy_width, is_the_shared_remainder_clamped_to_the_column_limits)
{
    // The policy is new for each row and called directly, so no cached answer can stand in for a
    // calculation.
    const Width_case c = GetParam();
    QVX_Default_side_column_layout_policy policy;
    const QVX_Side_column_layout_result result = policy.calculate_width({c.budget, c.columns, c.sides});
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.width, c.width);
    EXPECT_TRUE(result.error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Default_policy_width,
    ::testing::Values(Width_case{1920, 2, 1, 310}, Width_case{1101, 2, 2, 299}, // truncated before the clamp
                      Width_case{1000, 2, 2, 249}, Width_case{1100, 3, 2, 199}, Width_case{900, 4, 2, 190},
                      Width_case{400, 1, 1, 190}, Width_case{5000, 0, 0, 190}, Width_case{0, 0, 2, 190},
                      // Extremes stay in range: the test program is built with the undefined-behaviour
                      // sanitizer set to abort, so an overflow fails it.
                      Width_case{INT_MIN, 1, INT_MAX, 190}, Width_case{INT_MAX, 1, INT_MIN, 310},
                      Width_case{INT_MIN, -1, 0, 310}, Width_case{INT_MAX, INT_MIN, INT_MAX, 190},
                      Width_case{INT_MIN, INT_MIN, INT_MIN, 190}, Width_case{INT_MAX, INT_MAX, INT_MAX, 190},
                      Width_case{INT_MAX, 4, 2, 310}));

// Counts how often the base asks for a calculation.
class Counting_default_policy : public QVX_Default_side_column_layout_policy {
public:
    QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) override
    {
        ++calls;
        return QVX_Default_side_column_layout_policy::calculate_width(request);
    }

    int calls = 0;
};

TEST(Default_side_column_layout_policy, commits_through_the_base_and_answers_a_repeat_from_its_cache)
{
    Counting_default_policy policy;
    QSignalSpy width_changes(&policy, &QVX_Side_column_layout_policy::committed_width_changed);
    EXPECT_EQ(policy.minimum_width(), 190);
    EXPECT_EQ(policy.preferred_width(), 310);

    EXPECT_TRUE(policy.commit_target(1000, 2, 2));
    EXPECT_EQ(policy.committed_width(), 249);
    EXPECT_TRUE(policy.commit_target(1000, 2, 2));
    EXPECT_EQ(policy.committed_width(), 249);
    // The repeated commit succeeds without a new calculation and without a second change signal.
    EXPECT_EQ(policy.calls, 1);
    EXPECT_EQ(width_changes.count(), 1);

    // Every answer of this policy passes the base's range check, so it stays available.
    EXPECT_TRUE(policy.commit_target(400, 1, 1));
    EXPECT_EQ(policy.committed_width(), 190);
    EXPECT_TRUE(policy.commit_target(1000, 0, 0));
    // With no sides the committed width is 0, although calculate_width() itself answers 190 for
    // such a request. The count of 2 below, one each for the 1000 and 400 budgets with sides,
    // shows that the base settles this case without asking the policy.
    EXPECT_EQ(policy.committed_width(), 0);
    EXPECT_EQ(policy.calls, 2);
    EXPECT_TRUE(policy.available());
    EXPECT_TRUE(policy.error().isEmpty());
}

}
