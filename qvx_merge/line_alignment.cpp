/*
 * Pairs equal lines of two lists without changing their order. Both lists are first turned into
 * integer ids through one shared table, left list first, so that lines compare as integers and an
 * id alone tells whether a right line occurs on the left. Shortcuts settle the simplest inputs,
 * and Line_alignment_search handles the rest. The display form limits that search with a budget,
 * while the cancellable form passes one checkpoint through every stage and discards the pairs if
 * it was cancelled.
 */
#include "qvx_merge/line_alignment.h"

#include "qvx_merge/alignment_checkpoint.h"
#include "qvx_merge/line_alignment_search.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace qvx_merge {
namespace {

using Line_ids = std::vector<std::int32_t>;

// Ids in order of first appearance, so the ids below the left list's distinct count are the left lines.
Line_ids intern_lines(const QList<QString>& lines, QHash<QString, int>& table,
                      Alignment_checkpoint* checkpoint)
{
    // The ids returned after a refused count are incomplete, so align_sequences looks at
    // is_cancelled before it uses them.
    if (checkpoint && !checkpoint->count(std::uint64_t(lines.size())))
        return {};
    Line_ids ids;
    ids.reserve(std::size_t(lines.size()));
    for (const QString& line : lines) {
        // Hashing reads the whole line, so a line costs its length; the extra one makes empty
        // lines count as well.
        if (checkpoint && !checkpoint->count(std::uint64_t(line.size()) + 1))
            return {};
        auto found = table.constFind(line);
        // A new line gets the current table size as its id. Left a, b, a gives 0, 1, 0 with two
        // distinct lines; right b, c then gives 1, 2, and 2 shows that c is not on the left.
        if (found == table.constEnd())
            found = table.insert(line, int(table.size()));
        ids.push_back(found.value());
    }
    return ids;
}

// Also true for an empty right list.
bool no_right_line_on_left(const Line_ids& right_ids, int distinct_left)
{
    return std::none_of(right_ids.begin(), right_ids.end(),
                        [&](std::int32_t id) { return id < distinct_left; });
}

// When a single right line occurs on the left, and only once there, that pair is the whole answer.
// No value when the full search is needed.
std::optional<std::vector<aligned_line_pair_t>> single_pair_answer(const Line_ids& left_ids,
                                                                   const Line_ids& right_ids,
                                                                   int distinct_left,
                                                                   Alignment_checkpoint& checkpoint)
{
    // In left_position, -1 means not seen yet and -2 means seen more than once; other values are
    // the line's only position.
    constexpr std::int32_t repeated = -2;
    // A refused count returns an empty answer and not nullopt, which would start the full search.
    if (!checkpoint.count(std::uint64_t(distinct_left)))
        return std::vector<aligned_line_pair_t>();
    std::vector<std::int32_t> left_position(std::size_t(distinct_left), -1);
    for (std::size_t i = 0; i < left_ids.size(); ++i) {
        if (!checkpoint.count(1))
            return std::vector<aligned_line_pair_t>();
        std::int32_t& position = left_position[std::size_t(left_ids[i])];
        position = position == -1 ? std::int32_t(i) : repeated;
    }
    std::vector<aligned_line_pair_t> pairs;
    for (std::size_t j = 0; j < right_ids.size(); ++j) {
        if (!checkpoint.count(1))
            return std::vector<aligned_line_pair_t>();
        if (right_ids[j] >= distinct_left)
            continue;
        const std::int32_t position = left_position[std::size_t(right_ids[j])];
        // With left a, b, c and right x, b the answer is the pair (1, 1). A second right line
        // found on the left, or one that the left repeats, leaves a choice that needs the search.
        if (position == repeated || !pairs.empty())
            return std::nullopt;
        pairs.push_back({position, std::int32_t(j)});
    }
    return pairs;
}

template <bool Budgeted> std::vector<aligned_line_pair_t> run_search(Line_alignment_search<Budgeted>& search)
{
    std::vector<aligned_line_pair_t> pairs;
    const std::size_t left_size = search.left_ids.size();
    const std::size_t right_size = search.right_ids.size();
    // Accounts for the two search arrays, which hold left + right + 4 entries each.
    if (search.checkpoint && !search.checkpoint->count(2 * std::uint64_t(left_size + right_size + 4)))
        return pairs;
    if (search.checkpoint && !search.checkpoint->count(std::min(left_size, right_size)))
        return pairs;
    // A line is used in one pair at most, so the shorter list bounds the number of pairs.
    pairs.reserve(std::min(left_size, right_size));
    search.align(0, std::int32_t(left_size), 0, std::int32_t(right_size), pairs);
    return pairs;
}

// The unbudgeted search, counted on the checkpoint when there is one.
std::vector<aligned_line_pair_t> align_sequences(const QList<QString>& left, const QList<QString>& right,
                                                 Alignment_checkpoint* checkpoint)
{
    if (checkpoint && !checkpoint->count(std::uint64_t(left.size() + right.size())))
        return {};
    QHash<QString, int> table;
    table.reserve(left.size() + right.size());
    Line_ids left_ids = intern_lines(left, table, checkpoint);
    // Must be read between the two calls: afterwards the table also holds lines found only on the
    // right.
    const int distinct_left = int(table.size());
    Line_ids right_ids = intern_lines(right, table, checkpoint);
    if (checkpoint && checkpoint->is_cancelled())
        return {};
    // The single-pair check also covers lists with nothing in common, for which it returns an
    // empty vector.
    if (checkpoint) {
        if (std::optional<std::vector<aligned_line_pair_t>> answer =
                single_pair_answer(left_ids, right_ids, distinct_left, *checkpoint))
            return std::move(*answer);
    } else if (no_right_line_on_left(right_ids, distinct_left)) {
        return {};
    }
    // The ids are moved into the search, so the shortcuts that read them have to come first.
    Line_alignment_search<false> search(std::move(left_ids), std::move(right_ids));
    search.checkpoint = checkpoint;
    return run_search(search);
}

}

