/*
 * Turns caught signals into work for an ordinary thread. The handler writes the signal number to a
 * pipe, and a detached dispatcher thread reads it and either reaps children or reports the
 * termination to the request ring and stops the peer readers. For a termination the handler waits
 * a limited time until the dispatcher moves a shared counter, and then hands the signal on to the
 * handler it displaced or to the default action. Numbers that do not get into the pipe are kept as
 * bits in a mask, which the dispatcher drains after each read. Installation starts pipe and thread
 * before it sets the first handler.
 */
#include <corvix/detail/process/signal_handling.h>

#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/spin_backoff.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/detached_spawn.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace corvix {
namespace process_lifetime_detail {
namespace {

constexpr std::size_t alt_stack_size = 65536;

// This thread's alternate signal stack. It lives in the thread's own storage, so it adds no mapping
// and ends with the thread; it is taken off before then. A thread that has one already (a
// sanitizer's, say) keeps it: whoever set it releases it.
class Thread_alternate_stack {
public:
    Thread_alternate_stack()
    {
        stack_t current = {};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;
        stack_t stack = {};
        stack.ss_sp = m_memory;
        stack.ss_size = sizeof m_memory;
        m_installed = sigaltstack(&stack, nullptr) == 0;
    }

    ~Thread_alternate_stack()
    {
        stack_t current = {};
        // Someone may have set another stack since; only this object's own memory is taken off
        // again.
        if (!m_installed || sigaltstack(nullptr, &current) != 0 || current.ss_sp != m_memory)
            return;
        stack_t disabled = {};
        disabled.ss_flags = SS_DISABLE;
        sigaltstack(&disabled, nullptr);
    }

