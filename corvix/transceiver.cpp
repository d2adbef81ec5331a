/*
 * Carries a transceiver from registration in the instance map, through optional naming at the
 * coordinator and handler activation, to an orderly end. With a coordinator and peer readers
 * present, destroy first closes RPC admission and waits for running calls, then deactivates
 * handlers, withdraws the name and leaves the map. Calls and shutdown meet in m_rpc_admission,
 * which packs the count of running calls together with a closed bit. Rpc_execution_guard raises
 * and lowers that count, and ensure_rpc_shutdown closes it and waits for zero.
 */
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/log.h>
#include <corvix/detail/message.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/transceiver.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace corvix {
namespace detail {

// Exported methods running on this thread, innermost last; made on demand. A plain pointer, so that a
// guard taken at exit, after this thread's thread-local objects are gone, still finds a sound list.
thread_local std::vector<const Transceiver*>* tl_executing_rpc_targets = nullptr;

} // namespace detail

namespace {

// Six slices of five seconds give the 30 seconds named in the final error message; the 30 there is
// written out, so change both together.
constexpr auto shutdown_wait_slice = std::chrono::seconds(5);
constexpr int shutdown_wait_slices = 6;

bool has_peer_readers(Managed_process& process)
{
    // The depth goes up before the lock is taken and down after it is released, so it covers the
    // whole time the lock is held.
    ++g_dispatch_critical_depth;
    bool any = false;
    {
        const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
        any = !process.peer_readers.empty();
    }
    --g_dispatch_critical_depth;
    return any;
}

} // namespace

Transceiver::Transceiver()
{
    // The lookup is deferred because get_type_id throws without a process runtime; assign_name
    // runs it when an id is first needed.
    initialize_type_id = [this] { m_type_id = get_type_id("corvix::Transceiver"); };
}

Transceiver::~Transceiver()
{
    destroy();
}

void Transceiver::construct(const std::string& name, instance_id_type explicit_id)
{
    if (!s_mproc)
        throw std::runtime_error("Failed to create a Transceiver. Corvix is possibly not initialized.");
    {
        // Clears the closed bit and both shutdown flags, so that an object constructed again
        // admits calls.
        const std::lock_guard<std::mutex> lock(m_rpc_execution_mutex);
        m_rpc_admission.store(0);
        m_rpc_shutdown_started = false;
        m_rpc_shutdown_complete = false;
    }
    m_instance_id = explicit_id != 0 ? explicit_id : make_instance_id();
    if (m_instance_id == 0)
        throw std::runtime_error("Failed to create a Transceiver instance id.");
    s_mproc->instance_map.set_value(m_instance_id, this);
    // Set before naming: if the name is refused and this method throws, destroy still takes the
    // instance out of the map.
    m_constructed = true;
    if (!name.empty() && !assign_name(name))
        throw std::runtime_error("Transceiver name assignment failed.");
}

// A zero from the coordinator means the name was not published; m_published and m_name then keep
// their old values.
bool Transceiver::assign_name(const std::string& name)
{
    initialize_type_id();
    if (detail::publish_at_coordinator(m_type_id, m_instance_id, name) == 0)
        return false;
    m_published = true;
    if (detail::in_coordinator_process())
        return true;
    // A stale id cached for the name must not be returned any more.
    s_mproc->instance_name_cache.invalidate_name(name);
    if (&name != &m_name)
        m_name = name;
    return true;
}

void Transceiver::destroy()
{
    if (!m_constructed)
        return;
    Managed_process* const process = s_mproc;
    // Without a coordinator or peer readers, destroy goes straight to removing the map entry.
    if (process && s_coord_id != 0 && has_peer_readers(*process)) {
        ensure_rpc_shutdown();
        // The process object is a transceiver too, and its own handlers are not deactivated here.
        if (this != process)
            deactivate_all();
        if (m_published)
            withdraw_name();
    }
    // The entry of the coordinator's own instance stays in the map.
    if (process && m_instance_id != s_coord_id) {
        auto instances = process->instance_map.scoped();
        instances->erase(m_instance_id);
    }
}

