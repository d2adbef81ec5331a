#pragma once

// The answer of the frame_ready dispatch benchmarks: the medians of the rounds' nanoseconds per call and
// their ratio, as one JSON line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace qvx::benchmark {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline void print_dispatch_ratio(std::uint64_t calls, const std::vector<double>& frame_ready_ns,
                                 const std::vector<double>& empty_export_ns)
{
    const double frame_ns = median(frame_ready_ns);
    const double empty_ns = median(empty_export_ns);
    std::printf(
        "{\"calls\":%llu,\"rounds\":%zu,\"frame_ready_ns\":%.1f,\"empty_export_ns\":%.1f,\"ratio\":%.3f}\n",
        static_cast<unsigned long long>(calls), frame_ready_ns.size(), frame_ns, empty_ns,
        frame_ns / empty_ns);
}

}
