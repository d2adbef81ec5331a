/*
 * Delivers the exit of a child to callbacks, each at most once, on a dispatcher thread.
 * observe_latest_created_exit registers a subscription state with the newest created occurrence,
 * or queues it directly if that child has already exited; a later exit report hands the registered
 * states to the same queue. The dispatcher takes states in order and releases its lock before each
 * callback. Dropping a subscription withdraws the callback and waits out a delivery in progress,
 * and stopping the dispatcher drains the queue first.
 */
#include <corvix/detail/log.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace corvix {

namespace detail {

// Set per thread, so only calls made from inside a callback are refused; other threads pass the
// check while one runs.
thread_local bool tl_in_managed_child_exit_callback = false;

// A callback that waited for deliveries to drain would wait for its own to end, so the call throws
// std::logic_error instead of hanging.
void validate_managed_child_exit_callback_teardown(const char* operation)
{
    if (tl_in_managed_child_exit_callback)
        throw std::logic_error(std::string(operation) + " must not be called from a managed-child exit callback.");
}

void Managed_child_exit_subscription_state::deliver(const Managed_child_exit& exit)
{
    std::function<void(const Managed_child_exit&)> running;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!callback)
            return;
        delivering = true;
        delivering_thread = std::this_thread::get_id();
        // Moving the callback out under the lock settles the race with unsubscribe: whichever
        // comes first gets it and the other finds it empty. The explicit nullptr is needed because
        // a moved-from std::function is not guaranteed to be empty.
        running = std::move(callback);
        callback = nullptr;
    }
    const bool was_in_callback = tl_in_managed_child_exit_callback;
    tl_in_managed_child_exit_callback = true;
    try {
        // Runs without the mutex, so the callback may drop its own subscription. What it throws is
        // logged and goes no further; an exception leaving the dispatcher thread would terminate
        // the process.
        running(exit);
    } catch (const std::exception& failure) {
        Log_stream(log_level::error) << "Managed-child exit callback threw for process_instance_id="
                                     << exit.process_instance_id << " occurrence=" << exit.occurrence
                                     << " custody_identity=" << exit.custody_identity << " message='"
                                     << failure.what() << "'\n";
    } catch (...) {
        Log_stream(log_level::error) << "Managed-child exit callback threw for process_instance_id="
                                     << exit.process_instance_id << " occurrence=" << exit.occurrence
                                     << " custody_identity=" << exit.custody_identity << "\n";
    }
    tl_in_managed_child_exit_callback = was_in_callback;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        delivering = false;
        delivering_thread = {};
    }
    delivered.notify_all();
}

void Managed_child_exit_subscription_state::unsubscribe()
{
    bool running_here = false;
    {
        // Declared before the lock so that it is destroyed after the unlock; destructors of
        // captured objects then do not run under this mutex.
        std::function<void(const Managed_child_exit&)> dropped;
        const std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(callback);
        running_here = delivering && delivering_thread == std::this_thread::get_id();
    }
    remove_from_occurrence();
    // On the delivering thread the wait below would be for this very call to return, which could
    // never happen.
    if (running_here)
        return;
    std::unique_lock<std::mutex> lock(mutex);
    delivered.wait(lock, [this] { return !delivering; });
}

void Managed_child_exit_subscription_state::remove_from_occurrence()
{
    const std::shared_ptr<Managed_child_custody_record> record = custody.lock();
    if (!record)
        return;
    const std::lock_guard<std::mutex> lock(record->mutex);
    Managed_child_occurrence_record* const occurrence =
        find_occurrence_locked(*record, identity.process_instance_id, identity.occurrence);
    // Finds nothing when an exit report has already taken the list; the emptied callback then
    // turns the delivery into a no-op.
    if (occurrence)
        std::erase_if(occurrence->exit_subscribers, [this](const auto& state) { return state.get() == this; });
}

} // namespace detail

