#pragma once

// How the binary-event window's milestones change the diagnostics recorder's counters, and which of them are
// worth a row of their own.

#include "remote/binary_rpc_diagnostics.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qvx::bounded_rpc_queue_detail {

enum class Diagnostic_event {
    admitted = 0,
    rejected = 1,
    backpressure = 2,
    reply_failed = 3,
    released = 4,
    queue_closed = 5,
    final = 6,
};

struct Diagnostic_point {
    Diagnostic_event event = Diagnostic_event::final;
    std::uint64_t request = 0;
    std::uint64_t deadline_ns = 0;
    const char* outcome = "";
    // The failure text of a refusal or reply; the reply text of a release.
    std::string_view error;
    bool expired = false;
    // Calls failed by a close.
    unsigned long count = 0;
    std::size_t in_flight = 0;
    std::size_t in_flight_bytes = 0;
};

// Updates the counters; returns the row's label when this milestone is the first of its kind, else null.
const char* apply_diagnostic(binary_rpc_detail::diagnostic_snapshot_t& state, const Diagnostic_point& point);

}
