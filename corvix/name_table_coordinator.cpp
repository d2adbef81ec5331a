/*
 * Keeps the registry of named transceivers for all processes and carries out the departure of a
 * process. Publishing enters a name, announces it on the request ring and hands the callers that
 * waited for it over to be answered; unpublishing reverses the entry and, for a process's own
 * transceiver, also retires its reader, its barriers and its custody. m_publication_lock is taken
 * before m_registry_lock, and m_initialization_lock after them. Announcements go out under the
 * first two, so their order on the ring matches the order of the registry changes. Lifecycle
 * events and recovery follow once these locks are free.
 */
#include <corvix/detail/process/name_table_coordinator.h>

#include <corvix/detail/deferred_replies.h>
#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>

#include <chrono>
#include <vector>

namespace corvix::detail {

// An identity of zeros, such as a local publication carries, is neither external nor managed.
bool external_identity(const Process_reader_identity& reader)
{
    return reader.custody_identity == 0 && reader.occurrence != 0 && reader.process_iid != 0;
}

// Takes the identity from the request this thread is handling, as the relaying reader stamped it.
// There is none outside a request, when the sender belongs to another process than the instance,
// or when both stamps are zero.
std::optional<Process_reader_identity> current_reader_identity(std::uint64_t instance_id)
{
    const Message_prefix* const message = s_tl_current_message;
    if (!message || process_index_of(message->sender_instance_id) != process_index_of(instance_id))
        return std::nullopt;
    if (message->reader_custody_identity == 0 && message->reader_occurrence == 0)
        return std::nullopt;
    return Process_reader_identity{message->reader_custody_identity,
                                   process_id_of(message->sender_instance_id), message->reader_occurrence};
}

// The empty entry is what allows this: a process without one must publish its process transceiver
// before any other.
Name_table_coordinator::Name_table_coordinator()
{
    // The coordinator's own process may publish any of its transceivers first.
    if (s_mproc_id != 0)
        m_publications[process_id_of(s_mproc_id)];
    // Exported last, so that calls find the entry for this process in place.
    export_coordinator_rpcs();
}

Name_table_coordinator::~Name_table_coordinator()
{
    destroy_process_groups();
    // This process publishes and looks up under the coordinator's execution guard: from here on it is
    // refused, and the calls already running end before the registry goes. The process runtime stops
    // the guard before it deletes the coordinator already; this covers any other owner.
    ensure_rpc_shutdown();
}

// Returns 0 for an unknown name, so 0 cannot serve as an instance id.
std::uint64_t Name_table_coordinator::resolve_instance(const std::string& name)
{
    auto names = s_mproc->name_map.scoped();
    const auto found = names->find(name);
    return found == names->end() ? 0 : found->second;
}

// Returns the id at once if the name is known; otherwise it defers the reply and returns 0. It
// must run inside a request, since the waiter is recorded under the current message's sender.
std::uint64_t Name_table_coordinator::wait_for_instance(const std::string& name)
{
    // Held from the lookup until the waiter is recorded. Publishing takes the same lock, so the
    // name cannot appear in between and leave the caller waiting.
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    if (const std::uint64_t id = resolve_instance(name))
        return id;
    Waited_instance_info& waited = m_instance_waiters[name];
    // Counts calls per sender: two waits by one sender are one entry with the value 2.
    ++waited.waiters[s_tl_current_message->sender_instance_id];
    // The first waiter creates the id, and later ones for the same name share it, so one
    // publication can answer them all.
    if (waited.common_function_iid == 0)
        waited.common_function_iid = make_instance_id();
    defer_rpc_reply(waited.common_function_iid);
    return 0;
}

// Without a reader identity the publication is stored with zeros, and a later departure has to
// match exactly what was stored.
std::uint64_t Name_table_coordinator::publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                                          const std::string& name)
{
    return publish_transceiver_with_reader_identity(
        type_id, instance_id, name, current_reader_identity(instance_id).value_or(Process_reader_identity{}));
}