Managed_child_exit make_managed_child_exit(const Managed_child_occurrence_identity& identity, int wait_status,
                                           bool wait_status_known)
{
    Managed_child_exit exit;
    exit.process_instance_id = identity.process_instance_id;
    exit.occurrence = identity.occurrence;
    exit.custody_identity = identity.custody_identity;
    exit.wait_status = wait_status;
    exit.wait_status_known = wait_status_known;
    // The low seven bits hold the signal, with 0 for a normal exit and 0x7f for a child that has
    // not ended, which leaves kind and code at their defaults. Status 0x0300 gives kind 1 and code
    // 3; 0x8b gives kind 2 and code 11, as the core dump bit 0x80 is masked off.
    const int low = wait_status & 0x7f;
    if (!wait_status_known || low == 0x7f)
        return exit;
    if (low != 0) {
        exit.kind = 2;
        exit.code = static_cast<std::uint32_t>(low);
    } else {
        exit.kind = 1;
        exit.code = static_cast<std::uint32_t>((wait_status >> 8) & 0xff);
    }
    return exit;
}

// May block until a running callback returns, unless it is that callback which destroys the
// subscription.
Managed_child_exit_subscription::~Managed_child_exit_subscription()
{
    if (m_state)
        m_state->unsubscribe();
}

Managed_child_exit_subscription&
Managed_child_exit_subscription::operator=(Managed_child_exit_subscription&& other) noexcept
{
    if (this != &other) {
        // Letting go of the pointer alone would leave the old state in its occurrence's list with
        // a live callback.
        if (m_state)
            m_state->unsubscribe();
        m_state = std::move(other.m_state);
        other.m_state.reset();
    }
    return *this;
}

// An empty observation means nothing was registered. Otherwise the callback runs on the dispatcher
// thread and may do so before this call has returned.
Managed_child_exit_observation
Managed_child_custody::observe_latest_created_exit(std::function<void(const Managed_child_exit&)> callback) const
{
    if (!m_record || !callback)
        return {};
    const std::lock_guard<std::mutex> admission(detail::s_teardown_admission_mutex);
    Managed_process* const process = s_mproc;
    if (detail::s_teardown_admission_closed.load() || !process)
        return {};
    // A record of an earlier runtime in this process is not this runtime's to observe.
    const std::shared_ptr<detail::Managed_process_lifetime> lifetime = m_record->lifetime.lock();
    if (!lifetime || lifetime != process->lifetime)
        return {};
    auto state = std::make_shared<detail::Managed_child_exit_subscription_state>();
    bool exited = false;
    Managed_child_exit exit;
    {
        const std::lock_guard<std::mutex> lock(m_record->mutex);
        // Searched from the back: with natives 2, 1 and 0 the second occurrence is chosen, since
        // the last has not been created.
        const auto newest = std::find_if(m_record->occurrences.rbegin(), m_record->occurrences.rend(),
                                         [](const auto& occurrence) { return occurrence.native != 0; });
        if (newest == m_record->occurrences.rend())
            return {};
        try {
            // Started before the state is registered, so a failure can return with nothing to
            // undo. It locks child_exit_mutex inside the record's mutex, so a record must not be
            // locked while child_exit_mutex is held.
            if (!process->ensure_child_exit_dispatcher())
                return {};
        } catch (...) {
            return {};
        }
        state->custody = m_record;
        state->identity = {newest->process_instance_id, newest->occurrence, m_record->custody_identity};
        state->callback = std::move(callback);
        if (newest->native == 2) {
            exited = true;
            exit = make_managed_child_exit(state->identity, newest->wait_status, newest->wait_status_known);
        } else {
            newest->exit_subscribers.push_back(state);
        }
    }
    Managed_child_exit_observation observation{state->identity, Managed_child_exit_subscription(state)};
    if (exited)
        process->dispatch_child_exit_subscription(state, exit);
    return observation;
}

