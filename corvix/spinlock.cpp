#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/spin_backoff.h>
#include <corvix/detail/ipc/spinlock.h>

#include <qvx/platform/process_info.h>
#include <qvx/platform/shared_memory_guard.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace corvix {
namespace {

using Word = std::atomic_ref<std::uint64_t>;

constexpr std::uint64_t spin_phase_ns = 199999;
constexpr std::uint64_t check_interval_ns = 5000000;
using detail::longest_counted_sleep_ns;
using detail::stall_effort_ns;

bool try_claim(spinlock& lock, std::uint64_t me)
{
    Word owner(lock.owner);
    std::uint64_t expected = 0;
    if (owner.load(std::memory_order_relaxed) != 0 ||
        !owner.compare_exchange_strong(expected, me, std::memory_order_acquire, std::memory_order_relaxed)) {
        return false;
    }
    Word(lock.release_counter).fetch_add(1);
    return true;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

bool thread_cpu_ns(std::uint64_t* nanoseconds)
{
    timespec cpu{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0)
        return false;
    *nanoseconds =
        static_cast<std::uint64_t>(cpu.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(cpu.tv_nsec);
    return true;
}

} // namespace

namespace detail {

// The waiter's own effort: its CPU time plus the time it slept.
bool waiter_effort(std::uint64_t slept, std::uint64_t* effort)
{
    std::uint64_t cpu_ns = 0;
    if (!thread_cpu_ns(&cpu_ns) || cpu_ns > std::numeric_limits<std::uint64_t>::max() - slept)
        return false;
    *effort = cpu_ns + slept;
    return true;
}

// One 100-microsecond sleep; returns the part of it the thread spent asleep. Its time on the processor is
// counted as CPU time already, and its time waiting for one is no effort of the waiter's: on a busy machine
// a holder of its own process waits for a processor just as long, and must not pass for a stuck one.
std::uint64_t sleep_off_processor(const Precision_sleeper& sleeper, const qvx::platform::Thread_run_delay& delay,
                                  std::uint64_t now, std::uint64_t* woke)
{
    std::uint64_t cpu_before = 0;
    const bool measured = thread_cpu_ns(&cpu_before);
    std::uint64_t delay_before = 0;
    const bool delay_known = delay.read(&delay_before);
    sleeper.sleep_for(100e-6);
    *woke = qvx::platform::monotonic_ns();
    std::uint64_t cpu_after = 0;
    std::uint64_t delay_after = 0;
    std::uint64_t wall = *woke > now ? *woke - now : 0;
    if (delay_known && delay.read(&delay_after) && delay_after >= delay_before)
        wall = wall > delay_after - delay_before ? wall - (delay_after - delay_before) : 0;
    if (!measured || !thread_cpu_ns(&cpu_after) || cpu_after < cpu_before)
        return wall;
    const std::uint64_t on_processor = cpu_after - cpu_before;
    return wall > on_processor ? wall - on_processor : 0;
}

} // namespace detail

namespace {

using detail::sleep_off_processor;
using detail::waiter_effort;

// Watches a holder that neither releases nor changes while the waiter keeps
// trying: after 2 s of waiter effort a live foreign holder is reported once,
// and a hold of the waiter's own process ends the process.
class Stall_watch {
public:
    Stall_watch(spinlock& lock, std::uint64_t me, const spinlock_site& site)
        : m_lock(lock), m_me(me), m_site(site)
    {
    }

    void check(std::uint64_t slept)
    {
        std::uint64_t effort = 0;
        const bool measured = waiter_effort(slept, &effort);
        if (!m_tracking) {
            const std::uint64_t counter = Word(m_lock.release_counter).load(std::memory_order_acquire);
            const std::uint64_t owner = Word(m_lock.owner).load();
            // An even counter under an owner is a damaged word, yet still waited for: report it too.
            if (measured && owner != 0) {
                m_tracking = true;
                m_owner = owner;
                m_counter = counter;
                m_baseline = m_last_effort = effort;
            }
            return;
        }
        if (!measured) {
            m_tracking = false;
            return;
        }
        const std::uint64_t owner = Word(m_lock.owner).load();
        const std::uint64_t counter = Word(m_lock.release_counter).load(std::memory_order_acquire);
        if (effort < m_last_effort || counter != m_counter || owner != m_owner) {
            m_tracking = false;
            return;
        }
        m_last_effort = effort;
        if (effort - m_baseline < stall_effort_ns)
            return;
        m_tracking = false;
        if (detail::s_debug_pause_active.load())
            return;
        if (Word(m_lock.owner).load() != m_owner ||
            Word(m_lock.release_counter).load(std::memory_order_acquire) != m_counter) {
            return;
        }
        const std::uint32_t pid = detail::instance_pid(m_owner);
        if (m_owner == m_me)
            m_lock.report_live_owner_stall(pid, effort - m_baseline, m_site);
        if (!m_warned) {
            m_warned = true;
            Spinlock_diagnostic()
                .text("[corvix][spinlock] Owner PID ")
                .number(pid)
                .text(" incarnation cannot be confirmed after sustained waiter effort; continuing to wait "
                      "without "
                      "taking over the shared spinlock.")
                .print(m_site);
        }
    }

private:
    spinlock& m_lock;
    std::uint64_t m_me;
    const spinlock_site& m_site;
    bool m_tracking = false;
    bool m_warned = false;
    std::uint64_t m_owner = 0;
    std::uint64_t m_counter = 0;
    std::uint64_t m_baseline = 0;
    std::uint64_t m_last_effort = 0;
};

} // namespace

bool spinlock::lock(const spinlock_site& site)
{
    const std::uint64_t me = detail::current_process_instance();
    // Uncontended, the lock costs no clock read.
    if (try_claim(*this, me))
        return true;
    const std::uint64_t start = qvx::platform::monotonic_ns();
    std::uint64_t next_check = start;
    std::uint64_t slept = 0;
    std::uint32_t spins = 0;
    const Precision_sleeper sleeper;
    // Opened at the first sleep: a lock taken within its spin phase costs no file.
    std::optional<qvx::platform::Thread_run_delay> delay;
    Stall_watch stall(*this, me, site);
    for (;;) {
        if (try_claim(*this, me))
            return true;
        if (qvx::platform::shared_memory_access_failed(this))
            return false;
        std::uint64_t now = qvx::platform::monotonic_ns();
        if (now - start <= spin_phase_ns) {
            detail::spin_wait_hint();
            if (++spins % 1024 == 0)
                sched_yield();
        } else {
            std::uint64_t woke = 0;
            if (!delay)
                delay.emplace();
            slept = saturating_add(
                slept, std::min(sleep_off_processor(sleeper, *delay, now, &woke), longest_counted_sleep_ns));
            now = woke;
        }
        if (now < next_check)
            continue;
        if (try_take_over_exited_owner(me, site))
            return true;
        next_check = now + check_interval_ns;
        stall.check(slept);
    }
}

bool spinlock::try_take_over_exited_owner(std::uint64_t me, const spinlock_site& site)
{
    Word owner_word(owner);
    std::uint64_t seen = owner_word.load(std::memory_order_acquire);
    if (seen == 0 || seen == me || !detail::process_instance_has_exited(seen, me))
        return false;
    Spinlock_diagnostic()
        .text("[corvix][spinlock] Exited owner PID ")
        .number(detail::instance_pid(seen))
        .text("; attempting shared-lock recovery.")
        .print(site);
    Word counter(release_counter);
    counter.fetch_add(2);
    if (!owner_word.compare_exchange_strong(seen, me))
        return false;
    // Held again: the counter moves on to the next odd value.
    std::uint64_t value = counter.load();
    while (!counter.compare_exchange_weak(value, value + (value & 1) + 1)) {
    }
    return true;
}

void spinlock::report_live_owner_stall(std::uint32_t pid, std::uint64_t effort_ns, const spinlock_site& site)
{
    Spinlock_diagnostic()
        .text("[corvix][spinlock] Shared spinlock stuck after waiter effort ns ")
        .number(effort_ns)
        .text("; owner PID ")
        .number(pid)
        .text(" is still alive. Aborting to avoid corruption.")
        .print(site);
    detail::native_debug_aware_abort();
}

spinlock::locker::locker(spinlock& lock, const spinlock_site& site)
    : m_lock(lock), m_pid(detail::current_process_id())
{
    m_held = m_lock.lock(site);
}

spinlock::locker::~locker()
{
    if (!m_held || detail::current_process_id() != m_pid)
        return;
    Word(m_lock.release_counter).fetch_add(1);
    Word(m_lock.owner).store(0);
}

} // namespace corvix
