/*
 * Applies one queue milestone to the diagnostic counters and picks the label of the row it
 * deserves, if any. The event-specific counters change first, because labels depend on the new
 * totals; then the current load, its peaks and the request details are taken from the point.
 */
#include "bounded_rpc_queue_diagnostics.h"

namespace qvx::bounded_rpc_queue_detail {

namespace {

// The first failure keeps its outcome and text, so that a later flood of failures does not hide the cause.
const char* count_error(binary_rpc_detail::diagnostic_snapshot_t& state, const Diagnostic_point& point)
{
    ++state.errors;
    if (state.errors != 1)
        return nullptr;
    state.outcome = point.outcome;
    binary_rpc_detail::store_error(state, point.error);
    return "first_failure";
}

const char* count_event(binary_rpc_detail::diagnostic_snapshot_t& state, const Diagnostic_point& point)
{
    switch (point.event) {
    case Diagnostic_event::admitted:
        ++state.admitted;
        // Reuse means an admission after at least one release. Admit, release, admit counts two
        // admissions and one reuse, and the second admission is labelled "first_reuse".
        if (state.released > 0 && ++state.reused == 1)
            return "first_reuse";
        return state.admitted == 1 ? "first_admission" : nullptr;
    case Diagnostic_event::rejected:
        return count_error(state, point);
    case Diagnostic_event::backpressure:
        return ++state.backpressure == 1 ? "first_backpressure" : nullptr;
    case Diagnostic_event::reply_failed:
        if (point.expired)
            ++state.expired;
        return count_error(state, point);
    case Diagnostic_event::released:
        ++state.released;
        // A release with a reply text or an expired deadline still frees its place but is not a
        // completion. The error count is left alone here.
        if (!point.error.empty() || point.expired)
            return nullptr;
        ++state.completed;
        if (state.completed == 1)
            return "first_success";
        // With the transport's window of eight calls, a ninth completion shows that a place has
        // served more than once.
        return state.completed == 9 ? "window_reused" : nullptr;
    case Diagnostic_event::queue_closed:
        // One close can fail many calls, so the count is added to both totals. A repeated close
        // still adds its count but gets no second label.
        state.released += point.count;
        state.errors += point.count;
        if (state.closed != 0)
            return nullptr;
        state.closed = 1;
        return "first_close";
    case Diagnostic_event::final:
        return "final";
    }
    return nullptr;
}

}

const char* apply_diagnostic(binary_rpc_detail::diagnostic_snapshot_t& state, const Diagnostic_point& point)
{
    const char* label = count_event(state, point);
    state.in_flight = point.in_flight;
    state.payload_bytes = point.in_flight_bytes;
    if (state.in_flight > state.peak_in_flight)
        state.peak_in_flight = state.in_flight;
    if (state.payload_bytes > state.peak_payload_bytes)
        state.peak_payload_bytes = state.payload_bytes;
    state.request = point.request;
    state.deadline_ns = point.deadline_ns;
    return label;
}

}
