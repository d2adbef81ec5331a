#include <qvx/platform/shared_memory_guard.h>

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>

namespace qvx::platform {
namespace {

constexpr std::size_t thread_capacity = 32;

// One guarded range, shared by the guards of this thread that hold the same range: nested sections of one
// mapping cost a count, not an entry. The handler reads it on the registering thread, between any two of
// its instructions: a range is filled before it is marked in use, and unmarked before it is reused.
struct Entry {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::uint32_t guards;
    volatile std::sig_atomic_t failed;
    volatile std::sig_atomic_t in_use;
};

// Entries below `top` may be in use.
struct Thread_table {
    Entry entries[thread_capacity];
    volatile std::size_t top;
};

// Plain zero-initialised data in the static TLS block: the handler reads it without a call that could
// allocate the block, as a lazily made one would.
thread_local Thread_table t_table __attribute__((tls_model("initial-exec")));

std::uintptr_t s_page_size = 4096;
struct sigaction s_earlier_records[2];
std::atomic<const struct sigaction*> s_earlier{nullptr};

// Maps a zero page over the faulting page when a guard of this thread holds the address.
bool repair(std::uintptr_t address)
{
    bool guarded = false;
    for (std::size_t index = 0; index < t_table.top; ++index) {
        Entry& entry = t_table.entries[index];
        if (entry.in_use && address >= entry.begin && address < entry.end) {
            entry.failed = 1;
            guarded = true;
        }
    }
    if (!guarded)
        return false;
    void* const page = reinterpret_cast<void*>(address & ~(s_page_size - 1));
    return mmap(page, s_page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
           MAP_FAILED;
}

void take_default_action(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    // Blocked until the handler returns; a fault would be raised again by its instruction anyway.
    raise(number);
}

void hand_on(int number, siginfo_t* info, void* context)
{
    const struct sigaction* const earlier = s_earlier.load(std::memory_order_acquire);
    if (earlier) {
        if (earlier->sa_flags & SA_SIGINFO) {
            if (earlier->sa_sigaction) {
                earlier->sa_sigaction(number, info, context);
                return;
            }
        } else if (earlier->sa_handler == SIG_IGN) {
            // A signal sent by a process can be ignored; a fault cannot.
            if (info->si_code <= 0)
                return;
        } else if (earlier->sa_handler != SIG_DFL) {
            earlier->sa_handler(number);
            return;
        }
    }
    take_default_action(number);
}

void on_bus_error(int number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    // A code above 0 is the kernel's: a fault at si_addr, not a signal another process sent.
    const bool repaired = info->si_code > 0 && repair(reinterpret_cast<std::uintptr_t>(info->si_addr));
    errno = saved_errno;
    if (!repaired)
        hand_on(number, info, context);
    errno = saved_errno;
}

bool same_handler(const struct sigaction& first, const struct sigaction& second)
{
    return first.sa_flags == second.sa_flags && first.sa_sigaction == second.sa_sigaction;
}

bool install_handler()
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        s_page_size = static_cast<std::uintptr_t>(page);
    // The earlier handler is published before ours can run, then corrected if another one came in between.
    if (sigaction(SIGBUS, nullptr, &s_earlier_records[0]) == 0)
        s_earlier.store(&s_earlier_records[0], std::memory_order_release);
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    struct sigaction displaced = {};
    if (sigaction(SIGBUS, &action, &displaced) != 0)
        throw std::runtime_error("Cannot install the SIGBUS handler of shared memory guards.");
    if (!same_handler(displaced, s_earlier_records[0])) {
        s_earlier_records[1] = displaced;
        s_earlier.store(&s_earlier_records[1], std::memory_order_release);
    }
    return true;
}

void ensure_handler()
{
    static const bool installed = install_handler();
    static_cast<void>(installed);
}

} // namespace

Shared_memory_guard::Shared_memory_guard(const void* begin, std::size_t length)
    : Shared_memory_guard({Shared_range{begin, length}})
{
}

Shared_memory_guard::Shared_memory_guard(std::initializer_list<Shared_range> ranges)
    : Shared_memory_guard(ranges.begin(), ranges.size())
{
}

Shared_memory_guard::Shared_memory_guard(const Shared_range* ranges, std::size_t count)
{
    if (count > max_ranges)
        throw std::length_error("A shared memory guard holds at most three ranges.");
    ensure_handler();
    Thread_table& table = t_table;
    m_table = &table;
    for (const Shared_range* range = ranges; range != ranges + count; ++range) {
        if (!range->begin || range->length == 0)
            continue;
        const auto begin = reinterpret_cast<std::uintptr_t>(range->begin);
        const std::uintptr_t end = begin + range->length;
        std::size_t found = table.top;
        std::size_t free = table.top;
        for (std::size_t index = 0; index < table.top && found == table.top; ++index) {
            const Entry& entry = table.entries[index];
            if (!entry.in_use)
                free = std::min(free, index);
            else if (entry.begin == begin && entry.end == end)
                found = index;
        }
        if (found < table.top) {
            ++table.entries[found].guards;
            m_entries[m_count++] = static_cast<std::uint8_t>(found);
            continue;
        }
        if (free == thread_capacity) {
            release();
            throw std::length_error("A thread holds shared memory guards of 32 ranges at most.");
        }
        Entry& entry = table.entries[free];
        entry.begin = begin;
        entry.end = end;
        entry.guards = 1;
        entry.failed = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        entry.in_use = 1;
        if (free == table.top)
            table.top = free + 1;
        m_entries[m_count++] = static_cast<std::uint8_t>(free);
    }
    // The guarded accesses come after the ranges are in place.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

Shared_memory_guard::~Shared_memory_guard()
{
    release();
}

void Shared_memory_guard::release()
{
    // Another thread's table is that thread's alone: it may be running a guard of its own or have ended.
    // The ranges stay with it until the thread ends.
    if (m_table != &t_table) {
        m_count = 0;
        return;
    }
    // ... and before they are taken away.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    auto& table = *static_cast<Thread_table*>(m_table);
    for (std::uint8_t index = 0; index < m_count; ++index) {
        Entry& entry = table.entries[m_entries[index]];
        if (--entry.guards == 0)
            entry.in_use = 0;
    }
    m_count = 0;
    while (table.top > 0 && !table.entries[table.top - 1].in_use)
        table.top = table.top - 1;
}

bool Shared_memory_guard::failed() const
{
    if (m_table != &t_table)
        return false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const auto& table = *static_cast<const Thread_table*>(m_table);
    for (std::uint8_t index = 0; index < m_count; ++index) {
        if (table.entries[m_entries[index]].failed)
            return true;
    }
    return false;
}

bool shared_memory_access_failed(const void* address)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (std::size_t index = 0; index < t_table.top; ++index) {
        const Entry& entry = t_table.entries[index];
        if (entry.in_use && entry.failed && at >= entry.begin && at < entry.end)
            return true;
    }
    return false;
}

} // namespace qvx::platform