// Returns the instance id on success and 0 on refusal. The refusals all come before the first
// change to the registry, so a refused call leaves it as it was.
std::uint64_t Name_table_coordinator::publish_transceiver_with_reader_identity(
    std::uint64_t type_id, std::uint64_t instance_id, const std::string& name,
    const Process_reader_identity& reader)
{
    const std::lock_guard<std::mutex> publication_lock(m_publication_lock);
    const std::lock_guard<std::mutex> registry_lock(m_registry_lock);
    if (name.empty())
        return 0;
    const std::uint64_t process = process_id_of(instance_id);
    // An attached process publishes only as the incarnation that was admitted.
    if (external_identity(reader)) {
        const auto admitted = m_external_processes.find(process);
        if (admitted == m_external_processes.end() || admitted->second != reader.occurrence)
            return 0;
    }
    // Knowing the process, even with an empty entry, decides what it may publish: an unknown one
    // only its process transceiver, a known one anything not yet published, up to the limit.
    const auto known = m_publications.find(process);
    const bool first = known == m_publications.end();
    if (!first) {
        if (known->second.size() >= max_publications_per_process || known->second.contains(instance_id))
            return 0;
    } else if (instance_id != process) {
        return 0;
    }
    {
        // A name entry holding 0 counts as free and is taken over; any other holder keeps the
        // name.
        auto names = s_mproc->name_map.scoped();
        const auto held = names->find(name);
        if (held != names->end() && held->second != 0)
            return 0;
        (*names)[name] = instance_id;
    }
    // Wakes those waiting for a process to become ready.
    m_publications[process].emplace(instance_id, Transceiver_publication{type_id, name, reader});
    m_publication_condition.notify_all();
    // A launch gives the process its entry before it publishes: a relaunched incarnation that took the
    // index again is told by its own process transceiver.
    if (first || instance_id == process) {
        // The departure of an earlier process at this index left its draining flag set; without
        // this reset the newcomer would be taken for one that is leaving.
        set_in_collective_shutdown(process_index_of(process), false);
        set_draining(process_index_of(process), false);
    }
    // While some process is still initializing, the first publication of a process that had no
    // entry is registered but not announced. finalize_initialization_tracking releases it when the
    // last of them is done.
    bool held = false;
    if (first) {
        const std::lock_guard<std::mutex> lock(m_initialization_lock);
        if (!m_initializing_processes.empty()) {
            m_held_publications.push_back(Pending_instance_publication{type_id, instance_id, name});
            held = true;
        }
    }
    if (!held)
        announce<sm_body_type_instance_published>(type_id, instance_id, name);

    const auto waiting = m_instance_waiters.find(name);
    if (waiting == m_instance_waiters.end())
        return instance_id;
    // Moved out before the entry is erased, as the ids are still needed below.
    const Waited_instance_info waited = std::move(waiting->second);
    m_instance_waiters.erase(waiting);
    // Each sender is listed once, however many of its calls wait. One reply is enough, because
    // complete_reply runs every handler registered under the shared id.
    std::vector<std::uint64_t> senders;
    senders.reserve(waited.waiters.size());
    for (const auto& waiter : waited.waiters)
        senders.push_back(waiter.first);
    // The request handler answers them with this call's result; the local path answers them itself.
    set_deferred_reply_waiters(waited.common_function_iid, senders);
    return instance_id;
}

// The path for transceivers of the coordinator's own process, which does not pass through the
// request handler and so has to answer the waiting callers itself. Instances of other processes
// are refused with 0.
std::uint64_t Name_table_coordinator::publish_local_transceiver(std::uint64_t type_id,
                                                                std::uint64_t instance_id,
                                                                const std::string& name)
{
    if (s_coord != this || !s_mproc || process_index_of(instance_id) != process_index_of(s_mproc_id))
        return 0;
    const Deferred_reply_scope scope;
    const std::uint64_t published =
        publish_transceiver_with_reader_identity(type_id, instance_id, name, Process_reader_identity{});
    // No common id means that nobody was waiting for this name.
    if (published == 0 || s_tl_common_function_iid == 0)
        return published;
    for (std::size_t index = 0; index < s_tl_additional_piids_size; ++index)
        complete_rpc_response(published, s_tl_additional_piids[index], s_tl_common_function_iid,
                              this->instance_id());
    return published;
}

