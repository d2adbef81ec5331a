/*
 * Drives the base class that checks a layout request, asks a subclass for the width and commits
 * the result. A scripted subclass supplies the answer and counts its calls, so the tests can tell
 * a calculation from a remembered result or an early refusal. A bad request or a bad answer
 * retires the policy: the width goes to zero, an error text is kept and later requests with
 * columns fail. Signal spies check that changes are announced once and that repeats stay silent.
 */
#include "framework/qvx_side_column_layout_policy.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Answers every calculation with the scripted result and counts the calls.
class Scripted_policy : public QVX_Side_column_layout_policy {
public:
    // The base class gets 190 as the minimum and 310 as the preferred width, the limits that the
    // range test below relies on.
    Scripted_policy() : QVX_Side_column_layout_policy(190, 310) {}

    QVX_Side_column_layout_result calculate_width(const QVX_Side_column_layout_request& request) override
    {
        ++calls;
        last_request = request;
        return answer;
    }

    // A valid answer by default, since 250 lies within the limits. Tests change it before a commit
    // to script another result.
    QVX_Side_column_layout_result answer{true, 250, QString()};
    int calls = 0;
    QVX_Side_column_layout_request last_request;
};

// The order of the members matters: the spies connect to the policy as they are built, so it has
// to be declared before them.
struct Watched_policy {
    Scripted_policy policy;
    QSignalSpy width_changes{&policy, &QVX_Side_column_layout_policy::committed_width_changed};
    QSignalSpy availability_changes{&policy, &QVX_Side_column_layout_policy::availability_changed};
};

TEST(Side_column_layout_policy, no_visible_columns_commit_zero_without_calculating)
{
    Watched_policy w;
    // With no columns there is nothing to calculate. The width was already zero, so no change is
    // signalled either.
    EXPECT_TRUE(w.policy.commit_target(1000, 0, 0));
    EXPECT_EQ(w.policy.committed_width(), 0);
    EXPECT_EQ(w.policy.calls, 0);
    EXPECT_EQ(w.width_changes.count(), 0);
    EXPECT_TRUE(w.policy.available());
}

TEST(Side_column_layout_policy, a_request_that_does_not_fit_the_topology_retires_the_policy)
{
    // The budget is checked first: the second row also has impossible column and side counts, yet
    // reports the budget. One side holds one or two columns, so three columns on one side and one
    // column on two sides are both refused.
    const struct {
        int budget, columns, sides;
        const char* error;
    } cases[] = {
        {0, 1, 1, "available budget must be positive"},
        {0, 7, 9, "available budget must be positive"},
        {1200, 5, 2, "visible column count must be in [0, 4]"},
        {1200, -1, 0, "visible column count must be in [0, 4]"},
        {1200, 3, 1, "visible side count does not match column topology"},
        {1200, 1, 2, "visible side count does not match column topology"},
        {1200, 0, 1, "visible side count does not match column topology"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.budget << ", " << c.columns << ", " << c.sides);
        Watched_policy w;
        // Commits a good width first, so that retiring the policy has something to take back.
        ASSERT_TRUE(w.policy.commit_target(1000, 2, 1));
        ASSERT_EQ(w.policy.committed_width(), 250);

        EXPECT_FALSE(w.policy.commit_target(c.budget, c.columns, c.sides));
        EXPECT_FALSE(w.policy.available());
        EXPECT_EQ(w.policy.error(), c.error);
        EXPECT_EQ(w.policy.committed_width(), 0);
        // One change from 0 to 250 and one from 250 back to 0.
        EXPECT_EQ(w.width_changes.count(), 2);
        EXPECT_EQ(w.availability_changes.count(), 1);
        // The single call belongs to the good request; the bad one is refused before the subclass
        // is asked.
        EXPECT_EQ(w.policy.calls, 1);
    }
}