// Uses a request with a reply while communication is above paused or the coordinator is local, and
// otherwise a one-way message on the request ring. Whichever path is taken, the local record of
// the publication is cleared afterwards.
void Transceiver::withdraw_name()
{
    Managed_process& process = *s_mproc;
    const bool coordinator_here = detail::in_coordinator_process();
    if (process.communication_state.load() > Managed_process::paused || coordinator_here) {
        // This runs beneath the destructor, where an escaping exception would end the process.
        try {
            const detail::Unpublication outcome = detail::unpublish_at_coordinator(m_instance_id);
            if (outcome == detail::Unpublication::timed_out) {
                Log_stream(log_level::warning)
                    << "Unpublishing transceiver instance " << m_instance_id << " gave up after waiting " << 5
                    << " seconds for the coordinator's reply. The coordinator drops the publication when it "
                       "detects this process' disconnect.\n";
            } else if (outcome == detail::Unpublication::refused && !coordinator_here) {
                Log_stream(log_level::warning) << "Unpublishing transceiver instance " << m_instance_id
                                               << " was refused: the coordinator held no such publication.\n";
            }
        } catch (...) {
            // The coordinator drops the publication when it sees this process go.
        }
    } else if (process.request_ring) {
        using Notify = Managed_process::sm_body_type_unpublish_transceiver_notify;
        Notify* notify = process.request_ring->write<Notify>(vb_size<Notify>(m_instance_id), m_instance_id);
        notify->prefix.sender_instance_id = s_mproc_id;
        notify->prefix.receiver_instance_id = wildcard_remote;
        process.request_ring->done_writing();
    }
    m_published = false;
    // m_name is stored only outside the coordinator process, so only there is a cached name to
    // drop.
    if (!coordinator_here && !m_name.empty()) {
        process.instance_name_cache.invalidate_instance(m_name, m_instance_id);
        m_name.clear();
    }
}

void Transceiver::ensure_rpc_shutdown()
{
    const std::vector<const Transceiver*>* const executing = detail::tl_executing_rpc_targets;
    // The whole list is searched, not just its last entry: an outer call on this object blocks the
    // wait just as the innermost one does.
    if (executing && std::find(executing->begin(), executing->end(), this) != executing->end()) {
        std::ostringstream text;
        text << "Transceiver instance " << m_instance_id
             << " was destroyed from inside one of its own RPC handlers. The handler still holds the execution "
                "guard that shutdown waits for, so the wait can never complete. Destroy the transceiver after the "
                "exported member function has returned; from a handler running on a reader thread, "
                "corvix::s_mproc->run_after_current_handler() defers it to that point.";
        Log_stream(log_level::error) << text.str() << "\n";
        throw std::logic_error(text.str());
    }
    std::unique_lock<std::mutex> lock(m_rpc_execution_mutex);
    if (m_rpc_shutdown_complete)
        return;
    // One thread performs the shutdown; any other that arrives meanwhile waits for its result
    // instead of closing admission again.
    if (m_rpc_shutdown_started) {
        m_rpc_execution_condition.wait(lock, [this] { return m_rpc_shutdown_complete; });
        return;
    }
    m_rpc_shutdown_started = true;
    // Closed under the mutex: a guard released after this sees the bit and wakes this wait under it.
    m_rpc_admission.fetch_or(rpc_admission_closed);
    // Masking the closed bit leaves the bare count: closed with two running calls reads as 2.
    const auto running_count = [this] { return m_rpc_admission.load() & ~rpc_admission_closed; };
    for (int slices = 0; running_count() != 0;) {
        if (m_rpc_execution_condition.wait_for(lock, shutdown_wait_slice, [&] { return running_count() == 0; }))
            break;
        const std::uint64_t running = running_count();
        // Once admission is closed, a finishing guard needs this mutex to lower the count, so it
        // is released while logging. A count that reaches 0 in that gap is caught by the loop
        // condition after relocking, even though its wake-up was missed.
        lock.unlock();
        Log_stream(log_level::warning) << "Transceiver shutdown is waiting for " << running
                                       << " active RPC handler(s) on instance " << m_instance_id
                                       << ". Forced timeout is unsafe while handlers still execute against the object.\n";
        // The sixth slice without success ends the process, since returning would let the object
        // be destroyed under a running handler.
        if (++slices == shutdown_wait_slices) {
            Log_stream(log_level::error) << "Transceiver shutdown exceeded " << 30
                                         << " seconds while waiting for active RPC handlers on instance "
                                         << m_instance_id << ". Terminating to fail fast.\n";
            std::terminate();
        }
        lock.lock();
    }
    m_rpc_shutdown_complete = true;
    // The same condition also serves threads waiting for completion, so each wait tests its own
    // predicate and all are woken.
    m_rpc_execution_condition.notify_all();
}

// Takes the front entry again and again; each deactivator erases its own entry, which is what
// moves the loop forward.
void Transceiver::deactivate_all()
{
    Managed_process& process = *s_mproc;
    for (;;) {
        std::unique_lock<std::recursive_mutex> lock(process.handler_mutex);
        if (m_deactivators.empty())
            return;
        // A copy is needed because the deactivator erases the stored function from the list while
        // it runs.
        const std::function<void()> deactivator = m_deactivators.front();
        if (deactivator) {
            // The deactivator waits for running handlers, so the mutex must be free in case one of
            // them needs it.
            lock.unlock();
            deactivator();
        } else {
            m_deactivators.pop_front();
        }
    }
}