bool Name_table_coordinator::unpublish_transceiver(std::uint64_t instance_id)
{
    return unpublish_transceiver_exact(instance_id, current_reader_identity(instance_id));
}

// A withdrawal needs an existing publication; the two child departures below also accept a process
// that never published its own transceiver.
bool Name_table_coordinator::unpublish_transceiver_exact(std::uint64_t instance_id,
                                                         const std::optional<Process_reader_identity>& reader,
                                                         const std::optional<Crash_info>& crash)
{
    return unpublish_exact(instance_id, reader, crash, Departure::withdrawal);
}

// The identity must carry a custody and name the process itself rather than one of its other
// transceivers.
bool Name_table_coordinator::depart_exited_child(const Process_reader_identity& reader,
                                                 const std::optional<Crash_info>& crash)
{
    if (reader.custody_identity == 0 || reader.process_iid != process_id_of(reader.process_iid))
        return false;
    return unpublish_exact(reader.process_iid, reader, crash, Departure::exit);
}

// Differs from an exit in the outcome: the process counts as draining, so its end is reported as
// normal and starts no recovery.
bool Name_table_coordinator::depart_released_child(const Process_reader_identity& reader)
{
    if (reader.custody_identity == 0 || reader.process_iid != process_id_of(reader.process_iid))
        return false;
    return unpublish_exact(reader.process_iid, reader, std::nullopt, Departure::released_exit);
}

namespace {

bool managed_identity(const std::optional<Process_reader_identity>& reader)
{
    return reader && reader->custody_identity != 0;
}

// The reader of the departing process; a reader of another incarnation refuses the departure.
bool take_departed_reader(std::uint64_t process, const std::optional<Process_reader_identity>& reader,
                          std::shared_ptr<Process_message_reader>& taken)
{
    // The coordinator's own process has no peer reader to retire, so its departure passes with
    // none taken.
    if (!s_mproc || process == process_id_of(s_mproc_id))
        return true;
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(s_mproc->peer_readers_mutex);
        const auto found = s_mproc->peer_readers.find(process);
        if (found != s_mproc->peer_readers.end())
            taken = found->second;
    }
    // With no reader found, or no identity to compare, there is nothing that could contradict the
    // departure.
    if (!taken || !reader || reader->process_iid == 0 || (reader->custody_identity == 0 && reader->occurrence == 0))
        return true;
    return taken->peer_instance_id() == process && taken->occurrence() == reader->occurrence &&
           taken->custody() == reader->custody_identity;
}


// What a departed peer wrote before it went — a crash report written just before its death among it — is
// read before its reader stops, for a short while at most. Not on that reader's own request thread, which
// cannot advance its ring while it waits.
void let_departed_reader_catch_up(const Process_message_reader& reader)
{
    constexpr std::uint64_t unpublished = ~std::uint64_t{0};
    if (!s_mproc || s_tl_current_request_reader == &reader || reader.state() != Process_message_reader::running)
        return;
    const std::shared_ptr<Process_message_reader::Delivery_progress>& progress = reader.delivery_progress();
    // The head is read once, before the wait, so frames written later do not prolong it.
    const std::uint64_t head = reader.published_request_head();
    if (!progress || head == unpublished)
        return;
    std::unique_lock<std::mutex> lock(s_mproc->delivery_mutex);
    // The wait ends when delivery reaches that head, when the request thread finishes or when the
    // reader leaves its running state, and after 250 ms in any case.
    s_mproc->delivery_condition.wait_for(lock, std::chrono::milliseconds(250), [&] {
        return progress->request_delivered.load() >= head || progress->request_finished.load() ||
               reader.state() != Process_message_reader::running;
    });
}
} // namespace