    Thread_alternate_stack(const Thread_alternate_stack&) = delete;
    Thread_alternate_stack& operator=(const Thread_alternate_stack&) = delete;

private:
    alignas(16) char m_memory[alt_stack_size];
    bool m_installed = false;
};

void ensure_thread_alternate_stack()
{
    static thread_local Thread_alternate_stack stack;
}

// Read end, then write end; the handler reads the write end.
std::array<std::atomic<int>, 2>& signal_pipe()
{
    // -1 means no pipe yet, or that making one failed; write_to_pipe then drops the number.
    static std::array<std::atomic<int>, 2> ends{-1, -1};
    return ends;
}

std::once_flag& signal_dispatcher_once_flag()
{
    static std::once_flag flag;
    return flag;
}

Signal_slot* find_slot(int signal_number)
{
    for (Signal_slot& slot : signal_slots())
        if (slot.signal_number == signal_number)
            return &slot;
    return nullptr;
}

int slot_index(const Signal_slot* slot)
{
    // The position in the table is also the slot's bit in the pending mask: SIGABRT is bit 0,
    // SIGCHLD bit 7.
    return static_cast<int>(slot - signal_slots().data());
}

bool chains_to_function(const struct sigaction* earlier)
{
    if (!earlier)
        return false;
    // SA_SIGINFO decides which of the two handler members holds the value, so it is tested before
    // either is read.
    if (earlier->sa_flags & SA_SIGINFO)
        return earlier->sa_sigaction != nullptr;
    return earlier->sa_handler != SIG_DFL && earlier->sa_handler != SIG_IGN;
}

// A termination request that an earlier handler takes over decides nothing about this process's
// life: the handler may well let it live on, so it is neither reported nor stops a reader.
bool reported(int signal_number, const struct sigaction* earlier)
{
    if (signal_number != SIGINT && signal_number != SIGTERM)
        return true;
    return !chains_to_function(earlier);
}

void write_to_pipe(int signal_number, const Signal_slot* slot)
{
    const int fd = signal_pipe()[1].load(std::memory_order_acquire);
    if (fd < 0)
        return;
    const std::int32_t record = signal_number;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t written = ::write(fd, &record, sizeof record);
        if (written == static_cast<ssize_t>(sizeof record))
            return;
        // Only a full pipe or an interruption is worth another try; after other errors the number
        // is not put in the mask either.
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
    // Four tries failed: the bit waits for the dispatcher's next drain. Repeats of one signal
    // merge into a single bit.
    if (slot)
        pending_signal_mask().fetch_or(1u << slot_index(slot));
}

// The raised signal stays blocked until the handler returns, and then ends the process.
void end_with_default_action(int signal_number)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default must be back before raise, or the raised signal would come to our handler again.
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

void hand_on(int signal_number, siginfo_t* info, void* context, const struct sigaction* earlier)
{
    if (earlier) {
        if (earlier->sa_flags & SA_SIGINFO) {
            if (earlier->sa_sigaction) {
                earlier->sa_sigaction(signal_number, info, context);
                return;
            }
        } else if (earlier->sa_handler == SIG_IGN) {
            return;
        } else if (earlier->sa_handler != SIG_DFL) {
            earlier->sa_handler(signal_number);
            return;
        }
    }
    // By default SIGCHLD does nothing. Going on to end_with_default_action would take our handler
    // off, and later children would go unnoticed.
    if (signal_number == SIGCHLD)
        return;
    end_with_default_action(signal_number);
}

std::uint64_t monotonic_ns()
{
    timespec now = {};
    // Zero stands for a failed clock; wait_for_signal_dispatch then counts rounds instead of time.
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

void report_termination(Managed_process& process, int signal_number)
{
    using Report = Managed_process::sm_body_type_terminated_abnormally;
    Report* report = process.request_ring->write<Report>(vb_size<Report>(signal_number), signal_number);
    report->prefix.function_instance_id = 0;
    report->prefix.sender_instance_id = s_mproc_id;
    report->prefix.receiver_instance_id = wildcard_remote;
    process.request_ring->done_writing();
    {
        const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> readers(process.peer_readers_mutex);
        for (const auto& [id, reader] : process.peer_readers)
            if (reader)
                reader->stop_nowait();
        // Comes last: a handler released by this count finds the record written and the readers
        // already told to stop.
        dispatched_signal_counter().fetch_add(1, std::memory_order_acq_rel);
    }
}

bool is_ours(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == s_signal_handler;
}

bool same_handler(const struct sigaction& first, const struct sigaction& second)
{
    return first.sa_flags == second.sa_flags && first.sa_sigaction == second.sa_sigaction;
}

void publish_earlier(Signal_slot& slot, std::size_t record, const struct sigaction& earlier)
{
    // Chaining to our own handler would call it without end, so it counts as no earlier handler.
    if (is_ours(earlier)) {
        slot.earlier.store(nullptr, std::memory_order_release);
        return;
    }
    // The record is filled before its address is released, so a handler that loads the pointer
    // with acquire sees all of it.
    slot.earlier_records[record] = earlier;
    slot.earlier.store(&slot.earlier_records[record], std::memory_order_release);
}

} // namespace

std::array<Signal_slot, signal_slot_count>& signal_slots()
{
    static std::array<Signal_slot, signal_slot_count> slots{{
        {SIGABRT},
        {SIGFPE},
        {SIGILL},
        {SIGINT},
        {SIGSEGV},
        {SIGTERM},
        {SIGTRAP},
        {SIGCHLD},
    }};
    return slots;
}

std::atomic<std::uint32_t>& pending_signal_mask()
{
    static std::atomic<std::uint32_t> mask{0};
    return mask;
}

std::atomic<std::uint32_t>& dispatched_signal_counter()
{
    static std::atomic<std::uint32_t> counter{0};
    return counter;
}

void ensure_signal_dispatcher()
{
    int ends[2] = {-1, -1};
    {
        const std::lock_guard<std::mutex> lock(detail::posix_pipe_fork_mutex());
        int error = 0;
        if (!detail::make_close_on_exec_pipe(ends, &error))
            return;
    }
    // The handler's write must never block; what a full pipe refuses, the pending mask keeps.
    const int flags = detail::fcntl_retry(ends[1], F_GETFL);
    // Only the write end becomes non-blocking. The read end keeps blocking, so the dispatcher
    // sleeps while there is nothing to do.
    if (flags == -1 || detail::fcntl_retry(ends[1], F_SETFL, flags | O_NONBLOCK) == -1) {
        // close may overwrite errno, so the cause of the failure is put back afterwards.
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return;
    }
    // Both ends are stored before the thread starts, because its loop loads the read end once and
    // keeps it.
    signal_pipe()[0].store(ends[0], std::memory_order_release);
    signal_pipe()[1].store(ends[1], std::memory_order_release);
    std::thread([] {
        pthread_setname_np(pthread_self(), "signal_dispatch");
        detail::Exception_boundary::run_protected("signal_dispatch", signal_dispatch_loop);
    }).detach();
}

void signal_dispatch_loop()
{
    const int fd = signal_pipe()[0].load(std::memory_order_acquire);
    for (;;) {
        std::int32_t record = 0;
        const ssize_t got = ::read(fd, &record, sizeof record);
        if (got == static_cast<ssize_t>(sizeof record)) {
            dispatch_signal_number(record);
        } else if (got == -1 && errno == EINTR) {
        } else if (got == -1 && errno == EAGAIN) {
            sched_yield();
        } else {
            // End of file or a lasting read error: what the mask still holds is dispatched once
            // more, then the thread ends.
            drain_pending_signals();
            return;
        }
        drain_pending_signals();
    }
}

void drain_pending_signals()
{
    // Takes and clears all bits in one step; a bit set during the loop stays for the next drain.
    // Signals go out in table order, not in order of arrival: a mask of 0x88 gives SIGINT (bit 3),
    // then SIGCHLD (bit 7).
    const std::uint32_t pending = pending_signal_mask().exchange(0);
    for (std::size_t bit = 0; bit < signal_slot_count; ++bit)
        if (pending & (1u << bit))
            dispatch_signal_number(signal_slots()[bit].signal_number);
}

void dispatch_signal_number(int signal_number)
{
    // Taken before s_mproc is read and held until the work is done, so an exclusive holder of this
    // mutex keeps the dispatcher away from the process object.
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> shutdown(dispatch_shutdown_mutex_instance());
    Managed_process* const process = s_mproc;
    if (!process)
        return;
    if (signal_number == SIGCHLD)
        process->reap_finished_children();
    else if (process->request_ring)
        report_termination(*process, signal_number);
}

// Returns when the counter differs from the snapshot or after about 200 ms, whichever is first.
// Without a working clock 5000 rounds are the limit. The pause between looks doubles from 32 hints
// to 1024, which it reaches after five rounds.
void wait_for_signal_dispatch(std::uint32_t counter_snapshot)
{
    const std::uint64_t start = monotonic_ns();
    if (dispatched_signal_counter().load(std::memory_order_acquire) != counter_snapshot)
        return;
    unsigned hints = 32;
    for (unsigned round = 0;; ++round) {
        if (start != 0) {
            const std::uint64_t now = monotonic_ns();
            if (now != 0 && now - start > 199999999)
                return;
        } else if (round >= 5000) {
            return;
        }
        for (unsigned hint = 0; hint < hints; ++hint)
            detail::spin_wait_hint();
        if (hints < 1024)
            hints *= 2;
        if (dispatched_signal_counter().load(std::memory_order_acquire) != counter_snapshot)
            return;
    }
}

// Blocks these signals in the calling thread only, so the kernel delivers those sent to the
// process to a thread that leaves them open. Threads created by the caller inherit the mask. Fault
// signals stay open, since they arrive on the thread that caused them.
void leave_outside_signals_to_other_threads()
{
    sigset_t outside;
    sigemptyset(&outside);
    for (const int signal_number : {SIGCHLD, SIGINT, SIGTERM})
        sigaddset(&outside, signal_number);
    pthread_sigmask(SIG_BLOCK, &outside, nullptr);
}

} // namespace process_lifetime_detail

std::once_flag& signal_handler_once_flag()
{
    static std::once_flag flag;
    return flag;
}

void s_signal_handler(int signal_number, siginfo_t* info, void* context)
{
    using namespace process_lifetime_detail;
    const int saved_errno = errno;
    const Signal_slot* const slot = find_slot(signal_number);
    const struct sigaction* const earlier = slot ? slot->earlier.load(std::memory_order_acquire) : nullptr;
    const bool report = reported(signal_number, earlier);
    Managed_process* const process = s_mproc;
    // Waits only where the dispatcher will move the counter: it does not for SIGCHLD, nor without
    // a request ring. A nonzero critical depth rules out waiting too.
    const bool wait = report && signal_number != SIGCHLD && process && process->request_ring &&
                      g_dispatch_critical_depth.load() == 0;
    // Read before the pipe is written. Afterwards, a quick dispatcher could have moved the counter
    // already, and the wait would run to its limit.
    const std::uint32_t snapshot = wait ? dispatched_signal_counter().load(std::memory_order_acquire) : 0;
    if (report)
        write_to_pipe(signal_number, slot);
    if (wait)
        wait_for_signal_dispatch(snapshot);
    // The earlier handler sees the errno that the signal interrupted; as it may change it, the
    // value is restored once more after it.
    errno = saved_errno;
    hand_on(signal_number, info, context, earlier);
    errno = saved_errno;
}

void install_signal_handler()
{
    using namespace process_lifetime_detail;
    // Stands outside call_once because the stack belongs to a thread: each thread that calls this
    // gets one, while the handlers are set once for the process.
    ensure_thread_alternate_stack();
    std::call_once(signal_handler_once_flag(), [] {
        std::call_once(signal_dispatcher_once_flag(), ensure_signal_dispatcher);
        for (Signal_slot& slot : signal_slots()) {
            struct sigaction current = {};
            if (sigaction(slot.signal_number, nullptr, &current) != 0)
                continue;
            // An ignored SIGINT or SIGTERM can be inherited through exec; it stays ignored.
            if ((slot.signal_number == SIGINT || slot.signal_number == SIGTERM) &&
                !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
                continue;
            // Once ours is installed, the handler may read the slot on any thread.
            publish_earlier(slot, 0, current);
            struct sigaction action = {};
            action.sa_sigaction = s_signal_handler;
            sigemptyset(&action.sa_mask);
            // SA_ONSTACK lets the handler run even when a thread with an alternate stack has
            // overflowed its normal one.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
            if (slot.signal_number == SIGCHLD)
                action.sa_flags |= SA_NOCLDSTOP;
            // The handler may have changed between the query and this call. The one really
            // displaced then goes into record 1, as a running handler may still be reading record
            // 0.
            struct sigaction displaced = {};
            if (sigaction(slot.signal_number, &action, &displaced) != 0)
                slot.earlier.store(nullptr, std::memory_order_release);
            else if (!same_handler(displaced, current))
                publish_earlier(slot, 1, displaced);
        }
    });
}

} // namespace corvix
