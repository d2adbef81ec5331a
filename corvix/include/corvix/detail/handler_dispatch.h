#pragma once

// Handlers of messages that are neither calls nor replies, activated per
// message type and sender by transceivers and run on the reader thread of
// the peer that sent the message, outside the handler mutex.

#include <corvix/detail/message_frame.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvix {
namespace detail {

// Shared by the registry, the deactivator and the dispatches running it.
struct Handler_slot_state {
    std::function<void(const Message_prefix&)> handler;
    std::atomic<bool> active{true};
    std::atomic<bool> removed{false};
    std::atomic<std::int32_t> invocations_in_flight{0};
    std::mutex mutex; // held while the handler runs
};

// Type id → sender key → slots in activation order.
using Handler_registry =
    std::unordered_map<std::uint64_t,
                       std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Handler_slot_state>>>>;

// The slot whose handler runs on this thread, so that a handler can deactivate itself.
extern thread_local Handler_slot_state* tl_current_handler_slot_state;

} // namespace detail

extern thread_local bool tl_in_handler_dispatch;

// Runs every active handler for the message's type under any of the keys, in
// key order; a throwing handler ends the dispatch and its exception passes on.
void dispatch_event_handlers(const Message_prefix& message, std::initializer_list<std::uint64_t> sender_keys);

// Only the sender's own process and the coordinator, which relays for all,
// may put a frame with a given sender into their ring.
bool validate_relay_sender(const Message_prefix& message, std::uint64_t ring_owner, const char* kind);

} // namespace corvix
