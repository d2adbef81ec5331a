/*
 * Tests line alignment, which pairs equal lines of two texts so that both indices rise from pair
 * to pair. Three wrappers give the unbounded, budgeted and cancellable functions one signature,
 * and the entry_points table lets the example and random tests run the same inputs through all of
 * them. The random test takes the expected length from a simple quadratic table and checks the
 * pairs themselves separately, because several longest answers can exist. The remaining tests
 * cover what differs between the functions: a spent budget, and the calls that report work and may
 * cancel.
 */
#include "qvx_merge/line_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using qvx_merge::aligned_line_pair_t;
using Pairs = std::vector<aligned_line_pair_t>;

QList<QString> lines(std::initializer_list<const char*> texts)
{
    QList<QString> result;
    for (const char* text : texts)
        result.append(QString::fromLatin1(text));
    return result;
}

Pairs unbounded(const QList<QString>& left, const QList<QString>& right)
{
    return qvx_merge::align_line_sequences(left, right);
}

Pairs budgeted(const QList<QString>& left, const QList<QString>& right)
{
    return qvx_merge::align_display_line_sequences(left, right, 1000000);
}

// The callback agrees each time, so the search has to run to its end; a cancelled flag here would
// be a failure in its own right.
Pairs cancellable(const QList<QString>& left, const QList<QString>& right)
{
    const qvx_merge::Cancellable_alignment_result result =
        qvx_merge::align_line_sequences_cancellable(left, right, [](unsigned long) { return true; });
    EXPECT_FALSE(result.cancelled);
    return result.pairs;
}

const std::pair<const char*, Pairs (*)(const QList<QString>&, const QList<QString>&)> entry_points[] = {
    {"unbounded", unbounded},
    {"budgeted", budgeted},
    {"cancellable", cancellable},
};

// The classic quadratic table: the length of a longest common subsequence.
int lcs_length(const QList<QString>& left, const QList<QString>& right)
{
    // Column 0 stands for an empty right side and stays 0 in both rows, hence the extra entry.
    std::vector<int> previous(std::size_t(right.size()) + 1, 0);
    std::vector<int> current(previous.size(), 0);
    for (const QString& line : left) {
        // Equal lines extend the diagonal, otherwise the better neighbour carries over. For x, y
        // against y, x the rows are 0 0 1 and then 0 1 1, so the length is 1.
        for (qsizetype j = 0; j < right.size(); ++j)
            current[j + 1] = line == right[j] ? previous[j] + 1 : std::max(previous[j + 1], current[j]);
        std::swap(previous, current);
    }
    // The swap has put the last finished row into previous; with an empty left side it is still
    // all zeros and gives 0.
    return previous.back();
}

::testing::AssertionResult is_valid_alignment(const QList<QString>& left, const QList<QString>& right,
                                              const Pairs& pairs)
{
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const aligned_line_pair_t& pair = pairs[i];
        if (pair.left_index < 0 || pair.left_index >= left.size() || pair.right_index < 0 ||
            pair.right_index >= right.size())
            return ::testing::AssertionFailure() << "pair " << i << " is out of range";
        if (left[pair.left_index] != right[pair.right_index])
            return ::testing::AssertionFailure() << "pair " << i << " joins different lines";
        // Both indices must rise strictly, which also rules out using a line twice.
        if (i > 0 &&
            (pair.left_index <= pairs[i - 1].left_index || pair.right_index <= pairs[i - 1].right_index))
            return ::testing::AssertionFailure() << "pair " << i << " does not increase";
    }
    return ::testing::AssertionSuccess();
}

TEST(Line_alignment, examples)
{
    struct Example {
        const char* name;
        QList<QString> left;
        QList<QString> right;
        Pairs pairs;
    };
    // Ties are pinned as well: for x, y against y, x either line could be kept, and every function
    // must keep y, the pair 1, 0.
    const Example examples[] = {
        {"empty left", {}, lines({"a"}), {}},
        {"empty right", lines({"a"}), {}, {}},
        {"identical", lines({"a", "b", "c"}), lines({"a", "b", "c"}), {{0, 0}, {1, 1}, {2, 2}}},
        {"no common line", lines({"a", "b"}), lines({"c", "d"}), {}},
        {"swapped lines", lines({"x", "y"}), lines({"y", "x"}), {{1, 0}}},
        {"repeated left line", lines({"a", "b", "a"}), lines({"a"}), {{0, 0}}},
        {"repeats told apart by position", lines({"a", "a"}), lines({"a"}), {{0, 0}}},
        {"change in the middle", lines({"a", "b", "c"}), lines({"a", "x", "c"}), {{0, 0}, {2, 2}}},
        {"insertions on both ends", lines({"b", "c"}), lines({"a", "b", "c", "d"}), {{0, 1}, {1, 2}}},
    };
    for (const auto& [entry_name, align] : entry_points) {
        for (const Example& example : examples) {
            SCOPED_TRACE(std::string(entry_name) + ": " + example.name);
            EXPECT_EQ(align(example.left, example.right), example.pairs);
        }
    }
}

