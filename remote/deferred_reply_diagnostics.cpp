/*
 * Counts deferred replies in the recorder's state and picks the moments that deserve an event row.
 * Each function hands a lambda to capture, which runs it under the recorder's lock: a returned
 * name yields a row, which still has to be written, while null only updates the counts. Each reply
 * must pass count_created before count_finished and be finished once, since in_flight is the
 * difference of the two totals.
 */
#include "deferred_reply_diagnostics.h"

namespace qvx::deferred_reply_detail {

std::optional<diagnostic_snapshot_t> count_created(Binary_rpc_diagnostics& recorder,
                                                   std::uint64_t deadline_ns, std::uint64_t& request)
{
    return recorder.capture([&](diagnostic_snapshot_t& state) -> const char* {
        ++state.created;
        // The creation count doubles as the request number, starting at 1 and unique within the
        // recorder because it is taken under the lock.
        request = state.created;
        state.request = state.created;
        state.in_flight = state.created - state.released;
        if (state.in_flight > state.peak_in_flight)
            state.peak_in_flight = state.in_flight;
        state.deadline_ns = deadline_ns;
        return state.created == 1 ? "first_created" : nullptr;
    });
}

void count_send_started(Binary_rpc_diagnostics& recorder)
{
    recorder.capture([](diagnostic_snapshot_t& state) -> const char* {
        ++state.send_started;
        return nullptr;
    });
}

std::optional<diagnostic_snapshot_t> count_finished(Binary_rpc_diagnostics& recorder,
                                                    const Finished_reply& reply)
{
    return recorder.capture([&](diagnostic_snapshot_t& state) -> const char* {
        ++state.released;
        state.in_flight = state.created - state.released;
        if (reply.sent)
            ++state.sent;
        if (reply.expired)
            ++state.expired;
        state.request = reply.request;
        state.deadline_ns = reply.deadline_ns;
        if (!reply.failure.empty() || reply.threw) {
            ++state.failed;
            // Only the first failure stores its outcome and text. They stay in the state, so later
            // rows, the final one included, still carry them.
            if (state.failed != 1)
                return nullptr;
            state.outcome = reply.threw ? "response_exception" : "reply";
            binary_rpc_detail::store_error(state, reply.failure);
            return "first_failure";
        }
        if (state.sent == 1)
            return "first_success";
        return state.sent == 9 ? "window_reused" : nullptr;
    });
}

std::optional<diagnostic_snapshot_t> count_closed(Binary_rpc_diagnostics& recorder)
{
    return recorder.capture([](diagnostic_snapshot_t& state) -> const char* {
        // The flag is not reset here, so repeated closes give no further row.
        if (state.closed != 0)
            return nullptr;
        state.closed = 1;
        return "first_close";
    });
}

std::optional<diagnostic_snapshot_t> final_row(Binary_rpc_diagnostics& recorder)
{
    // Changes no counter, so the row shows the totals as they stand.
    return recorder.capture([](diagnostic_snapshot_t&) -> const char* { return "final"; });
}

} // namespace qvx::deferred_reply_detail
