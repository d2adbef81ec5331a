/*
 * Holds a ring's writer back until the guard count of one target octile is zero, and evicts or
 * repairs what keeps it up. run() compares two views of the same guards: the state words of the
 * reader slots and the count bytes packed in octile_guards. Slots that claim the target lead to
 * eviction passes with sleeps between them; a count that no slot claims leads to scavenging and a
 * repair of the byte. An eviction takes two steps under the control spinlock: a request bit that
 * stops new copies, then an atomic change of the state word.
 */
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_octile_wait.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <qvx/platform/process_info.h>
#include <qvx/platform/shared_memory_guard.h>

#include <sched.h>

#include <algorithm>

namespace corvix::detail {
namespace {

constexpr std::uint64_t eviction_period_ns = 5000000;
// For these 2 s the whole guard word must stay the same before a count is cleared by force.
constexpr std::uint64_t stale_count_patience_ns = 2000000000;
constexpr std::uint32_t undecided_probe_limit = 3;

// An evicted slot does not pass, even with its guard bit set, so evict() cannot release one guard
// twice.
bool active_guard_holder(std::uint32_t state)
{
    return slot_state::status(state) == slot_state::status_active && (state & slot_state::guard_bit) != 0;
}

// A guard changes hands only towards an octile: any other transition byte than
// "none" is damage, which must not hold the writer back as a live change would.
bool changing_hands(std::uint32_t state)
{
    return slot_state::transition(state) < 8;
}

} // namespace

Octile_wait::Octile_wait(Ring_control& control, std::uint64_t ring_size, std::uint64_t local_head,
                         std::uint32_t target)
    : m_control(control), m_ring_size(ring_size), m_local_head(local_head), m_target(target)
{
}

// A request bit left behind would keep try_begin_copy() answering not_ready, so the bits are
// withdrawn when the wait ends.
Octile_wait::~Octile_wait()
{
    if (!m_requests_set)
        return;
    spinlock::locker lock(m_control.control_spinlock);
    for (int slot = 0; slot < Ring_control::slot_count; ++slot)
        m_control.clear_state_bits(slot, slot_state::request_bit);
}

void Octile_wait::run()
{
    bool period_running = false;
    std::uint64_t period_start = 0;
    bool evicted_once = false;
    for (;;) {
        // Counts on the zero pages of a cut control file change no more.
        if (qvx::platform::shared_memory_access_failed(&m_control))
            throw corrupted_ring_exception("Corvix ring file was cut short.");
        if (m_control.count_guards_for_octile(static_cast<std::uint8_t>(m_target)) > 0) {
            const std::uint64_t now = qvx::platform::monotonic_ns();
            if (!period_running) {
                period_running = true;
                period_start = now;
            } else if (now - period_start >= eviction_period_ns) {
                // Measured before the pass, because watch_for_stall() compares this effort with
                // that of earlier passes.
                m_effort_known = waiter_effort(m_slept, &m_effort);
                eviction_pass();
                evicted_once = true;
                period_start = qvx::platform::monotonic_ns();
            }
            // Once an eviction pass has run, the wait is a long one: it sleeps
            // instead of spinning a processor until the blocking reader moves.
            if (evicted_once)
                sleep();
        } else if (octile_byte(shared(m_control.octile_guards).load(std::memory_order_acquire), m_target) != 0) {
            // A count without a claiming slot may come from a dead reader or from a change halfway
            // done. A later claim starts a fresh 5 ms period.
            period_running = false;
            scavenge();
            if (clear_unclaimed_count())
                return;
        }
        // Also the way out after an eviction, and after a forced clear, for which
        // clear_unclaimed_count() returns false.
        if (octile_byte(shared(m_control.octile_guards).load(std::memory_order_acquire), m_target) == 0)
            return;
    }
}

// Reports a slot's reset error once and stays silent while the same error returns. A pass without
// an error for the slot forgets it, so a relapse is reported again.
void Octile_wait::scavenge()
{
    Wakeup_errors errors;
    m_control.scavenge_orphans(errors);
    bool failed[Ring_control::slot_count] = {};
    for (std::uint32_t index = 0; index < errors.count; ++index) {
        const Wakeup_errors::Entry& entry = errors.entries[index];
        failed[entry.slot] = true;
        if (m_reset_errors[entry.slot] != entry.error()) {
            report_wakeup_backend_error(entry.error(), "writer scavenging retained reset debt", entry.slot);
            m_reset_errors[entry.slot] = entry.error();
        }
    }
    for (int slot = 0; slot < Ring_control::slot_count; ++slot) {
        if (!failed[slot])
            m_reset_errors[slot].clear();
    }
}

// Zeroes the target's count byte if no slot claims it. For target 2 the mask is 0xff shifted by
// 16, or 0xff0000; the other seven counts in the word must survive, so the exchange fails if any
// of them moved since the load.
bool Octile_wait::clear_unclaimed_count()
{
    const std::uint64_t mask = std::uint64_t{0xff} << (8 * m_target);
    std::atomic_ref<std::uint64_t> guards(m_control.octile_guards);
    const auto unclaimed = [this] {
        return m_control.count_guards_for_octile(static_cast<std::uint8_t>(m_target)) == 0;
    };
    spinlock::locker lock(m_control.control_spinlock);
    std::uint64_t word = guards.load();
    const std::uint64_t now = qvx::platform::monotonic_ns();
    // The 2 s clock restarts on a change in any octile's byte, not only the target's.
    if (!m_stale_checked || word != m_stale_word) {
        m_stale_checked = true;
        m_stale_word = word;
        m_stale_since = now;
    }
    // The yields give a reader halfway between its slot word and the count time to finish both,
    // before the count is judged unclaimed.
    sched_yield();
    if (!unclaimed())
        return false;
    if ((word & mask) != 0 && unclaimed()) {
        sched_yield();
        word = guards.load();
        if ((word & mask) != 0 && unclaimed() && guards.compare_exchange_strong(word, word & ~mask)) {
            shared(m_control.guard_repair_count).fetch_add(1);
            return true;
        }
    }
    // The slots are not asked again here: a nonzero count in a word that stayed the same for 2 s
    // is enough.
    word = guards.load();
    if ((word & mask) != 0 && word == m_stale_word &&
        qvx::platform::monotonic_ns() - m_stale_since >= stale_count_patience_ns &&
        guards.compare_exchange_strong(word, word & ~mask)) {
        shared(m_control.forced_octile_clear_count).fetch_add(1);
    }
    return false;
}

void Octile_wait::eviction_pass()
{
    scavenge();
    // Readers below this sequence are more than a ring behind: a head of 1000 and a ring of 800
    // give 200. Before the head has gone once round, the limit is 0 and only guards on the target
    // qualify.
    const std::uint64_t limit = m_local_head >= m_ring_size ? m_local_head - m_ring_size : 0;
    bool candidates[Ring_control::slot_count] = {};
    {
        spinlock::locker lock(m_control.control_spinlock);
        for (int slot = 0; slot < Ring_control::slot_count; ++slot) {
            const std::uint32_t state = shared(m_control.reader_slots[slot].state).load();
            if (watched(state)) {
                observe_blocking_reader(slot);
            } else {
                // Only probes and stalls from one unbroken spell of blocking add up.
                m_undecided_probes[slot] = 0;
                m_stalls[slot].tracking = false;
            }
            candidates[slot] = candidate(slot, state, limit);
            if (candidates[slot]) {
                shared(m_control.reader_slots[slot].state).fetch_or(slot_state::request_bit);
                m_requests_set = true;
            } else {
                m_control.clear_state_bits(slot, slot_state::request_bit);
            }
        }
    }
    // The lock was free since the marking and is taken anew for each slot, so evict() has to judge
    // the state again.
    for (int slot = 0; slot < Ring_control::slot_count; ++slot) {
        if (candidates[slot]) {
            spinlock::locker lock(m_control.control_spinlock);
            evict(slot, limit);
        }
    }
}

// A slot that blocks the writer but cannot be evicted now: it is copying on
// the target, or a guard on the target is changing hands.
bool Octile_wait::watched(std::uint32_t state) const
{
    if (slot_state::status(state) != slot_state::status_active)
        return false;
    const bool guards_target = (state & slot_state::guard_bit) != 0 && slot_state::octile(state) == m_target;
    // With target 3 these are a guard on 3 with a copy running, a slot on its way to 3, and a
    // guard on 3 on its way elsewhere.
    return (guards_target && (state & slot_state::copy_bit) != 0) || slot_state::transition(state) == m_target ||
           (guards_target && changing_hands(state));
}

bool Octile_wait::candidate(int slot, std::uint32_t state, std::uint64_t limit) const
{
    if (!active_guard_holder(state))
        return false;
    return shared(m_control.reader_slots[slot].reading_sequence).load() < limit ||
           slot_state::octile(state) == m_target;
}

// Called under the control spinlock. An owner is told by pid and start stamp together, since pids
// are reused, and a new one starts with no undecided probes.
void Octile_wait::observe_blocking_reader(int slot)
{
    const process_incarnation_t owner = m_control.slot_incarnation(slot);
    if (owner.pid != m_seen_pid[slot] || owner.start_stamp != m_seen_stamp[slot]) {
        m_seen_pid[slot] = owner.pid;
        m_seen_stamp[slot] = owner.start_stamp;
        m_undecided_probes[slot] = 0;
    }
    const Process_probe_result probe = probe_process_identity_native(owner);
    if (probe.status != Process_probe_status::unknown) {
        m_undecided_probes[slot] = 0;
        if (probe.status == Process_probe_status::alive)
            watch_for_stall(slot, owner.pid);
        else
            m_stalls[slot].tracking = false;
        return;
    }
    // Two undecided probes in a row pass; the third throws, but only if the slot still blocks when
    // read anew, as its owner may have moved on meanwhile.
    if (++m_undecided_probes[slot] < undecided_probe_limit)
        return;
    const std::uint64_t guards = shared(m_control.octile_guards).load();
    if (octile_byte(guards, m_target) != 0 && watched(shared(m_control.reader_slots[slot].state).load()))
        throw std::system_error(probe.error, "Corvix cannot observe a blocking reader's process identity");
}

// The copy or guard move of a live reader is never cut short; a reader that
// stays in one through 2 s of the writer's effort is said once in this wait.
void Octile_wait::watch_for_stall(int slot, std::int32_t pid)
{
    Stall& stall = m_stalls[slot];
    const Reader_slot& reader = m_control.reader_slots[slot];
    // The request bit is the writer's own doing, not the reader's.
    const std::uint32_t state = shared(reader.state).load() & ~slot_state::request_bit;
    const std::uint64_t reading_sequence = shared(reader.reading_sequence).load();
    if (!m_effort_known) {
        stall.tracking = false;
        return;
    }
    // Progress of the reader, or an effort below the last one, sets a new baseline: one set at 5 s
    // of effort leads to a report at 7 s. The reported flag survives this, which limits the
    // message to one per slot.
    if (!stall.tracking || state != stall.state || reading_sequence != stall.reading_sequence ||
        m_effort < stall.last_effort) {
        stall.tracking = true;
        stall.state = state;
        stall.reading_sequence = reading_sequence;
        stall.baseline = stall.last_effort = m_effort;
        return;
    }
    stall.last_effort = m_effort;
    if (stall.reported || m_effort - stall.baseline < stall_effort_ns)
        return;
    stall.reported = true;
    Spinlock_diagnostic()
        .text("[corvix][ring] Reader PID ")
        .number(static_cast<std::uint32_t>(pid))
        .text(" in slot ")
        .number(static_cast<std::uint64_t>(slot))
        .text((state & slot_state::copy_bit) != 0 ? " is still copying out of octile "
                                                  : " is still moving its guard at octile ")
        .number(m_target)
        .text(" after sustained writer effort; continuing to wait without evicting it.")
        .print(spinlock_site());
}

// m_run_delay is created on the first sleep, so short waits do without it. The cap keeps one very
// long sleep from counting in full in the total that waiter_effort() gets.
void Octile_wait::sleep()
{
    if (!m_run_delay)
        m_run_delay.emplace();
    std::uint64_t woke = 0;
    m_slept += std::min(sleep_off_processor(m_sleeper, *m_run_delay, qvx::platform::monotonic_ns(), &woke),
                        longest_counted_sleep_ns);
}

void Octile_wait::evict(int slot, std::uint64_t limit)
{
    Reader_slot& reader = m_control.reader_slots[slot];
    std::atomic_ref<std::uint32_t> word(reader.state);
    std::uint32_t state = word.load();
    while (active_guard_holder(state) && candidate(slot, state, limit)) {
        const bool ready =
            (state & slot_state::request_bit) != 0 && !changing_hands(state) && (state & slot_state::copy_bit) == 0;
        // A copying reader keeps its request bit: it starts no other copy.
        if (!ready)
            return;
        const std::uint32_t evicted = slot_state::with_status(state, slot_state::status_evicted) &
                                      ~(slot_state::guard_bit | slot_state::copy_bit);
        // A failed exchange has loaded the new word, which is judged from the start: a copy begun
        // meanwhile ends in the return above.
        if (!word.compare_exchange_strong(state, evicted))
            continue;
        CORVIX_RING_TEST_POINT("eviction.marked");
        // After success, state still holds the old word and names the octile whose guard bit was
        // just cleared. The count is dropped only by the side that cleared the bit, hence once.
        const std::uint32_t octile = slot_state::octile(state);
        m_control.release_octile_guard(octile);
        shared(m_control.eviction_count).fetch_add(1);
        shared(m_control.last_evicted_slot).store(static_cast<std::uint32_t>(slot));
        shared(m_control.last_evicted_reading_sequence).store(shared(reader.reading_sequence).load());
        shared(m_control.last_eviction_leading_sequence).store(m_local_head);
        shared(m_control.last_evicted_octile).store(octile);
        m_control.clear_state_bits(slot, slot_state::request_bit);
        return;
    }
    // No longer a candidate, so the reader may copy again.
    m_control.clear_state_bits(slot, slot_state::request_bit);
}

} // namespace corvix::detail
