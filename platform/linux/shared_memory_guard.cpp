#include <qvx/platform/shared_memory_guard.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <utility>

namespace qvx::platform {
namespace {

// A slot's word: its state in the low two bits, a count of its claims above them, so that a handler that
// read a slot's range can tell whether the slot changed hands meanwhile.
constexpr std::uint64_t state_free = 0;
constexpr std::uint64_t state_busy = 1;
constexpr std::uint64_t state_live = 2;
constexpr std::uint64_t state_bits = 3;

struct Slot {
    std::atomic<std::uint64_t> word{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::uint32_t> cut{0};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// Plain static storage, zero before any code runs: the handler reads it without locks or allocation.
Slot s_slots[Shared_mapping_registration::capacity];
// Slots below it may be live.
std::atomic<std::size_t> s_top{0};

std::uintptr_t s_page_size = 4096;
struct sigaction s_earlier_records[2];
std::atomic<const struct sigaction*> s_earlier{nullptr};
std::atomic<bool> s_foreign_handler_reported{false};

// Calls `visit` with every live slot holding the address; returns whether there was one.
template <typename Visit> bool for_slots_holding(std::uintptr_t address, Visit&& visit)
{
    bool found = false;
    const std::size_t top = s_top.load(std::memory_order_acquire);
    for (std::size_t index = 0; index < top; ++index) {
        Slot& slot = s_slots[index];
        const std::uint64_t word = slot.word.load(std::memory_order_acquire);
        if ((word & state_bits) != state_live)
            continue;
        const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = slot.end.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.word.load(std::memory_order_relaxed) == word && address >= begin && address < end) {
            found = true;
            visit(slot);
        }
    }
    return found;
}

// Every mapping holding the page is marked cut before the page changes: an access that reads the zero page
// then sees the mark. The zero page replaces the file's page under every thread that uses it at this moment,
// which is what the mark tells them; a race detector reports that replacement, and only it may be suppressed.
__attribute__((noinline)) bool repair_page(std::uintptr_t address)
{
    if (!for_slots_holding(address, [](Slot& slot) { slot.cut.store(1, std::memory_order_seq_cst); }))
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

// What an earlier handler installed with SA_RESETHAND leaves once the kernel has delivered it a signal: all
// zero, that is SIG_DFL without SA_SIGINFO.
const struct sigaction s_reset_record = {};

// Runs an earlier handler under the mask the kernel would have given it: its sa_mask and, unless
// SA_NODEFER, the signal itself; the thread's mask is as before once it returns.
void call_as_delivered(const struct sigaction& earlier, int number, siginfo_t* info, void* context)
{
    sigset_t saved;
    pthread_sigmask(SIG_SETMASK, nullptr, &saved);
    sigset_t during;
    sigorset(&during, &saved, &earlier.sa_mask);
    // This handler's own delivery blocked the signal; SA_NODEFER asks for it open.
    if (!(earlier.sa_flags & SA_NODEFER))
        sigaddset(&during, number);
    else if (sigismember(&earlier.sa_mask, number) != 1)
        sigdelset(&during, number);
    pthread_sigmask(SIG_SETMASK, &during, nullptr);
    if (earlier.sa_flags & SA_SIGINFO)
        earlier.sa_sigaction(number, info, context);
    else
        earlier.sa_handler(number);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// The signal goes on as the kernel would have delivered it to the handler that was there before.
void hand_on(int number, siginfo_t* info, void* context)
{
    const struct sigaction* earlier = s_earlier.load(std::memory_order_acquire);
    // SIG_DFL and SIG_IGN are handler values whether SA_SIGINFO is set or not.
    while (earlier && earlier->sa_handler != SIG_DFL && earlier->sa_handler != SIG_IGN) {
        // One delivery takes a resetting handler, as the kernel's would; a thread that lost the race meets
        // the default.
        if ((earlier->sa_flags & SA_RESETHAND) &&
            !s_earlier.compare_exchange_strong(earlier, &s_reset_record, std::memory_order_acq_rel))
            continue;
        call_as_delivered(*earlier, number, info, context);
        return;
    }
    // A signal sent by a process can be ignored; a fault cannot.
    if (earlier && earlier->sa_handler == SIG_IGN && info->si_code <= 0)
        return;
    take_default_action(number);
}

// A code above 0 is the kernel's: a fault at si_addr, not a signal another process sent. A machine check
// is a failing memory cell, which a zero page would only hide.
bool repairable(const siginfo_t* info)
{
    return info->si_code > 0 && info->si_code != BUS_MCEERR_AR && info->si_code != BUS_MCEERR_AO;
}

void on_bus_error(int number, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    const bool repaired = repairable(info) && repair_page(reinterpret_cast<std::uintptr_t>(info->si_addr));
    errno = saved_errno;
    if (!repaired)
        hand_on(number, info, context);
    errno = saved_errno;
}

bool same_handler(const struct sigaction& first, const struct sigaction& second)
{
    return first.sa_flags == second.sa_flags && first.sa_sigaction == second.sa_sigaction;
}

void install_handler()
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
        throw std::runtime_error("Cannot install the SIGBUS handler of shared mappings.");
    if (!same_handler(displaced, s_earlier_records[0])) {
        s_earlier_records[1] = displaced;
        s_earlier.store(&s_earlier_records[1], std::memory_order_release);
    }
}

// Installs the handler once; later, reports once a handler found in its place.
void check_handler()
{
    static std::once_flag installed;
    std::call_once(installed, install_handler);
    struct sigaction current = {};
    if (sigaction(SIGBUS, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_bus_error)
        return;
    if (s_foreign_handler_reported.exchange(true))
        return;
    static constexpr char line[] = "[platform] Another SIGBUS handler was installed over the one of shared "
                                   "mappings; a mapping cut by another process may now end this process.\n";
    static_cast<void>(!write(STDERR_FILENO, line, sizeof line - 1));
}

std::uint32_t claim_slot(std::uintptr_t begin, std::uintptr_t end)
{
    for (std::uint32_t index = 0; index < Shared_mapping_registration::capacity; ++index) {
        Slot& slot = s_slots[index];
        std::uint64_t word = slot.word.load(std::memory_order_relaxed);
        if ((word & state_bits) != state_free)
            continue;
        const std::uint64_t claimed = (word & ~state_bits) + (state_bits + 1);
        if (!slot.word.compare_exchange_strong(word, claimed | state_busy, std::memory_order_acquire))
            continue;
        slot.begin.store(begin, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
        slot.cut.store(0, std::memory_order_relaxed);
        slot.word.store(claimed | state_live, std::memory_order_release);
        std::size_t top = s_top.load(std::memory_order_relaxed);
        while (top <= index && !s_top.compare_exchange_weak(top, index + 1, std::memory_order_release)) {
        }
        return index;
    }
    throw Shared_mapping_refused("Cannot register a shared mapping: this process holds " +
                                 std::to_string(Shared_mapping_registration::capacity) +
                                 " shared mappings already; the mapping is refused.");
}

} // namespace

Shared_mapping_registration::Shared_mapping_registration(const void* begin, std::size_t length)
{
    if (!begin || length == 0)
        return;
    check_handler();
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    m_slot = claim_slot(first, first + length);
}

Shared_mapping_registration::~Shared_mapping_registration()
{
    release();
}

Shared_mapping_registration::Shared_mapping_registration(Shared_mapping_registration&& other) noexcept
    : m_slot(std::exchange(other.m_slot, no_slot))
{
}

Shared_mapping_registration& Shared_mapping_registration::operator=(Shared_mapping_registration&& other) noexcept
{
    if (this != &other) {
        release();
        m_slot = std::exchange(other.m_slot, no_slot);
    }
    return *this;
}

void Shared_mapping_registration::release() noexcept
{
    if (m_slot == no_slot)
        return;
    Slot& slot = s_slots[m_slot];
    const std::uint64_t word = slot.word.load(std::memory_order_relaxed);
    slot.word.store((word & ~state_bits) | state_free, std::memory_order_release);
    m_slot = no_slot;
}

bool Shared_mapping_registration::cut() const
{
    return m_slot != no_slot && s_slots[m_slot].cut.load(std::memory_order_acquire) != 0;
}

bool Shared_memory_guard::failed() const
{
    // What the access read or wrote comes before the marks are read.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const Shared_mapping_registration* mapping : m_mappings) {
        if (mapping && mapping->cut())
            return true;
    }
    return false;
}

bool shared_memory_access_failed(const void* address)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    bool cut = false;
    for_slots_holding(reinterpret_cast<std::uintptr_t>(address),
                      [&cut](const Slot& slot) { cut = cut || slot.cut.load(std::memory_order_acquire) != 0; });
    return cut;
}

} // namespace qvx::platform

#if defined(__SANITIZE_THREAD__)
// The repair of a cut page races, by its nature, with the threads that use the page; every access checks
// the mapping's mark afterwards and trusts nothing it read there. This names the repair alone.
extern "C" const char* __tsan_default_suppressions()
{
    // The race detector's reports name the function as its debug information does: unqualified.
    return "race:^repair_page$\nrace:^qvx::platform::(anonymous namespace)::repair_page(\n";
}
#endif
