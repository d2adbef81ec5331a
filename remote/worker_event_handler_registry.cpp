/*
 * Registers callbacks, lends them to delivering threads and retires them without pulling them away
 * from a running call. Registration puts a shared object in a map and returns a closure that later
 * removes and drains it. A delivery finds the object under the registry lock, then enters its
 * thread id under the object's own lock, and Invocation_lease removes that id afterwards. Retiring
 * clears the active flag under that same lock, so a delivery is either seen by the drain or
 * refused.
 */
#include "worker_event_handler_registry.h"

#include <algorithm>

namespace qvx {
namespace worker_event_detail {
namespace {

// Guards both registries; never held while waiting, calling out or holding a registration's lock.
std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// The caller passes the registration's lock already held; waiting releases it so that leases can
// end. Entries of the calling thread are ignored, because a callback that retires its own
// registration would otherwise wait for itself forever.
template <typename Payload>
void wait_for_other_threads(Handler_registration<Payload>& registration, std::unique_lock<std::mutex>& lock)
{
    registration.active = false;
    const std::thread::id self = std::this_thread::get_id();
    registration.condition.wait(lock, [&] {
        return std::all_of(registration.in_flight.begin(), registration.in_flight.end(),
                           [&](const std::thread::id& id) { return id == self; });
    });
}

template <typename Payload>
Worker_event_release register_handler(Handler_registry<Payload>& registry, const Event_handler_key& key,
                                      Payload payload)
{
    auto registration = std::make_shared<Handler_registration<Payload>>(std::move(payload));
    {
        // A registration already under the key leaves the registry only; its own release still retires it.
        const std::lock_guard<std::mutex> lock(registry_mutex());
        registry[key] = registration;
    }
    // The closure holds the registration, so it stays alive after leaving the map, and refers to
    // the registry, which is a static object.
    return [&registry, key, registration] {
        {
            const std::lock_guard<std::mutex> lock(registry_mutex());
            const auto found = registry.find(key);
            // The key may belong to a newer registration by now. Comparing the pointers keeps an
            // old release from removing its successor.
            if (found != registry.end() && found->second == registration)
                registry.erase(found);
        }
        // Runs after the registry lock is dropped, since the wait lasts as long as the callbacks
        // and other keys must stay usable meanwhile.
        deactivate_and_drain(*registration);
    };
}

} // namespace

Handler_registry<Processor_event_handlers>& event_registry()
{
    static Handler_registry<Processor_event_handlers> registry;
    return registry;
}

Handler_registry<Native_receipt_handler>& receipt_registry()
{
    static Handler_registry<Native_receipt_handler> registry;
    return registry;
}

// The result must be checked for null and then given to an Invocation_lease on this same thread;
// an entry that is not removed would block a later drain from another thread.
template <typename Payload>
std::shared_ptr<Handler_registration<Payload>> lease_handler(Handler_registry<Payload>& registry,
                                                             const Event_handler_key& key)
{
    std::shared_ptr<Handler_registration<Payload>> registration;
    {
        const std::lock_guard<std::mutex> lock(registry_mutex());
        const auto found = registry.find(key);
        if (found == registry.end())
            return nullptr;
        registration = found->second;
    }
    const std::lock_guard<std::mutex> lock(registration->mutex);
    // The registration may have been retired between the two locks, after it was found in the map.
    if (!registration->active)
        return nullptr;
    // Entered before the lock is released, so a drain starting right afterwards waits for this
    // call.
    registration->in_flight.push_back(std::this_thread::get_id());
    return registration;
}

template <typename Payload> Invocation_lease<Payload>::~Invocation_lease()
{
    {
        const std::lock_guard<std::mutex> lock(m_registration->mutex);
        auto& in_flight = m_registration->in_flight;
        const auto mine = std::find(in_flight.begin(), in_flight.end(), std::this_thread::get_id());
        // Removes one entry, not all of this thread's. With A, A and B in flight, A's inner call
        // ending leaves A and B, so B's thread still has to wait for A's outer call.
        if (mine != in_flight.end())
            in_flight.erase(mine);
    }
    // Several threads may be draining the same registration, so all are woken; each tests the
    // entries against its own id.
    m_registration->condition.notify_all();
}

// The template bodies live in this source file, so these lines provide them to other files. A new
// payload type needs its own pair.
template std::shared_ptr<Event_registration> lease_handler(Handler_registry<Processor_event_handlers>&,
                                                           const Event_handler_key&);
template std::shared_ptr<Receipt_registration> lease_handler(Handler_registry<Native_receipt_handler>&,
                                                             const Event_handler_key&);
template class Invocation_lease<Processor_event_handlers>;
template class Invocation_lease<Native_receipt_handler>;

// Called from inside a callback, this closes the replies before that callback has returned. The
// reply set must not be null; the registering function creates one each time.
void deactivate_and_drain(Event_registration& registration)
{
    std::unique_lock<std::mutex> lock(registration.mutex);
    wait_for_other_threads(registration, lock);
    // Still under the registration's lock, so that no lease can start between the drain and the answers.
    registration.payload.replies->close(deferred_reply_retired_text);
}

void deactivate_and_drain(Receipt_registration& registration)
{
    std::unique_lock<std::mutex> lock(registration.mutex);
    wait_for_other_threads(registration, lock);
}

void retire_all_registrations()
{
    Handler_registry<Processor_event_handlers> events;
    Handler_registry<Native_receipt_handler> receipts;
    {
        const std::lock_guard<std::mutex> lock(registry_mutex());
        // Swapping moves the contents and leaves the static maps in place, so references held by
        // release closures stay valid. A release called later finds its key gone and only drains
        // again.
        events.swap(event_registry());
        receipts.swap(receipt_registry());
    }
    // Registrations are drained one after another without the registry lock, events first, so one
    // long callback delays those behind it.
    for (auto& [key, registration] : events)
        deactivate_and_drain(*registration);
    for (auto& [key, registration] : receipts)
        deactivate_and_drain(*registration);
}

} // namespace worker_event_detail

Worker_event_release
qvx_corvix_register_worker_family_processor_event_handler(std::uint64_t session_id, std::uint64_t generation,
                                                          Processor_event_callback json_callback,
                                                          Processor_binary_event_callback binary_callback)
{
    using namespace worker_event_detail;
    // Each registration gets its own reply set, so closing a replaced one leaves the replies of
    // its successor under the same key alone.
    return register_handler(event_registry(), {session_id, generation},
                            Processor_event_handlers{std::move(json_callback), std::move(binary_callback),
                                                     std::make_shared<QVX_Deferred_rpc_replies>()});
}

Worker_event_release qvx_corvix_register_worker_family_native_receipt_handler(
    std::uint64_t session_id, std::uint64_t generation, std::uint64_t host_instance_id,
    std::string capability_id, Native_receipt_callback receipt_callback)
{
    using namespace worker_event_detail;
    // Receipts have a map of their own, so the same session and generation can hold an event and a
    // receipt registration, each with its own release.
    return register_handler(
        receipt_registry(), {session_id, generation},
        Native_receipt_handler{host_instance_id, std::move(capability_id), std::move(receipt_callback)});
}

} // namespace qvx
