/*
 * Turns call results into error text and a timeout into a wall-clock deadline. An ok result gives
 * an empty string in both wordings: hosted_worker_rpc_error_text keeps the gate's error behind the
 * caller's prefix or swaps in a fixed text, while hosted_worker_lifecycle_rpc_error_message builds
 * its sentence around the operation name. The latter must get the same operation label as the gate
 * did, because it strips that label by comparing text.
 */
#include "hosted_worker/hosted_worker_rpc_texts.h"

namespace qvx {
namespace {

using Status = QVX_hosted_worker_rpc_status;

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The error without the label (and " threw: ") that the gate put in front of it.
std::string error_payload_without_operation_prefix(const char* operation, const std::string& error)
{
    // The longer prefix is tried first: for "load threw: bad file", the shorter one would leave
    // "threw: bad file".
    const std::string threw = std::string(operation) + " threw: ";
    if (starts_with(error, threw))
        return error.substr(threw.size());
    const std::string spaced = std::string(operation) + " ";
    if (starts_with(error, spaced))
        return error.substr(spaced.size());
    return error;
}

}

std::string hosted_worker_rpc_error_text(const QVX_hosted_worker_rpc_result& result,
                                         QVX_hosted_worker_rpc_error_text_format format)
{
    const std::string prefixed = std::string(format.failure_prefix) + result.error;
    switch (result.status) {
    case Status::ok:
        return {};
    case Status::backpressured:
        return format.backpressure_text ? std::string(*format.backpressure_text) : prefixed;
    case Status::timed_out:
        return format.timeout_text ? std::string(*format.timeout_text) : prefixed;
    case Status::rejected:
        return result.error;
    // Cancelled and threw end here, with the gate's wording behind the prefix.
    default:
        return prefixed;
    }
}

std::string hosted_worker_lifecycle_empty_rpc_error(const QVX_hosted_worker_rpc_result& result,
                                                    std::string_view timeout_text, bool* timed_out)
{
    // Written for every status, so an earlier true is reset.
    if (timed_out != nullptr)
        *timed_out = result.status == Status::timed_out;
    return hosted_worker_rpc_error_text(result, {timeout_text, std::nullopt, "ERROR: "});
}

std::string hosted_worker_lifecycle_rpc_timeout_message(const char* operation, std::chrono::nanoseconds timeout)
{
    // Fractions are dropped: 2500000 ns reads as 2ms.
    return std::string(operation) + " timed out after " + std::to_string(timeout.count() / 1000000) + "ms.";
}

std::string hosted_worker_lifecycle_rpc_error_message(const char* operation,
                                                      const QVX_hosted_worker_rpc_result& result,
                                                      std::chrono::nanoseconds timeout)
{
    const std::string failed = std::string(operation) + " failed: ";
    switch (result.status) {
    case Status::ok:
        return {};
    case Status::backpressured:
    case Status::threw:
        // The label already stands in front, so the gate's copy is removed: "load dispatcher is
        // backpressured" becomes "load failed: dispatcher is backpressured".
        return failed + error_payload_without_operation_prefix(operation, result.error);
    case Status::timed_out:
        return hosted_worker_lifecycle_rpc_timeout_message(operation, timeout);
    case Status::cancelled:
        return std::string(operation) + " was cancelled during shutdown.";
    case Status::rejected:
        return failed + result.error;
    }
    // Reached only by a value outside the enumeration.
    return std::string(operation) + " failed.";
}

std::int64_t hosted_worker_request_deadline_unix_ms(
    std::chrono::nanoseconds timeout,
    std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds> now)
{
    const std::int64_t now_us = now.time_since_epoch().count();
    if (now_us < 0)
        return 0;
    if (timeout.count() <= 0)
        return now_us / 1000;
    // Whole milliseconds of each part first, then the ceiling of the summed remainders: nothing overflows.
    const std::int64_t timeout_ns = timeout.count();
    // For now_us 1500 and a timeout of 2600000 ns the remainders are 500000 + 600000 = 1100000,
    // which rounds up to 2; with the whole parts 1 and 2 the result is 5, the ceiling of 4.1 ms.
    const std::int64_t remainder_ns = (now_us % 1000) * 1000 + timeout_ns % 1000000;
    return now_us / 1000 + timeout_ns / 1000000 + (remainder_ns + 999999) / 1000000;
}

}
