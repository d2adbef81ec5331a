#pragma once

// The fixed texts into which a call's outcome is turned, and the Unix-millisecond deadline a request carries
// to the host.

#include "hosted_worker/hosted_worker_rpc_gate.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

struct QVX_hosted_worker_rpc_error_text_format {
    // Replaces the text of a timed-out outcome.
    std::optional<std::string_view> timeout_text;
    // Replaces the text of a backpressured outcome.
    std::optional<std::string_view> backpressure_text;
    // Put before the recorded text in the remaining failures; a rejection stands as it is.
    std::string_view failure_prefix;
};

std::string hosted_worker_rpc_error_text(const QVX_hosted_worker_rpc_result& result,
                                         QVX_hosted_worker_rpc_error_text_format format);
// Every text begins with "ERROR: "; the flag, when given, says whether the call timed out.
std::string hosted_worker_lifecycle_empty_rpc_error(const QVX_hosted_worker_rpc_result& result,
                                                    std::string_view timeout_text, bool* timed_out);
std::string hosted_worker_lifecycle_rpc_timeout_message(const char* operation, std::chrono::nanoseconds timeout);
std::string hosted_worker_lifecycle_rpc_error_message(const char* operation,
                                                      const QVX_hosted_worker_rpc_result& result,
                                                      std::chrono::nanoseconds timeout);

// Now plus the timeout, rounded up to whole milliseconds since the epoch; 0 for a time before the epoch.
std::int64_t hosted_worker_request_deadline_unix_ms(
    std::chrono::nanoseconds timeout,
    std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> now);

}