TEST(Side_column_layout_policy, accepts_every_column_topology_with_one_or_two_columns_per_side)
{
    // Pairs of column count and side count. Two columns may share a side or stand on both, so that
    // count appears twice.
    const int topologies[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {4, 2}};
    for (const auto& topology : topologies) {
        Scripted_policy policy;
        EXPECT_TRUE(policy.commit_target(1500, topology[0], topology[1]));
        EXPECT_EQ(policy.last_request.available_budget_px, 1500);
        EXPECT_EQ(policy.last_request.visible_column_count, topology[0]);
        EXPECT_EQ(policy.last_request.visible_side_count, topology[1]);
    }
}

TEST(Side_column_layout_policy, a_known_triple_is_calculated_once)
{
    Watched_policy w;
    EXPECT_TRUE(w.policy.commit_target(1200, 2, 1));
    // The scripted answer is now 300, so getting 250 again for a budget of 1200 shows that the
    // first result was remembered.
    w.policy.answer.width = 300;
    EXPECT_TRUE(w.policy.commit_target(1300, 2, 1));
    EXPECT_EQ(w.policy.committed_width(), 300);
    EXPECT_TRUE(w.policy.commit_target(1200, 2, 1));
    EXPECT_EQ(w.policy.committed_width(), 250);
    EXPECT_EQ(w.policy.calls, 2);
    // The width went from 0 to 250, to 300 and back to 250. The remembered result still counts as
    // a change.
    EXPECT_EQ(w.width_changes.count(), 3);

    // Committing the width already committed says nothing.
    EXPECT_TRUE(w.policy.commit_target(1200, 2, 1));
    EXPECT_EQ(w.width_changes.count(), 3);
}

TEST(Side_column_layout_policy, a_width_must_lie_between_minimum_and_preferred)
{
    // Both limits are included: 190 and 310 pass, while one pixel beyond either retires the
    // policy.
    const struct {
        int width;
        bool accepted;
    } cases[] = {{189, false}, {190, true}, {310, true}, {311, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        Scripted_policy policy;
        policy.answer.width = c.width;
        EXPECT_EQ(policy.commit_target(1000, 1, 1), c.accepted);
        EXPECT_EQ(policy.available(), c.accepted);
        EXPECT_EQ(policy.committed_width(), c.accepted ? c.width : 0);
        if (!c.accepted) {
            EXPECT_EQ(policy.error(), "side-column layout policy returned an out-of-range width");
        }
    }
}

TEST(Side_column_layout_policy, a_failed_calculation_retires_with_its_own_text_or_the_default)
{
    // The text given by the subclass is kept as the error; an empty text is replaced by the
    // default message.
    const struct {
        QString given;
        QString error;
    } cases[] = {
        {QString(), "side-column layout policy is unavailable"},
        {"The formula broke.", "The formula broke."},
    };
    for (const auto& c : cases) {
        Watched_policy w;
        w.policy.answer = {false, 0, c.given};
        EXPECT_FALSE(w.policy.commit_target(1000, 1, 1));
        EXPECT_EQ(w.policy.error(), c.error);
        // Nothing had been committed, so the width stays at zero and just the availability
        // changes.
        EXPECT_EQ(w.width_changes.count(), 0);
        EXPECT_EQ(w.availability_changes.count(), 1);
    }
}

TEST(Side_column_layout_policy, a_retired_policy_only_commits_no_columns)
{
    Watched_policy w;
    // The budget of zero retires the policy before anything was calculated, so the call count is
    // still zero at the end.
    ASSERT_FALSE(w.policy.commit_target(0, 1, 1));
    const int signals_before = w.width_changes.count() + w.availability_changes.count();

    EXPECT_TRUE(w.policy.commit_target(500, 0, 0));
    EXPECT_EQ(w.policy.committed_width(), 0);
    EXPECT_FALSE(w.policy.commit_target(500, 1, 1));
    // Even a request without columns needs a positive budget, because that check comes first.
    EXPECT_FALSE(w.policy.commit_target(0, 0, 0));
    EXPECT_FALSE(w.policy.available());
    // The first error stays in place; the later refusals do not replace it or signal again.
    EXPECT_EQ(w.policy.error(), "available budget must be positive");
    EXPECT_EQ(w.width_changes.count() + w.availability_changes.count(), signals_before);
    EXPECT_EQ(w.policy.calls, 0);
}

}
