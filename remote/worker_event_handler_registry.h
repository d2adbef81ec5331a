#pragma once

// The process-wide registry of the callbacks that hosted worker sessions register per worker start, keyed by
// (session id, generation): event callbacks with their deferred-reply set, and native-receipt callbacks.
// Every delivery runs under an invocation lease; retiring a registration stops new leases, waits until no
// lease of another thread is in flight and then answers every deferred reply it still owes.

#include "qvx_deferred_rpc_reply.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qvx {

using Processor_event_callback =
    std::function<void(std::uint64_t session_id, const std::string& source, const std::string& stream,
                       std::int32_t stream_index, double timestamp, const std::string& payload)>;
using Processor_binary_event_callback = std::function<void(
    std::uint64_t session_id, const std::string& source, const std::string& stream, std::int32_t stream_index,
    double timestamp, const std::string& payload, std::shared_ptr<QVX_Deferred_rpc_reply> reply)>;
// True: the receipt was retained or persisted; false: refused.
using Native_receipt_callback = std::function<bool(const std::string& payload)>;
// Retires the registration it came from; calling it again changes nothing, discarding it retires nothing.
using Worker_event_release = std::function<void()>;

Worker_event_release
qvx_corvix_register_worker_family_processor_event_handler(std::uint64_t session_id, std::uint64_t generation,
                                                          Processor_event_callback json_callback,
                                                          Processor_binary_event_callback binary_callback);
// Only the host process whose instance id is given may publish receipts for the key, under the capability.
Worker_event_release qvx_corvix_register_worker_family_native_receipt_handler(
    std::uint64_t session_id, std::uint64_t generation, std::uint64_t host_instance_id,
    std::string capability_id, Native_receipt_callback receipt_callback);

namespace worker_event_detail {

struct Event_handler_key {
    std::uint64_t session_id = 0;
    std::uint64_t generation = 0;
    bool operator==(const Event_handler_key&) const = default;
};

struct Event_handler_key_hash {
    std::size_t operator()(const Event_handler_key& key) const noexcept
    {
        const std::uint64_t s = key.session_id;
        return static_cast<std::size_t>(s ^ (key.generation + 0x9e3779b97f4a7c15ULL + (s << 6) + (s >> 2)));
    }
};

struct Processor_event_handlers {
    Processor_event_callback json;
    Processor_binary_event_callback binary;
    std::shared_ptr<QVX_Deferred_rpc_replies> replies;
};

struct Native_receipt_handler {
    std::uint64_t host_instance_id = 0;
    std::string capability_id;
    Native_receipt_callback receipt;
};

template <typename Payload> struct Handler_registration {
    explicit Handler_registration(Payload handlers) : payload(std::move(handlers)) {}

    const Payload payload;
    std::mutex mutex;
    std::condition_variable condition;
    // One entry per invocation in flight; a re-entering thread has several.
    std::vector<std::thread::id> in_flight;
    bool active = true;
};

using Event_registration = Handler_registration<Processor_event_handlers>;
using Receipt_registration = Handler_registration<Native_receipt_handler>;

template <typename Payload>
using Handler_registry = std::unordered_map<Event_handler_key, std::shared_ptr<Handler_registration<Payload>>,
                                            Event_handler_key_hash>;

Handler_registry<Processor_event_handlers>& event_registry();
Handler_registry<Native_receipt_handler>& receipt_registry();

// The active registration of the key with one lease of the calling thread taken on it, or null.
template <typename Payload>
std::shared_ptr<Handler_registration<Payload>> lease_handler(Handler_registry<Payload>& registry,
                                                             const Event_handler_key& key);

// Ends a lease that lease_handler took on this thread.
template <typename Payload> class Invocation_lease {
public:
    explicit Invocation_lease(std::shared_ptr<Handler_registration<Payload>> registration)
        : m_registration(std::move(registration))
    {
    }
    ~Invocation_lease();
    Invocation_lease(const Invocation_lease&) = delete;
    Invocation_lease& operator=(const Invocation_lease&) = delete;

private:
    std::shared_ptr<Handler_registration<Payload>> m_registration;
};

// Stops new leases, waits for the leases of other threads, and closes an event registration's replies.
void deactivate_and_drain(Event_registration& registration);
void deactivate_and_drain(Receipt_registration& registration);

// Empties both registries and retires every registration they held.
void retire_all_registrations();

} // namespace worker_event_detail
} // namespace qvx