namespace {

// Appends each state with the exit to the dispatcher's queue; nothing once the dispatcher stops.
void queue_child_exit(Managed_process& process, const Managed_child_exit& exit,
                      const std::vector<std::shared_ptr<detail::Managed_child_exit_subscription_state>>& states)
{
    {
        const std::lock_guard<std::mutex> lock(process.child_exit_mutex);
        for (const auto& state : states) {
            if (!state || process.child_exit_dispatcher_stop)
                continue;
            state->pending_exit = exit;
            // The list links raw pointers, so a queued state owns itself until the dispatcher
            // takes that reference. With a single next pointer it can be in the queue only once.
            state->queued_self = state;
            if (process.child_exit_queue_tail)
                process.child_exit_queue_tail->next = state.get();
            else
                process.child_exit_queue_head = state.get();
            process.child_exit_queue_tail = state.get();
        }
    }
    // The teardown's drain waits share the condition: a single wake-up could reach one of them instead.
    process.child_exit_changed.notify_all();
}

} // namespace

void Managed_process::dispatch_child_exit_publication(detail::Managed_child_exit_publication publication)
{
    // Only a first exit fact carries the custody identity.
    if (publication.exit.custody_identity != 0) {
        // A failure to release the lifeline must not keep the subscribers below from hearing of
        // the exit.
        try {
            release_lifeline({publication.exit.process_instance_id, publication.exit.occurrence,
                              publication.exit.custody_identity});
        } catch (...) {
        }
    }
    if (!publication.subscribers.empty())
        queue_child_exit(*this, publication.exit, publication.subscribers);
}

void Managed_process::dispatch_child_exit_subscription(
    const std::shared_ptr<detail::Managed_child_exit_subscription_state>& state, const Managed_child_exit& exit)
{
    queue_child_exit(*this, exit, {state});
}

bool Managed_process::ensure_child_exit_dispatcher()
{
    const std::lock_guard<std::mutex> lock(child_exit_mutex);
    if (child_exit_dispatcher.joinable())
        return true;
    // A stopped dispatcher leaves the flag set, and a new thread would then quit at the first
    // empty queue.
    child_exit_dispatcher_stop = false;
    try {
        child_exit_dispatcher = std::thread([this] { run_child_exit_dispatcher(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Managed_process::run_child_exit_dispatcher()
{
    for (;;) {
        std::unique_lock<std::mutex> lock(child_exit_mutex);
        child_exit_changed.wait(lock, [this] { return child_exit_dispatcher_stop || child_exit_queue_head; });
        // The queue decides, not the stop flag: a stop takes effect only when nothing is left to
        // deliver.
        if (!child_exit_queue_head)
            return;
        detail::Managed_child_exit_subscription_state* const head = child_exit_queue_head;
        child_exit_queue_head = head->next;
        if (!child_exit_queue_head)
            child_exit_queue_tail = nullptr;
        head->next = nullptr;
        const Managed_child_exit exit = head->pending_exit;
        std::shared_ptr<detail::Managed_child_exit_subscription_state> taken = std::move(head->queued_self);
        // Set in the same locked step that takes the state off the queue. Otherwise a drain wait
        // could see an empty queue and an idle dispatcher while a callback is about to run.
        child_exit_delivering = true;
        lock.unlock();
        taken->deliver(exit);
        lock.lock();
        child_exit_delivering = false;
        lock.unlock();
        child_exit_changed.notify_all();
    }
}

// Would never return on the dispatcher thread, because the callback's own delivery keeps
// child_exit_delivering true.
void Managed_process::wait_for_child_exit_deliveries()
{
    std::unique_lock<std::mutex> lock(child_exit_mutex);
    child_exit_changed.wait(lock, [this] { return !child_exit_queue_head && !child_exit_delivering; });
}

void Managed_process::stop_child_exit_dispatcher()
{
    {
        std::unique_lock<std::mutex> lock(child_exit_mutex);
        if (!child_exit_dispatcher.joinable())
            return;
        child_exit_changed.wait(lock, [this] { return !child_exit_queue_head && !child_exit_delivering; });
        // Set under the lock with which the wait returned, so no state can be queued between the
        // drain and the stop.
        child_exit_dispatcher_stop = true;
    }
    child_exit_changed.notify_all();
    // Joined without the mutex, which the thread needs in order to see the flag and leave.
    // Afterwards the thread is no longer joinable, so ensure_child_exit_dispatcher can start a new
    // one.
    child_exit_dispatcher.join();
}

} // namespace corvix