std::vector<aligned_line_pair_t>
align_display_line_sequences(const QList<QString>& left, const QList<QString>& right, unsigned long budget)
{
    QHash<QString, int> table;
    table.reserve(left.size() + right.size());
    Line_ids left_ids = intern_lines(left, table, nullptr);
    const int distinct_left = int(table.size());
    Line_ids right_ids = intern_lines(right, table, nullptr);
    if (no_right_line_on_left(right_ids, distinct_left))
        return {};
    Line_alignment_search<true> search(std::move(left_ids), std::move(right_ids));
    // With a budget of 0 the first bisect is refused, and just the common leading and trailing
    // lines are paired.
    search.budget = budget;
    return run_search(search);
}

std::vector<aligned_line_pair_t> align_line_sequences(const QList<QString>& left, const QList<QString>& right)
{
    return align_sequences(left, right, nullptr);
}

Cancellable_alignment_result
align_line_sequences_cancellable(const QList<QString>& left, const QList<QString>& right,
                                 const std::function<bool(unsigned long)>& should_continue)
{
    Alignment_checkpoint checkpoint(should_continue);
    // Asks before any work is done, so that a request already withdrawn does not intern a single
    // line.
    checkpoint.poll();
    if (checkpoint.is_cancelled())
        return Cancellable_alignment_result{true, {}};
    std::vector<aligned_line_pair_t> pairs = align_sequences(left, right, &checkpoint);
    // Asks once more at the end, so that a cancellation since the last check still yields a
    // cancelled result without pairs.
    if (!checkpoint.is_cancelled())
        checkpoint.poll();
    if (checkpoint.is_cancelled())
        return Cancellable_alignment_result{true, {}};
    return Cancellable_alignment_result{false, std::move(pairs)};
}

}
