#pragma once

// Round trips timed one by one, back to back or one per interval.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvix::test {

struct Call_timing {
    std::int64_t p50_ns = 0;
    std::int64_t p99_ns = 0;
    std::int64_t calls_per_s = 0;
};

// Runs `call` (false: a wrong answer, which ends the timing empty) `calls`
// times, one every interval_us (0: back to back).
template <typename Call> Call_timing time_calls(std::uint64_t calls, std::uint64_t interval_us, Call&& call)
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::int64_t> samples;
    samples.reserve(calls);
    const auto first = Clock::now();
    auto next = first;
    for (std::uint64_t index = 0; index < calls; ++index) {
        if (interval_us != 0) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(interval_us);
        }
        const auto start = Clock::now();
        if (!call(index))
            return {};
        samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    if (samples.empty())
        return {};
    const double seconds = std::chrono::duration<double>(Clock::now() - first).count();
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100],
            static_cast<std::int64_t>(static_cast<double>(calls) / seconds)};
}

// Of timings made in blocks, the one whose p50 is the median.
inline Call_timing median_block(std::vector<Call_timing> timings)
{
    std::sort(timings.begin(), timings.end(),
              [](const Call_timing& a, const Call_timing& b) { return a.p50_ns < b.p50_ns; });
    return timings[timings.size() / 2];
}

} // namespace corvix::test
