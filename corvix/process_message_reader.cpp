/*
 * Reads one peer's request ring and reply ring on two detached threads and brings those threads to
 * a stop. The constructor opens both rings, marks both reading sessions as open and only then lets
 * the threads run. Reader and threads share one reference-counted Shared block, so a thread may
 * outlast the reader object that started it. With no thread to join, the session flags and the
 * second condition take that place: stop_nowait asks for the end, end_reading_session reports it
 * and stop_and_wait waits for it. A failing thread has the whole peer retired once, through
 * retire_after_failure.
 */
#include <corvix/detail/coordinator.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/reader_shared.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvix {

thread_local bool tl_is_req_thread = false;
thread_local Process_message_reader* s_tl_current_request_reader = nullptr;
thread_local const Message_prefix* s_tl_current_message = nullptr;
thread_local std::function<void()> tl_post_handler_function;
// Above zero while put-off work runs on this thread; stop_nowait then stops the reply ring
// directly instead of queueing more work.
thread_local int tl_post_handler_depth = 0;

namespace {

constexpr const char* stop_deadline_missed = "Corvix message reader could not stop before the deadline.\n";

// Now plus the seconds, a negative count as none.
std::chrono::steady_clock::time_point deadline_after(double seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(std::max(seconds, 0.0)));
}

} // namespace

namespace detail {

void run_post_handler()
{
    if (!tl_post_handler_function)
        return;
    // Moved to a local first, so work that queues new work fills the empty slot instead of
    // replacing the function being run. The new work waits for the next call.
    const std::function<void()> function = std::move(tl_post_handler_function);
    // A moved-from std::function holds an unspecified value, so it is emptied by hand for the test
    // above.
    tl_post_handler_function = nullptr;
    ++tl_post_handler_depth;
    try {
        function();
    } catch (...) {
        tl_post_handler_depth = std::max(tl_post_handler_depth - 1, 0);
        throw;
    }
    tl_post_handler_depth = std::max(tl_post_handler_depth - 1, 0);
}

} // namespace detail

bool Process_message_reader::Shared::own_rings() const
{
    return peer == s_mproc_id;
}

void Process_message_reader::Shared::begin_reading_session(Message_ring_R& ring, std::atomic<bool>& flag)
{
    ring.start_session();
    Managed_process& process = *s_mproc;
    {
        const std::lock_guard<std::mutex> lock(process.reading_sessions_mutex);
        ++process.open_reading_sessions;
    }
    try {
        const std::lock_guard<std::mutex> lock(first_mutex);
        flag = true;
        first_condition.notify_all();
    } catch (...) {
        {
            const std::lock_guard<std::mutex> lock(process.reading_sessions_mutex);
            --process.open_reading_sessions;
        }
        process.reading_sessions_condition.notify_all();
        ring.done_reading();
        throw;
    }
}

void Process_message_reader::Shared::end_reading_session(Message_ring_R& ring, std::atomic<bool>& flag)
{
    ring.end_session();
    // Set when the reader was destroyed on its own request thread during teardown; the process
    // object must not be touched then.
    if (!runtime_gone) {
        Managed_process& process = *s_mproc;
        {
            const std::lock_guard<std::mutex> lock(process.reading_sessions_mutex);
            --process.open_reading_sessions;
        }
        process.reading_sessions_condition.notify_all();
        // The coordinator's drain wait counts the reading sessions.
        if (Coordinator* const coordinator = s_coord)
            coordinator->note_draining_state_change();
    }
    // The flag falls last: stop_and_wait may return as soon as both flags are down, and by then
    // the process count has been lowered. It changes under second_mutex, so a waiter cannot miss
    // it between its test and its sleep.
    const std::lock_guard<std::mutex> lock(second_mutex);
    flag = false;
    first_condition.notify_all();
    // A retirement worker, the destructor and a handler leaving to its own thread may all wait here.
    second_condition.notify_all();
}

void Process_message_reader::Shared::publish_progress(Message_ring_R& ring,
                                                      std::atomic<std::uint64_t>& delivered)
{
    const std::uint64_t sequence = ring.delivered_sequence();
    // The exchange stores and compares in one step: with 40 stored, reading 40 again ends here,
    // while 41 goes on to wake the waiters.
    if (delivered.exchange(sequence) == sequence || runtime_gone)
        return;
    Managed_process& process = *s_mproc;
    const std::lock_guard<std::mutex> lock(process.delivery_mutex);
    process.delivery_condition.notify_all();
}