// Works in two passes. The first reads the stored identity under the registry lock and then, with
// that lock released, obtains the custody token, because the custody lock comes before the
// coordinator's locks. The second takes both locks and repeats the checks, since the entry may
// have changed in between. False means refused, with the registry unchanged; everything after the
// locked block happens only for a whole process.
bool Name_table_coordinator::unpublish_exact(std::uint64_t instance_id,
                                             const std::optional<Process_reader_identity>& reader,
                                             const std::optional<Crash_info>& crash, Departure departure)
{
    const bool unpublished_departure = departure != Departure::withdrawal;
    const std::uint64_t process = process_id_of(instance_id);
    const bool whole = instance_id == process;
    // A crash report counts only for a whole process, and it needs a usable identity and the same
    // process id as the departure.
    if (crash &&
        (!whole || !reader || reader->process_iid == 0 ||
         (reader->custody_identity == 0 && reader->occurrence == 0) || crash->process_iid != instance_id))
        return false;
    std::optional<Process_reader_identity> departed = reader;
    Managed_child_occurrence_token token;
    if (whole) {
        {
            const std::lock_guard<std::mutex> registry_lock(m_registry_lock);
            const auto known = m_publications.find(process);
            if (known == m_publications.end())
                return false;
            const auto own = known->second.find(process);
            if (own == known->second.end()) {
                // A child that exited before publishing has an entry but no publication of its
                // own, which only a withdrawal treats as an error.
                if (!unpublished_departure)
                    return false;
            } else {
                if (reader && *reader != own->second.reader)
                    return false;
                // From here on the stored identity decides, also when the caller gave none.
                departed = own->second.reader;
            }
        }
        // Only the exact custody occurrence the coordinator knows may leave; a newer one stays.
        if (managed_identity(departed)) {
            if (!s_mproc)
                return false;
            token = s_mproc->child_custody_occurrence_token_exact(departed->custody_identity, departed->process_iid,
                                                                  departed->occurrence);
            if (token.record.expired())
                return false;
        }
    }
    std::shared_ptr<Process_message_reader> departed_reader;
    bool was_draining = false;
    bool announced = false;
    Transceiver_publication removed;
    std::vector<Pending_instance_publication> released;
    {
        const std::lock_guard<std::mutex> publication_lock(m_publication_lock);
        const std::lock_guard<std::mutex> registry_lock(m_registry_lock);
        const auto known = m_publications.find(process);
        if (known == m_publications.end())
            return false;
        const auto publication = known->second.find(instance_id);
        if (publication == known->second.end()) {
            if (!unpublished_departure)
                return false;
        } else {
            if ((reader && *reader != publication->second.reader) ||
                (whole && departed && *departed != publication->second.reader))
                return false;
        }
        if (whole && departed && external_identity(*departed)) {
            const auto admitted = m_external_processes.find(process);
            if (admitted == m_external_processes.end() || admitted->second != departed->occurrence)
                return false;
        }
        // The last check that can refuse; the registry is changed only after it.
        if (whole && !take_departed_reader(process, departed, departed_reader))
            return false;
        if (whole) {
            // Copied before the process's own publication is removed below, so the record of the
            // departed process is complete.
            m_departed_publications[process] = known->second;
            if (managed_identity(departed))
                mark_departed_occurrence_locked(*departed);
        }
        if (publication != known->second.end()) {
            removed = std::move(publication->second);
            {
                auto names = s_mproc->name_map.scoped();
                const auto named = names->find(removed.name);
                // The name is erased only if it still leads to this instance.
                if (named != names->end() && named->second == instance_id)
                    names->erase(named);
            }
            known->second.erase(publication);
            announced = true;
        }
        if (whole) {
            // This process may have been the last one initializing, which releases the held
            // announcements. Its own are dropped, because it is already leaving.
            released = finalize_initialization_tracking(process);
            std::erase_if(released, [process](const Pending_instance_publication& held) {
                return process_id_of(held.instance_id) == process;
            });
            // Erases the process's entry, so the iterators into it must not be used after this.
            forget_process_unlocked(process);
            // A readiness wait for this occurrence ends with it.
            m_publication_condition.notify_all();
            // Read before the flag is set on the next line; afterwards every departure would look
            // like a normal exit.
            was_draining = departure == Departure::released_exit || draining(process_index_of(process));
            set_draining(process_index_of(process), true);
        }
        // For a whole process only its process transceiver is announced as gone, not each of its
        // other transceivers. The held publications follow it.
        if (announced)
            announce<sm_body_type_instance_unpublished>(removed.type_id, instance_id, removed.name);
        for (const Pending_instance_publication& held : released)
            announce<sm_body_type_instance_published>(held.type_id, held.instance_id, held.name);
    }
    // Withdrawing a single transceiver ends here; the process lives on with its reader and its
    // barriers.
    if (!whole)
        return true;
    drop_from_barriers(process, true, Barrier_scope::all_barriers);
    const bool managed = managed_identity(departed);
    if (managed && s_mproc) {
        s_mproc->note_child_initialization_complete(token);
        s_mproc->note_child_publication_retired(token);
    }
    if (departed_reader) {
        const bool external = departed && departed->custody_identity == 0 && departed->occurrence != 0;
        if (external && s_mproc)
            s_mproc->retire_external_process_reader(departed_reader);
        else {
            // The wait comes before the stop, because a stopped reader would leave the peer's last
            // requests unread. It runs without the coordinator's registry locks, which the
            // handlers of those requests may need.
            let_departed_reader_catch_up(*departed_reader);
            departed_reader->stop_nowait();
        }
    }
    note_draining_state_change();
    if (managed && s_mproc)
        s_mproc->retire_child_communication(token, departed_reader);
    // A crash report decides the reason first. Without one, a process that was draining or
    // released left normally, and any other unexpectedly, with status 0.
    process_lifecycle_event event;
    if (crash) {
        event = {crash->process_iid, crash->process_index, Process_departure_reason::crash, crash->status};
    } else {
        event = {instance_id, static_cast<std::uint32_t>(process_index_of(instance_id)),
                 was_draining ? Process_departure_reason::normal_exit : Process_departure_reason::unexpected_exit, 0};
    }
    emit_lifecycle_event(event);
    // A managed child that crashed, or vanished without draining.
    if (managed && s_mproc && (crash || !was_draining))
        recover_if_required(crash ? *crash : Crash_info{instance_id, event.process_index, 0}, token);
    return true;
}