TEST(Line_alignment, finds_a_longest_alignment_for_random_pairs)
{
    // The fixed seed gives the same sequence on each run, so a reported trial number can be
    // reproduced.
    std::mt19937 random(20240611);
    for (int trial = 0; trial < 20000; ++trial) {
        // Small alphabets make repeated lines and many equally long answers.
        const int alphabet = 1 + int(random() % 6);
        // Every tenth trial allows up to 60 lines and the rest up to 14, which keeps the quadratic
        // check quick; a length of 0 can occur too.
        const int max_length = trial % 10 == 0 ? 60 : 14;
        auto random_lines = [&] {
            QList<QString> result;
            const int length = int(random() % (max_length + 1));
            for (int i = 0; i < length; ++i)
                result.append(QString(QChar(u'a' + int(random() % alphabet))));
            return result;
        };
        const QList<QString> left = random_lines();
        const QList<QString> right = random_lines();
        const int longest = lcs_length(left, right);
        for (const auto& [entry_name, align] : entry_points) {
            const Pairs pairs = align(left, right);
            ASSERT_TRUE(is_valid_alignment(left, right, pairs)) << entry_name << " trial " << trial;
            ASSERT_EQ(int(pairs.size()), longest)
                << entry_name << " trial " << trial << ": " << QStringList(left).join("").toStdString()
                << " / " << QStringList(right).join("").toStdString();
        }
    }
}

TEST(Line_alignment, budget_of_zero_keeps_only_common_ends)
{
    EXPECT_EQ(qvx_merge::align_display_line_sequences(lines({"a", "x", "b"}), lines({"a", "y", "b"}), 0),
              (Pairs{{0, 0}, {2, 2}}));
    // Here the only common line sits in the middle, so nothing is found without a search.
    EXPECT_EQ(qvx_merge::align_display_line_sequences(lines({"x", "m", "y"}), lines({"p", "m", "q"}), 0),
              Pairs{});
    EXPECT_EQ(
        qvx_merge::align_display_line_sequences(lines({"x", "m", "y"}), lines({"p", "m", "q"}), 1000000),
        (Pairs{{1, 1}}));
}

TEST(Line_alignment, spent_budget_still_gives_valid_pairs_with_common_ends)
{
    std::mt19937 random(7);
    // The shared head and tail stand at indices 0 and 4001, with 4000 random lines between them.
    QList<QString> left{QStringLiteral("head")};
    QList<QString> right{QStringLiteral("head")};
    for (int i = 0; i < 4000; ++i) {
        left.append(QString::number(random() % 50));
        right.append(QString::number(random() % 50));
    }
    left.append(QStringLiteral("tail"));
    right.append(QStringLiteral("tail"));

    const Pairs coarse = qvx_merge::align_display_line_sequences(left, right, 50000);
    EXPECT_TRUE(is_valid_alignment(left, right, coarse));
    ASSERT_GE(coarse.size(), 2u);
    EXPECT_EQ(coarse.front(), (aligned_line_pair_t{0, 0}));
    EXPECT_EQ(coarse.back(), (aligned_line_pair_t{4001, 4001}));
    // A shorter answer than the longest proves that the budget did run out; otherwise this test
    // would only repeat the full search.
    EXPECT_LT(int(coarse.size()), lcs_length(left, right));
}

TEST(Line_alignment, cancelling_at_once_returns_nothing)
{
    std::vector<unsigned long> asked;
    const qvx_merge::Cancellable_alignment_result result = qvx_merge::align_line_sequences_cancellable(
        lines({"a", "b"}), lines({"a", "b"}), [&](unsigned long work) {
            asked.push_back(work);
            return false;
        });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.pairs.empty());
    // A refusal at work 0 ends it after a single question, even for identical texts that would
    // pair completely.
    EXPECT_EQ(asked, std::vector<unsigned long>{0});
}

TEST(Line_alignment, cancelling_during_search_stops_it)
{
    std::mt19937 random(11);
    QList<QString> left;
    QList<QString> right;
    for (int i = 0; i < 20000; ++i) {
        left.append(QString::number(random() % 1000));
        right.append(QString::number(random() % 1000));
    }
    std::vector<unsigned long> asked;
    const qvx_merge::Cancellable_alignment_result result =
        qvx_merge::align_line_sequences_cancellable(left, right, [&](unsigned long work) {
            asked.push_back(work);
            // The count already includes this call, so the first two are allowed and the third is
            // refused.
            return asked.size() < 3;
        });
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.pairs.empty());
    // Exactly three calls also means that nothing was asked after the refusal.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
    EXPECT_GT(asked.back(), 0u);
}

TEST(Line_alignment, uncancelled_search_reports_its_final_work)
{
    // The texts share neither their first nor their last line, so pairing common ends is not
    // enough and real search work is needed.
    const QList<QString> left = lines({"a", "b", "c", "a"});
    const QList<QString> right = lines({"c", "a", "b"});
    std::vector<unsigned long> asked;
    const qvx_merge::Cancellable_alignment_result result =
        qvx_merge::align_line_sequences_cancellable(left, right, [&](unsigned long work) {
            asked.push_back(work);
            return true;
        });
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.pairs, qvx_merge::align_line_sequences(left, right));
    // One question comes at the start with 0, the other carries the work done; an input this small
    // gives none in between.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.front(), 0u);
    EXPECT_GT(asked.back(), 0u);
}

}
