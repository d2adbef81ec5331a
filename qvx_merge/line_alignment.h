#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace qvx_merge {

// Two equal lines kept in place between the two lists (0-based indexes).
struct aligned_line_pair_t {
    std::int32_t left_index = 0;
    std::int32_t right_index = 0;

    friend bool operator==(const aligned_line_pair_t&, const aligned_line_pair_t&) = default;
};

struct Cancellable_alignment_result {
    bool cancelled = false;
    std::vector<aligned_line_pair_t> pairs;
};

// A longest order-keeping set of equal-line pairs, unless the work budget runs out first: then each
// range not yet refined keeps only its common leading and trailing lines.
std::vector<aligned_line_pair_t>
align_display_line_sequences(const QList<QString>& left, const QList<QString>& right, unsigned long budget);

std::vector<aligned_line_pair_t> align_line_sequences(const QList<QString>& left,
                                                      const QList<QString>& right);

// Unbounded, but asks should_continue (with the work done so far) at least every 65536 work units and
// about every 20 ms; a false answer cancels and the result then holds no pairs.
Cancellable_alignment_result
align_line_sequences_cancellable(const QList<QString>& left, const QList<QString>& right,
                                 const std::function<bool(unsigned long)>& should_continue);

}