void Name_table_coordinator::set_lifecycle_handler(std::function<void(const process_lifecycle_event&)> handler)
{
    const std::lock_guard<std::mutex> lock(m_handler_lock);
    m_lifecycle_handler = std::move(handler);
}

// The handler is copied under its lock and called without it, so it may itself install another
// handler. The protected call receives what it throws.
void Name_table_coordinator::emit_lifecycle_event(const process_lifecycle_event& event)
{
    std::function<void(const process_lifecycle_event&)> handler;
    {
        const std::lock_guard<std::mutex> lock(m_handler_lock);
        handler = m_lifecycle_handler;
    }
    if (handler)
        Exception_boundary::run_protected("lifecycle_handler", [&handler, &event] { handler(event); });
}

// Until the matching completion or departure, first publications of processes without an entry are
// held back.
void Name_table_coordinator::reserve_initialization(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_initialization_lock);
    m_initializing_processes.insert(process_instance_id);
}

void Name_table_coordinator::mark_initialization_complete(std::uint64_t process_instance_id)
{
    // The custody lock comes before the coordinator's locks, its note after them.
    Managed_process* const process = s_mproc;
    const Managed_child_occurrence_token token =
        process ? process->active_child_occurrence_token(process_instance_id) : Managed_child_occurrence_token{};
    {
        const std::lock_guard<std::mutex> publication_lock(m_publication_lock);
        const std::lock_guard<std::mutex> registry_lock(m_registry_lock);
        // The join record goes under the same locks as the announcements, so no publication can
        // come between the two.
        forget_join_unlocked(process_instance_id);
        for (const Pending_instance_publication& held : finalize_initialization_tracking(process_instance_id))
            announce<sm_body_type_instance_published>(held.type_id, held.instance_id, held.name);
    }
    if (process)
        process->note_child_initialization_complete(token);
}

