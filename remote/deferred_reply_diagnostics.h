#pragma once

// What a deferred-reply set records in its diagnostics: creations, finishes, its close and its final row.
// Each returns the event row the change produced, if any, for writing once the caller's locks are released.

#include "binary_rpc_diagnostics.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qvx::deferred_reply_detail {

using binary_rpc_detail::Binary_rpc_diagnostics;
using binary_rpc_detail::diagnostic_snapshot_t;

// Counts a new reply; `request` receives its number.
std::optional<diagnostic_snapshot_t> count_created(Binary_rpc_diagnostics& recorder,
                                                   std::uint64_t deadline_ns, std::uint64_t& request);
void count_send_started(Binary_rpc_diagnostics& recorder);

struct Finished_reply {
    std::uint64_t request = 0;
    std::uint64_t deadline_ns = 0;
    bool sent = false;
    bool threw = false;
    bool expired = false;
    const std::string& failure;
};
std::optional<diagnostic_snapshot_t> count_finished(Binary_rpc_diagnostics& recorder,
                                                    const Finished_reply& reply);
std::optional<diagnostic_snapshot_t> count_closed(Binary_rpc_diagnostics& recorder);
std::optional<diagnostic_snapshot_t> final_row(Binary_rpc_diagnostics& recorder);

} // namespace qvx::deferred_reply_detail
