#pragma once

#include "qvx_merge/alignment_checkpoint.h"
#include "qvx_merge/line_alignment.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qvx_merge {

// Myers' O(ND) search in its linear-space form over interned line ids. The budgeted form stops refining
// once its work units are spent; with a checkpoint attached every step is counted so that it can be
// cancelled.
template <bool Budgeted> class Line_alignment_search {
public:
    Line_alignment_search(std::vector<std::int32_t> left, std::vector<std::int32_t> right);

    void align(std::int32_t left_lo, std::int32_t left_hi, std::int32_t right_lo, std::int32_t right_hi,
               std::vector<aligned_line_pair_t>& out);
    bool consume_work(std::uint64_t units);

    std::vector<std::int32_t> left_ids;
    std::vector<std::int32_t> right_ids;
    std::vector<std::int32_t> forward_v;
    std::vector<std::int32_t> reverse_v;
    std::uint64_t budget = 0;
    Alignment_checkpoint* checkpoint = nullptr;

private:
    // Work that only a checkpoint counts; the budget does not pay for trimming.
    bool note_work(std::uint64_t units) { return !checkpoint || checkpoint->count(units); }
    bool reset_v(std::int32_t length);
    std::optional<std::pair<std::int32_t, std::int32_t>> bisect(std::int32_t left_lo, std::int32_t right_lo,
                                                                std::int32_t n, std::int32_t m);
};

extern template class Line_alignment_search<true>;
extern template class Line_alignment_search<false>;

}
