#include "app/sorvane_side_column_layout_policy.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Sorvane_side_column_policy, widths_follow_the_budget_within_190_to_310)
{
    const struct {
        int budget, columns, sides, width;
    } cases[] = {
        {1600, 2, 1, 310},                                       // 554.5 before the upper bound
        {900, 2, 2, 199},  {1300, 3, 2, 266}, {1200, 4, 2, 190}, // 174.5 before the lower bound
        {1000, 1, 1, 310}, {700, 1, 1, 209},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.budget << ", " << c.columns << ", " << c.sides);
        Sorvane_side_column_layout_policy policy(make_sorvane_side_column_width_calculator(), QString());
        EXPECT_EQ(policy.minimum_width(), 190);
        EXPECT_EQ(policy.preferred_width(), 310);
        EXPECT_TRUE(policy.commit_target(c.budget, c.columns, c.sides));
        EXPECT_EQ(policy.committed_width(), c.width);
        EXPECT_TRUE(policy.available());
    }
}

TEST(Sorvane_side_column_policy, without_a_calculator_it_is_retired_from_the_start)
{
    const struct {
        QString given;
        QString error;
    } cases[] = {
        {QString(), "The side-column layout policy is unavailable."},
        {"The layout library is missing.", "The layout library is missing."},
    };
    for (const auto& c : cases) {
        Sorvane_side_column_layout_policy policy(nullptr, c.given);
        EXPECT_FALSE(policy.available());
        EXPECT_EQ(policy.error(), c.error);
        EXPECT_FALSE(policy.commit_target(1600, 2, 1));
        EXPECT_TRUE(policy.commit_target(1600, 0, 0));
    }
}

// Fails once in the way it is told to, then would answer well.
class Failing_once_calculator : public Sorvane_side_column_width_calculator {
public:
    enum class Failure { status, standard_exception, other_exception };
    explicit Failing_once_calculator(Failure failure) : m_failure(failure) {}

    Outcome calculate(int, int, int) override
    {
        if (m_failed)
            return {0, 250};
        m_failed = true;
        switch (m_failure) {
        case Failure::status:
            return {3, 250};
        case Failure::standard_exception:
            throw std::runtime_error("formula");
        case Failure::other_exception:
            throw 42;
        }
        return {0, 250};
    }

private:
    Failure m_failure;
    bool m_failed = false;
};

TEST(Sorvane_side_column_policy, a_calculator_that_fails_once_is_given_up_for_good)
{
    using Failure = Failing_once_calculator::Failure;
    const struct {
        Failure failure;
        QString error;
    } cases[] = {
        {Failure::status, "The protected side-column layout calculation failed."},
        {Failure::standard_exception, "The side-column layout calculation raised an exception."},
        {Failure::other_exception, "The side-column layout calculation raised an unknown exception."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        auto calculator = std::make_shared<Failing_once_calculator>(c.failure);
        Sorvane_side_column_layout_policy policy(calculator, QString());
        QSignalSpy availability(&policy, &QVX_Side_column_layout_policy::availability_changed);
        calculator.reset();

        EXPECT_FALSE(policy.commit_target(1600, 2, 1));
        EXPECT_FALSE(policy.available());
        EXPECT_EQ(policy.error(), c.error);
        EXPECT_EQ(availability.count(), 1);

        // The calculator would answer now, but the policy no longer asks it.
        const QVX_Side_column_layout_result later = policy.calculate_width({1600, 2, 1});
        EXPECT_FALSE(later.ok);
        EXPECT_EQ(later.width, 0);
        EXPECT_EQ(later.error, "The side-column layout policy is unavailable.");
        EXPECT_FALSE(policy.commit_target(900, 2, 2));
    }
}

}
