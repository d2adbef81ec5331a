/*
 * Finds a longest common subsequence of two id lists by divide and conquer. align pairs the equal
 * ids at both ends of a range, has bisect split what is left, and recurses into the two parts.
 * bisect lets a forward and a reverse path search advance in turn until they overlap, keeping
 * their progress in forward_v and reverse_v. All recursion levels share these arrays, which works
 * because each bisect resets the part it needs and is done with it before the parts are aligned.
 * When work is refused, bisect gives no split and the middle stays unpaired.
 */
#include "qvx_merge/line_alignment_search.h"

#include <algorithm>

namespace qvx_merge {
namespace {

constexpr std::int32_t v_block_entries = 1024;

}

// The arrays are sized from the members because the parameters have been moved from by then, which
// relies on the ids being declared first. The size covers the longest stretch bisect uses: for 7
// ids in total max_d is 4 and v_length is 11, which is 7 + 4.
template <bool Budgeted>
Line_alignment_search<Budgeted>::Line_alignment_search(std::vector<std::int32_t> left,
                                                       std::vector<std::int32_t> right)
    : left_ids(std::move(left)), right_ids(std::move(right)),
      forward_v(left_ids.size() + right_ids.size() + 4), reverse_v(forward_v.size())
{
}

// A request larger than what is left sets the budget to 0, so a later, smaller request fails too
// and the search stops for good.
template <bool Budgeted> bool Line_alignment_search<Budgeted>::consume_work(std::uint64_t units)
{
    if (checkpoint && !checkpoint->count(units))
        return false;
    if constexpr (Budgeted) {
        if (units > budget) {
            budget = 0;
            return false;
        }
        budget -= units;
    }
    return true;
}

// Fills the used part of both arrays with -1, meaning not reached. With a checkpoint the
// unbudgeted form works in blocks, so that a long fill can be cancelled midway: 2500 entries go as
// 1024, 1024 and 452.
template <bool Budgeted> bool Line_alignment_search<Budgeted>::reset_v(std::int32_t length)
{
    if (!checkpoint || Budgeted) {
        std::fill_n(forward_v.begin(), length, -1);
        std::fill_n(reverse_v.begin(), length, -1);
        return true;
    }
    for (std::int32_t begin = 0; begin < length; begin += v_block_entries) {
        const std::int32_t entries = std::min(v_block_entries, length - begin);
        if (!checkpoint->count(2 * std::uint64_t(entries)))
            return false;
        std::fill_n(forward_v.begin() + begin, entries, -1);
        std::fill_n(reverse_v.begin() + begin, entries, -1);
    }
    return true;
}

// The middle of a shortest edit path, found by a forward and a reverse search that meet; no value when the
// budget is spent or the search is cancelled first.
template <bool Budgeted>
std::optional<std::pair<std::int32_t, std::int32_t>>
Line_alignment_search<Budgeted>::bisect(std::int32_t left_lo, std::int32_t right_lo, std::int32_t n,
                                        std::int32_t m)
{
    const std::int32_t max_d = (n + m + 1) / 2;
    // Shifts diagonal k, which may be negative, to a valid index and leaves room for the
    // neighbours k - 1 and k + 1.
    const std::int32_t v_offset = max_d + 1;
    const std::int32_t v_length = 2 * max_d + 3;
    // The budgeted form pays for the whole reset here, since reset_v counts nothing for it.
    if (Budgeted && !consume_work(2 * std::uint64_t(v_length)))
        return std::nullopt;
    if (!reset_v(v_length))
        return std::nullopt;
    // Seeds the first round: at d = 0 the only diagonal is 0, and it reads its start from the
    // neighbour above.
    forward_v[v_offset + 1] = 0;
    reverse_v[v_offset + 1] = 0;
    const std::int32_t delta = n - m;
    // The parity of delta decides which pass can detect the overlap: n = 5 and m = 3 give 2, so
    // the reverse pass checks.
    const bool forward_meets = delta % 2 != 0;
    const std::int32_t* a = left_ids.data() + left_lo;
    const std::int32_t* b = right_ids.data() + right_lo;
    std::int32_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;

    for (std::int32_t d = 0; d < max_d; ++d) {
        for (std::int32_t k = -d + k1start; k <= d - k1end; k += 2) {
            if (!consume_work(1))
                return std::nullopt;
            const std::int32_t o = v_offset + k;
            // Continues from the neighbour that got further: from k + 1, x stays and a right id is
            // skipped; from k - 1, x grows by one and a left id is skipped.
            std::int32_t x = (k == -d || (k != d && forward_v[o - 1] < forward_v[o + 1]))
                                 ? forward_v[o + 1]
                                 : forward_v[o - 1] + 1;
            std::int32_t y = x - k;
            while (x < n && y < m) {
                if (!consume_work(1))
                    return std::nullopt;
                if (a[x] != b[y])
                    break;
                ++x;
                ++y;
            }
            forward_v[o] = x;
            // A path that has left the range narrows the diagonals visited in later rounds.
            if (x > n) {
                k1end += 2;
            } else if (y > m) {
                k1start += 2;
            } else if (forward_meets) {
                // Reverse diagonals count from the other end, so forward k faces delta - k. The
                // paths overlap once x reaches n minus the reverse progress.
                const std::int32_t p = v_offset + delta - k;
                if (p >= 0 && p < v_length && reverse_v[p] != -1 && x >= n - reverse_v[p])
                    return std::pair{x, y};
            }
        }
        for (std::int32_t k = -d + k2start; k <= d - k2end; k += 2) {
            if (!consume_work(1))
                return std::nullopt;
            const std::int32_t o = v_offset + k;
            // The same step on the reversed ranges: x2 and y2 count ids from the end.
            std::int32_t x2 = (k == -d || (k != d && reverse_v[o - 1] < reverse_v[o + 1]))
                                  ? reverse_v[o + 1]
                                  : reverse_v[o - 1] + 1;
            std::int32_t y2 = x2 - k;
            while (x2 < n && y2 < m) {
                if (!consume_work(1))
                    return std::nullopt;
                if (a[n - x2 - 1] != b[m - y2 - 1])
                    break;
                ++x2;
                ++y2;
            }
            reverse_v[o] = x2;
            if (x2 > n) {
                k2end += 2;
            } else if (y2 > m) {
                k2start += 2;
            } else if (!forward_meets) {
                const std::int32_t p = v_offset + delta - k;
                if (p >= 0 && p < v_length && forward_v[p] != -1) {
                    const std::int32_t x = forward_v[p];
                    // The split is given in forward coordinates, so y comes from the forward
                    // diagonal delta - k.
                    if (x >= n - x2)
                        return std::pair{x, x - (delta - k)};
                }
            }
        }
    }
    return std::nullopt;
}

// Pairs are appended in ascending order: leading ones, then the middle, then trailing ones. Left 1
// 2 3 4 and right 1 5 4 pair the first and last ids and pass 2 3 against 5 to bisect.
template <bool Budgeted>
void Line_alignment_search<Budgeted>::align(std::int32_t a_lo, std::int32_t a_hi, std::int32_t b_lo,
                                            std::int32_t b_hi, std::vector<aligned_line_pair_t>& out)
{
    if (!note_work(1))
        return;
    while (a_lo < a_hi && b_lo < b_hi) {
        if (!note_work(1))
            return;
        if (left_ids[a_lo] != right_ids[b_lo])
            break;
        if (!note_work(1))
            return;
        out.push_back({a_lo, b_lo});
        ++a_lo;
        ++b_lo;
    }
    if (a_lo == a_hi)
        return;

    std::int32_t s = 0;
    // Taken after the leading ids are trimmed, so that no id is paired from both ends.
    const std::int32_t s_limit = std::min(a_hi - a_lo, b_hi - b_lo);
    while (s < s_limit) {
        if (!note_work(1))
            return;
        if (left_ids[a_hi - 1 - s] != right_ids[b_hi - 1 - s])
            break;
        ++s;
    }
    const std::int32_t a_end = a_hi - s;
    const std::int32_t b_end = b_hi - s;

    if (a_end != a_lo && b_end != b_lo) {
        if (const auto split = bisect(a_lo, b_lo, a_end - a_lo, b_end - b_lo)) {
            // The split is relative to the start of the range, hence the added offsets.
            align(a_lo, a_lo + split->first, b_lo, b_lo + split->second, out);
            align(a_lo + split->first, a_end, b_lo + split->second, b_end, out);
        }
    }
    for (std::int32_t t = 0; t < s; ++t) {
        if (!note_work(1))
            return;
        out.push_back({a_end + t, b_end + t});
    }
}

template class Line_alignment_search<true>;
template class Line_alignment_search<false>;

}
