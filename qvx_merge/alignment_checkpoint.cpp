/*
 * Counts work units and polls the callback after 65536 of them, or earlier when 20 ms have passed.
 * To stay cheap, count reads the clock only after more than 1023 units without a check. Once
 * cancelled, it adds no more work and returns false.
 */
#include "qvx_merge/alignment_checkpoint.h"

namespace qvx_merge {
namespace {

constexpr std::uint64_t poll_interval_units = 65536;
constexpr std::uint64_t clock_check_interval_units = 1023;
constexpr std::chrono::milliseconds poll_interval_time(20);

}

// Keeps a reference, so the callback must outlive the checkpoint.
Alignment_checkpoint::Alignment_checkpoint(const std::function<bool(unsigned long)>& should_continue)
    : should_continue(should_continue), deadline(std::chrono::steady_clock::now() + poll_interval_time)
{
}

bool Alignment_checkpoint::count(std::uint64_t units)
{
    if (cancelled)
        return false;
    work_done += units;
    work_since_poll += units;
    work_since_clock_check += units;
    if (work_since_poll >= poll_interval_units) {
        poll();
    } else if (work_since_clock_check > clock_check_interval_units) {
        work_since_clock_check = 0;
        if (std::chrono::steady_clock::now() > deadline)
            poll();
    }
    return !cancelled;
}

void Alignment_checkpoint::poll()
{
    // An empty callback means that nothing cancels the work.
    cancelled = should_continue ? !should_continue(static_cast<unsigned long>(work_done)) : false;
    work_since_poll = 0;
    work_since_clock_check = 0;
    deadline = std::chrono::steady_clock::now() + poll_interval_time;
}

}