// Removes the process and returns the held publications only if none is left initializing. With
// two processes pending, the first to finish gets an empty list and the second gets everything. An
// id of 0 removes nothing but still collects what is due. The caller has to announce the result,
// since the held list is emptied.
std::vector<Name_table_coordinator::Pending_instance_publication>
Name_table_coordinator::finalize_initialization_tracking(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_initialization_lock);
    if (process_instance_id != 0)
        m_initializing_processes.erase(process_instance_id);
    std::vector<Pending_instance_publication> released;
    if (m_initializing_processes.empty())
        released.swap(m_held_publications);
    return released;
}

template <typename M>
void Name_table_coordinator::announce(std::uint64_t type_id, std::uint64_t instance_id,
                                      const std::string& name)
{
    // Nothing is announced while the process object goes.
    if (!s_mproc || !s_mproc->request_ring)
        return;
    Ring_W<char>& ring = *s_mproc->request_ring;
    // The size is computed from the same arguments that are written, so that the frame has room
    // for the name.
    M* message = ring.write<M>(vb_size<M>(type_id, instance_id, name), type_id, instance_id, name);
    // The prefix is completed before done_writing makes the message visible. It goes to every
    // receiver in the coordinator's name and belongs to no call.
    message->prefix.function_instance_id = 0;
    message->prefix.sender_instance_id = this->instance_id();
    message->prefix.receiver_instance_id = wildcard_all;
    ring.done_writing();
}

// The caller must hold m_registry_lock, which is not recursive and so is not taken here. All names
// of the process go, not only that of its own transceiver.
void Name_table_coordinator::forget_process_unlocked(std::uint64_t process_instance_id)
{
    const auto of_process = [process_instance_id](std::uint64_t id) {
        return process_id_of(id) == process_instance_id;
    };
    {
        auto names = s_mproc->name_map.scoped();
        std::erase_if(*names, [&](const auto& entry) { return of_process(entry.second); });
    }
    m_publications.erase(process_instance_id);
    m_external_processes.erase(process_instance_id);
    forget_join_unlocked(process_instance_id);
    // A departed caller is never answered; a name nobody else waits for is forgotten.
    for (auto entry = m_instance_waiters.begin(); entry != m_instance_waiters.end();) {
        std::erase_if(entry->second.waiters, [&](const auto& waiter) { return of_process(waiter.first); });
        entry = entry->second.waiters.empty() ? m_instance_waiters.erase(entry) : std::next(entry);
    }
}

// Creates an empty entry, or leaves an existing one as it is. After that the process may publish
// any of its transceivers first, and its publications are not held back.
void Name_table_coordinator::know_process(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    m_publications[process_instance_id];
}

bool Name_table_coordinator::knows_process(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    return m_publications.contains(process_instance_id);
}

// Appends to what the caller already has. A process can appear more than once, as it may be in
// several of these tables. The two locks are taken one after the other, so the result is no single
// snapshot.
void Name_table_coordinator::append_registered_processes(std::vector<std::uint64_t>& candidates)
{
    {
        const std::lock_guard<std::mutex> lock(m_registry_lock);
        for (const auto& entry : m_publications)
            candidates.push_back(entry.first);
        for (const auto& entry : m_external_processes)
            candidates.push_back(entry.first);
        for (const auto& entry : m_join_branch_of_process)
            candidates.push_back(entry.first);
    }
    const std::lock_guard<std::mutex> lock(m_initialization_lock);
    candidates.insert(candidates.end(), m_initializing_processes.begin(), m_initializing_processes.end());
}

// Counts calls rather than senders: one sender waiting twice and another waiting once give 3.
std::size_t Name_table_coordinator::waiting_callers()
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    std::size_t count = 0;
    for (const auto& entry : m_instance_waiters)
        for (const auto& waiter : entry.second.waiters)
            count += waiter.second;
    return count;
}

} // namespace corvix::detail