// The returned function and the one kept in m_deactivators share one slot, so either may run
// first. The caller can end the handler early, and deactivate_all covers whatever is left.
std::function<void()> Transceiver::activate_impl(std::uint64_t type_id,
                                                  std::function<void(const Message_prefix&)> handler,
                                                  std::uint64_t sender_key)
{
    Managed_process& process = *s_mproc;
    // The coordinator relays for everyone: a handler of remote senders hears them all there.
    const std::uint64_t key = s_coord && sender_key == wildcard_remote ? wildcard_all : sender_key;
    auto slot = std::make_shared<detail::Handler_slot_state>();
    slot->handler = std::move(handler);
    const std::lock_guard<std::recursive_mutex> lock(process.handler_mutex);
    process.handler_registry[type_id][key].push_back(slot);
    // The list position is reserved first, so that the deactivator can capture it and later erase
    // exactly its own entry.
    const auto entry = m_deactivators.emplace(m_deactivators.end());
    std::function<void()> deactivator = [this, &process, slot, type_id, key, entry] {
        slot->active = false;
        // The exchange lets a single call remove the slot from the registry and the list; a
        // repeated call skips to the wait below.
        if (!slot->removed.exchange(true)) {
            const std::lock_guard<std::recursive_mutex> registry_lock(process.handler_mutex);
            auto& slots = process.handler_registry[type_id][key];
            std::erase(slots, slot);
            if (slots.empty())
                process.handler_registry[type_id].erase(key);
            m_deactivators.erase(entry);
        }
        // A handler that deactivates itself is one of the invocations in flight.
        const std::int32_t own = detail::tl_current_handler_slot_state == slot.get() ? 1 : 0;
        // With two invocations in flight, one of them this thread's own, the loop yields until the
        // count falls to 1. The registry lock has been released by now, so it does not hold those
        // handlers up.
        while (slot->invocations_in_flight.load() > own)
            sched_yield();
    };
    *entry = deactivator;
    return deactivator;
}

// A guard that already has a target keeps it. After a refusal m_target stays null, and the
// destructor then does nothing.
void Rpc_execution_guard::enter(Transceiver& target)
{
    if (!m_target && admit(target))
        adopt(target);
}

bool Rpc_execution_guard::admit(Transceiver& target)
{
    // The closed test and the increment form one atomic step, so no call can slip in after
    // closing. A failed exchange reloads state, and the closed bit is tested again.
    std::uint64_t state = target.m_rpc_admission.load();
    do {
        if (state & Transceiver::rpc_admission_closed)
            return false;
    } while (!target.m_rpc_admission.compare_exchange_weak(state, state + 1));
    return true;
}

void Rpc_execution_guard::adopt(Transceiver& target)
{
    // Owned before the list grows, so that a failed allocation still releases the call.
    m_target = &target;
    if (!detail::tl_executing_rpc_targets)
        detail::tl_executing_rpc_targets = new std::vector<const Transceiver*>;
    detail::tl_executing_rpc_targets->push_back(&target);
}

Rpc_execution_guard::~Rpc_execution_guard()
{
    if (!m_target)
        return;
    if (std::vector<const Transceiver*>* const running = detail::tl_executing_rpc_targets) {
        // Only this guard's own entry: a nested call on the same object leaves the outer call's entry in place.
        const auto own = std::find(running->rbegin(), running->rend(), m_target);
        // Converts the reverse iterator to a forward one for the same element. In a list A, B, A
        // the search for A finds index 2, and index 2 is erased, not the outer call at 0.
        if (own != running->rend())
            running->erase(std::next(own).base());
        // A request reader keeps its list for the next request.
        if (running->empty() && !tl_is_req_thread) {
            delete running;
            detail::tl_executing_rpc_targets = nullptr;
        }
    }
    // While the target accepts calls nobody waits for the count, so it drops without the mutex; once
    // closing, it drops under the mutex, so the shutdown cannot see 0 and free the target before the wake-up.
    std::atomic<std::uint64_t>& admission = m_target->m_rpc_admission;
    std::uint64_t state = admission.load();
    while (!(state & Transceiver::rpc_admission_closed)) {
        // If closing happens between the load and this exchange, the exchange fails, reloads the
        // state and the loop falls through to the mutex path.
        if (admission.compare_exchange_weak(state, state - 1))
            return;
    }
    const std::lock_guard<std::mutex> lock(m_target->m_rpc_execution_mutex);
    // fetch_sub returns the value before the decrement: closed with 1 means this was the last call
    // and shutdown must be woken, while closed with 2 leaves one running.
    if (admission.fetch_sub(1) == (Transceiver::rpc_admission_closed | 1))
        m_target->m_rpc_execution_condition.notify_all();
}

} // namespace corvix
