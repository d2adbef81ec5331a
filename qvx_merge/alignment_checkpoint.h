#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace qvx_merge {

// Counts the work of a cancellable alignment and asks the caller's callback now and then whether to go on.
class Alignment_checkpoint {
public:
    explicit Alignment_checkpoint(const std::function<bool(unsigned long)>& should_continue);

    // False once the alignment is cancelled; the current operation then stops.
    bool count(std::uint64_t units);
    void poll();

    bool is_cancelled() const { return cancelled; }
    std::uint64_t work() const { return work_done; }

private:
    const std::function<bool(unsigned long)>& should_continue;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t work_done = 0;
    std::uint64_t work_since_poll = 0;
    std::uint64_t work_since_clock_check = 0;
    bool cancelled = false;
};

}
