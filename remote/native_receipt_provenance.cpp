/*
 * Decides whether a receipt request is consistent with its registration, purely by comparing ids
 * and capabilities. Each id is split into a process index in the top 8 bits and a local index in
 * the lower 56, and the matcher combines the small predicates over those parts.
 */
#include "native_receipt_provenance.h"

#include "qvx_corvix_worker_family_event_bridge.h"

namespace qvx {
namespace {

constexpr std::uint64_t process_index(std::uint64_t id)
{
    return id >> 56;
}

constexpr std::uint64_t local_index(std::uint64_t id)
{
    return id & ((std::uint64_t{1} << 56) - 1);
}

// Index 0 is excluded, so an id left at its default of zero never passes.
constexpr bool is_process_index(std::uint64_t id)
{
    return process_index(id) >= 1 && process_index(id) <= 127;
}

// A transceiver or call of a process, not the process itself.
constexpr bool is_local_object(std::uint64_t id)
{
    return local_index(id) >= 2 && local_index(id) < (std::uint64_t{1} << 55);
}

// For example, 3 << 56 | 1 is process 3 itself, while 3 << 56 | 2 is a local object in it.
constexpr bool is_process(std::uint64_t id)
{
    return is_process_index(id) && local_index(id) == 1;
}

} // namespace

// The bridge must live in our own process and the function instance in the registered host's, so
// an instance of process 4 fails for a host of process 3.
bool native_receipt_provenance_matches(const Native_receipt_request& request)
{
    return request.transported && is_process(request.own_process) &&
           process_index(request.bridge) == process_index(request.own_process) &&
           is_local_object(request.bridge) && is_process(request.registered_host) &&
           request.receiver == request.bridge && request.sender == request.registered_host &&
           request.message_type == worker_event_rpc::publish_native_receipt::id &&
           is_process_index(request.function_instance) &&
           process_index(request.function_instance) == process_index(request.registered_host) &&
           is_local_object(request.function_instance) && request.capability == request.registered_capability;
}

} // namespace qvx