void Process_message_reader::Shared::cancel_calls()
{
    Managed_process& process = *s_mproc;
    if (!s_coord && peer == process_id_of(s_coord_id)) {
        // Without the coordinator nothing reaches any peer any more.
        process.transport_stopped = true;
        process.unblock_rpc(0);
    } else {
        process.unblock_rpc(peer);
    }
}

void Process_message_reader::Shared::retire_after_failure(const char* ring_kind, const char* what) noexcept
{
    try {
        Log_stream(log_level::error) << "Corvix message reader of peer " << peer << " failed on its "
                                     << ring_kind << " ring: " << what << "; the peer's reader is retired.\n";
        // Both threads may fail on one cut; the peer is retired once.
        if (!failed.exchange(true)) {
            // A shared pointer, so the reader stays alive between the release of the map lock and
            // its retirement.
            std::shared_ptr<Process_message_reader> entry;
            Managed_process& process = *s_mproc;
            {
                ++g_dispatch_critical_depth;
                const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
                const auto found = process.peer_readers.find(peer);
                // The map may hold another reader under the same peer id by now; only the entry
                // that owns this block is retired.
                if (found != process.peer_readers.end() && found->second && found->second->m_shared.get() == this)
                    entry = found->second;
                --g_dispatch_critical_depth;
            }
            if (entry)
                process.retire_failed_process_reader(entry);
            else
                owner->stop_nowait();
        }
        // stop_nowait may have put off stopping the reply ring on this very thread; that work is
        // run here.
        detail::run_post_handler();
    } catch (...) {
        log_raw(log_level::error, "Corvix message reader could not retire its failed peer.\n");
    }
}

Process_message_reader::Process_message_reader(std::uint64_t peer_instance_id,
                                               std::shared_ptr<Delivery_progress> progress,
                                               std::uint32_t occurrence, std::uint64_t custody)
    : m_shared(std::make_shared<Shared>())
{
    Shared& shared = *m_shared;
    shared.owner = this;
    shared.peer = peer_instance_id;
    shared.occurrence = occurrence;
    shared.custody = custody;
    shared.progress = progress ? std::move(progress) : std::make_shared<Delivery_progress>();
    Managed_process& process = *s_mproc;
    shared.requests = std::make_shared<Message_ring_R>(process.swarm_directory, "req", peer_instance_id,
                                                       occurrence, custody);
    shared.replies = std::make_shared<Message_ring_R>(process.swarm_directory, "rep", peer_instance_id,
                                                      occurrence, custody);
    if (!s_coord && peer_instance_id == process_id_of(s_coord_id))
        shared.requests->set_eviction_observer([] {
            if (s_mproc)
                s_mproc->instance_name_cache.clear();
        });
    // Holds both threads back until both exist: 0 means wait, 1 run, 2 leave without reading.
    auto gate = std::make_shared<std::atomic<std::uint32_t>>(0);
    shared.begin_reading_session(*shared.requests, shared.request_session);
    try {
        shared.begin_reading_session(*shared.replies, shared.reply_session);
    } catch (...) {
        shared.end_reading_session(*shared.requests, shared.request_session);
        throw;
    }
    const auto body = [gate](std::shared_ptr<Shared> reader, void (Shared::*function)()) {
        return [gate, reader = std::move(reader), function] {
            gate->wait(0);
            if (gate->load() == 1)
                ((*reader).*function)();
        };
    };
    std::thread request_thread;
    std::thread reply_thread;
    try {
        request_thread = std::thread(body(m_shared, &Shared::request_reader_function));
        reply_thread = std::thread(body(m_shared, &Shared::reply_reader_function));
    } catch (...) {
        // If the second thread cannot start, the first still waits at 0. The 2 lets it leave
        // without touching a ring, so it can be joined before the sessions are ended.
        gate->store(2);
        gate->notify_all();
        if (request_thread.joinable())
            request_thread.join();
        shared.end_reading_session(*shared.replies, shared.reply_session);
        shared.end_reading_session(*shared.requests, shared.request_session);
        throw;
    }
    // Both session flags are already up, so a stop that comes before either thread has read
    // anything still waits for both.
    request_thread.detach();
    reply_thread.detach();
    gate->store(1);
    gate->notify_all();
}

Process_message_reader::~Process_message_reader()
{
    // A full wait on the reader's own request thread would wait for itself, as that thread cannot
    // end its session before this destructor returns.
    if (s_tl_current_request_reader == this)
        leave_to_own_request_thread();
    else if (!stop_and_wait(stop_limit_seconds))
        std::exit(1);
    m_shared->owner = nullptr;
}

void Process_message_reader::leave_to_own_request_thread()
{
    Shared& shared = *m_shared;
    stop_nowait();
    // The calls a handler here waited for are cancelled: the reply thread need not wait for it to return.
    shared.replies->request_stop();
    {
        std::unique_lock<std::mutex> lock(shared.second_mutex);
        // Only the reply session is awaited; the request thread keeps its share of the block and
        // ends its own session later.
        if (!shared.second_condition.wait_until(lock, deadline_after(stop_limit_seconds),
                                                [&shared] { return !shared.reply_session; })) {
            log_raw(log_level::warning, stop_deadline_missed);
            std::exit(1);
        }
    }
    // Only a teardown of the runtime, which has begun once its lifetime lets go of it, leaves the thread
    // without one.
    Managed_process* const process = s_mproc;
    // Read under the lifetime's mutex. When the result is true, end_reading_session and
    // publish_progress leave the process object alone.
    if (process) {
        const std::lock_guard<std::mutex> lock(process->lifetime->mutex);
        shared.runtime_gone = process->lifetime->process == nullptr;
    } else {
        shared.runtime_gone = true;
    }
    s_tl_current_request_reader = nullptr;
}

std::uint64_t Process_message_reader::published_request_head() const
{
    // A ring without a published head gives the greatest 64-bit value, not 0.
    return m_shared->requests->published_head().value_or(~std::uint64_t{0});
}

std::uint64_t Process_message_reader::published_reply_head() const
{
    return m_shared->replies->published_head().value_or(~std::uint64_t{0});
}

void Process_message_reader::stop_nowait()
{
    Shared& shared = *m_shared;
    {
        const std::lock_guard<std::mutex> lock(shared.first_mutex);
        shared.state = stopping;
    }
    shared.first_condition.notify_all();
    // Raised before the wake-up below, so a thread waiting for deliveries finds them set when it
    // tests again.
    shared.progress->request_finished = true;
    shared.progress->reply_finished = true;
    if (Managed_process* process = s_mproc) {
        const std::lock_guard<std::mutex> lock(process->delivery_mutex);
        process->delivery_condition.notify_all();
    }
    shared.requests->request_stop();
    std::call_once(shared.unblock_once, [&shared] { shared.cancel_calls(); });
    if (tl_is_req_thread && tl_post_handler_depth <= 0) {
        // The handler running on this thread may still wait for replies that this reader's reply thread
        // brings.
        std::function<void()> pending = std::move(tl_post_handler_function);
        // Earlier put-off work runs first. The ring is captured by shared pointer, as the reader
        // may be gone when this runs.
        tl_post_handler_function = [pending = std::move(pending), replies = shared.replies] {
            if (pending)
                pending();
            replies->request_stop();
        };
    } else {
        shared.replies->request_stop();
    }
}

// True once both sessions have ended, false when the deadline passed first. stop_nowait takes
// first_mutex and delivery_mutex under second_mutex, so code holding either of those must not go
// on to take second_mutex.
bool Process_message_reader::stop_and_wait(double seconds)
{
    Shared& shared = *m_shared;
    std::unique_lock<std::mutex> lock(shared.second_mutex);
    stop_nowait();
    // One deadline serves all three waits: with 5 seconds, a first wait that uses them up leaves
    // the later two only a test of the flags.
    const auto deadline = deadline_after(seconds);
    const auto ended = [&shared] { return !shared.request_session && !shared.reply_session; };
    if (shared.second_condition.wait_until(lock, deadline, ended))
        return true;
    std::call_once(shared.unblock_once, [&shared] { shared.cancel_calls(); });
    if (shared.second_condition.wait_until(lock, deadline, ended))
        return true;
    // Stops the reply ring even if stop_nowait put that off until after a handler.
    shared.requests->request_stop();
    shared.replies->request_stop();
    if (shared.second_condition.wait_until(lock, deadline, ended))
        return true;
    log_raw(log_level::warning, stop_deadline_missed);
    return false;
}

void Process_message_reader::set_paused()
{
    std::uint32_t expected = running;
    // Only running turns into paused; a late pause must not overwrite stopping.
    m_shared->state.compare_exchange_strong(expected, paused);
}

std::uint64_t Process_message_reader::peer_instance_id() const
{
    return m_shared->peer;
}

std::uint32_t Process_message_reader::occurrence() const
{
    return m_shared->occurrence;
}

std::uint64_t Process_message_reader::custody() const
{
    return m_shared->custody;
}

Process_message_reader::State Process_message_reader::state() const
{
    return static_cast<State>(m_shared->state.load());
}

const std::shared_ptr<Process_message_reader::Delivery_progress>&
Process_message_reader::delivery_progress() const
{
    return m_shared->progress;
}

} // namespace corvix
