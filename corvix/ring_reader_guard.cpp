// The reader's guard: taken, moved and given up by compare-exchange of its
// slot's state word without a lock. While a guard changes hands the word
// names the octile whose count is moving, so the writer and the scavenger
// can tell a live change from a count left by a dead process.

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <sched.h>

namespace corvix {
namespace {

using detail::shared;
namespace slot_state = detail::slot_state;

// While either of these bits is set, a guard is neither taken nor given up: the acquire and
// release loops back off until both are clear.
constexpr std::uint32_t busy_bits = slot_state::copy_bit | slot_state::request_bit;

} // namespace

// Takes a guard on an octile, or moves the held one there, in steps that each leave the word
// telling what is in progress. Moving from octile 2 to 3 announces 3, raises the count of 3, makes
// the word guard 3 with 2 in transition, lowers the count of 2 and ends the transition. Both
// octiles are counted during the move, so the reader is not left unguarded between them.
template <typename T>
int Ring_R<T>::acquire_guard(Local_read_lock& lock, std::uint32_t octile, bool reading, bool allow_evicted)
{
    std::atomic_ref<std::uint32_t> word = state();
    while (!stopped() && (!reading || m_reading)) {
        std::uint32_t seen = word.load();
        refuse_damaged_slot(seen);
        std::uint32_t announced = 0;
        bool ready = false;
        for (;;) {
            const std::uint32_t status = slot_state::status(seen);
            ready = slot_state::transition(seen) == slot_state::no_octile && (seen & busy_bits) == 0 &&
                    (status == slot_state::status_active ||
                     (allow_evicted && status == slot_state::status_evicted));
            if (!ready)
                break;
            announced = slot_state::with_transition(slot_state::with_status(seen, slot_state::status_active), octile);
            // A failed exchange reloads seen, so readiness is judged again from the new word
            // before another try. On success seen keeps the word as it was before the
            // announcement, which the undo path below needs.
            if (word.compare_exchange_weak(seen, announced))
                break;
        }
        if (!ready) {
            // A free slot, or an eviction the caller did not allow for, ends the attempt. Other
            // obstacles, a transition under way or a busy bit, are waited out.
            const std::uint32_t status = slot_state::status(seen);
            if (status == slot_state::status_free)
                return guard_not_acquired;
            if (status == slot_state::status_evicted && !allow_evicted)
                return guard_evicted;
            lock.back_off();
            continue;
        }
        CORVIX_RING_TEST_POINT("guard.announced");
        if (!m_control->add_octile_guard(octile)) {
            // Nothing was counted: the announcement goes, so that the slot holds nobody back.
            const std::uint32_t status = slot_state::status(seen);
            // Puts back the earlier status, so a slot that was evicted before the announcement is
            // evicted again. Other bits are taken from the current word on each try and so
            // survive.
            std::uint32_t current = announced;
            while (!word.compare_exchange_weak(
                current, slot_state::with_status(current | slot_state::transition_mask, status))) {
            }
            detail::refuse_corrupt_field("octile guard count", 0xff);
        }
        CORVIX_RING_TEST_POINT("guard.counted");
        const bool had_guard = (announced & slot_state::guard_bit) != 0;
        const std::uint32_t previous = slot_state::octile(announced);
        // The word may have changed since the announcement, so the new value is rebuilt from
        // current on each try. Just the octile, transition and guard bits are replaced; a request
        // bit set meanwhile is kept.
        std::uint32_t current = announced;
        for (;;) {
            const std::uint32_t guarded = (current & ~(slot_state::octile_mask | slot_state::transition_mask)) |
                                          octile | slot_state::guard_bit |
                                          ((had_guard ? previous : slot_state::no_octile) << 24);
            if (word.compare_exchange_weak(current, guarded))
                break;
        }
        if (!had_guard)
            return guard_acquired;
        CORVIX_RING_TEST_POINT("guard.moved");
        // Lowered only after the word names the new octile as guarded. Until the fetch_or below,
        // the transition field still names the previous octile, so its falling count stays
        // explained.
        m_control->release_octile_guard(previous % 8);
        word.fetch_or(slot_state::transition_mask);
        return guard_acquired;
    }
    return guard_not_acquired;
}

// Returns true only when this call gave the guard up. A stopped ring, or a slot that is not active
// with its guard bit set, gives false and leaves the counts alone.
template <typename T> bool Ring_R<T>::release_guard(Local_read_lock& lock, bool reading)
{
    if (stopped())
        return false;
    std::atomic_ref<std::uint32_t> word = state();
    while (reading ? m_reading.load() : !stopped()) {
        std::uint32_t seen = word.load();
        refuse_damaged_slot(seen);
        const bool holder =
            slot_state::status(seen) == slot_state::status_active && (seen & slot_state::guard_bit) != 0;
        if (!holder)
            return false;
        if (slot_state::transition(seen) == slot_state::no_octile && (seen & busy_bits) == 0) {
            const std::uint32_t octile = slot_state::octile(seen);
            // One exchange drops the guard bit and names the octile whose count is about to fall.
            // Were the count lowered first, a process dying in between would leave a guard bit
            // with no count behind it.
            const std::uint32_t releasing =
                slot_state::with_transition(seen & ~(slot_state::guard_bit | busy_bits), octile);
            if (!word.compare_exchange_weak(seen, releasing))
                continue;
            m_control->release_octile_guard(octile % 8);
            word.fetch_or(slot_state::transition_mask);
            return true;
        }
        lock.back_off();
    }
    return false;
}

template <typename T> bool Ring_R<T>::handle_eviction(Local_read_lock& lock, bool reading)
{
    return this->guarded([&] { return take_eviction(lock, reading); });
}

// Returns true when the slot was found evicted, even if resuming then failed. It returns false
// when a guard is held, the ring or reading has stopped, the slot is free, or the guard could
// simply be taken again.
template <typename T> bool Ring_R<T>::take_eviction(Local_read_lock& lock, bool reading)
{
    std::atomic_ref<std::uint32_t> word = state();
    std::uint32_t seen = word.load();
    if ((seen & slot_state::guard_bit) != 0)
        return false;
    for (;;) {
        const std::uint32_t status = slot_state::status(seen);
        if (stopped() || (reading && !m_reading) || status == slot_state::status_free)
            return false;
        if (status == slot_state::status_evicted)
            break;
        if ((seen & slot_state::request_bit) == 0) {
            // The slot is active with neither guard nor request. A count left over in the octile
            // last guarded is dropped first, then the guard is taken in the octile of the slot's
            // own sequence, so the reader keeps its place.
            try_rollback_unpaired_read_access(m_guarded_octile);
            m_guarded_octile = static_cast<std::uint8_t>(octile_of(slot_sequence()));
            acquire_guard(lock, m_guarded_octile, reading, true);
            return false;
        }
        // The writer is deciding about this reader: wait for its verdict.
        while ((seen & slot_state::request_bit) != 0 && slot_state::status(seen) == slot_state::status_active) {
            if (stopped())
                return false;
            lock.back_off();
            seen = word.load();
        }
        // The wait ends on a cleared request or a changed status. A guard that is back settles it;
        // otherwise the loop judges the new status from the top.
        seen = word.load();
        if ((seen & slot_state::guard_bit) != 0)
            return false;
    }
    if (resume_at_leading_sequence(lock, reading))
        m_eviction_report = true;
    return true;
}

// Moves the reader to the writer's head and guards the octile there. The head can move on before
// the guard counts, so it is read again afterwards: if it went from octile 3 to 4 meanwhile, the
// guard on 3 is given back and the whole step repeats.
template <typename T> bool Ring_R<T>::resume_at_leading_sequence(Local_read_lock& lock, bool reading)
{
    std::atomic_ref<std::uint32_t> word = state();
    while (!stopped() && (!reading || m_reading)) {
        const std::uint32_t seen = word.load();
        refuse_damaged_slot(seen);
        if (slot_state::transition(seen) != slot_state::no_octile || (seen & busy_bits) != 0) {
            lock.back_off();
            continue;
        }
        const std::uint64_t head = leading_sequence();
        set_reading_sequence(head);
        m_local_position = head;
        m_guarded_octile = static_cast<std::uint8_t>(octile_of(head));
        if (acquire_guard(lock, m_guarded_octile, reading, true) != guard_acquired)
            return false;
        const std::uint64_t still = leading_sequence();
        if (octile_of(still) == m_guarded_octile) {
            set_reading_sequence(still);
            m_local_position = still;
            return true;
        }
        release_guard(lock, reading);
    }
    return false;
}

// Takes one off an octile's count when no slot claims that count. The check is made twice with a
// yield between, which gives a guard that is just changing hands time to show up in its slot.
template <typename T> bool Ring_R<T>::try_rollback_unpaired_read_access(std::uint32_t octile)
{
    // Values above 7 name no octile, and would shift the mask past the 64-bit word.
    if (octile > 7)
        return false;
    const std::uint64_t mask = std::uint64_t{0xff} << (8 * octile);
    std::atomic_ref<std::uint64_t> guards(m_control->octile_guards);
    spinlock::locker control(m_control->control_spinlock);
    shared(m_control->rollback_attempt_count).fetch_add(1);
    const auto unclaimed = [this, octile] {
        return m_control->count_guards_for_octile(static_cast<std::uint8_t>(octile)) == 0;
    };
    if ((guards.load() & mask) == 0 || !unclaimed())
        return false;
    shared(m_control->guard_repair_count).fetch_add(1);
    sched_yield();
    std::uint64_t seen = guards.load();
    if ((seen & mask) == 0 || !unclaimed())
        return false;
    // The counts share one word, a byte per octile: for octile 3 this subtracts 0x01000000. The
    // byte was found non-zero, so nothing is borrowed from its neighbour. If any of the eight
    // counts changed since seen was loaded, the exchange fails and the rollback is dropped.
    if (!guards.compare_exchange_strong(seen, seen - (std::uint64_t{1} << (8 * octile))))
        return false;
    shared(m_control->rollback_success_count).fetch_add(1);
    return true;
}

// The member templates are defined in this source file, so another element type needs its own
// instantiations here to link.
template int Ring_R<char>::acquire_guard(Local_read_lock&, std::uint32_t, bool, bool);
template bool Ring_R<char>::release_guard(Local_read_lock&, bool);
template bool Ring_R<char>::handle_eviction(Local_read_lock&, bool);
template bool Ring_R<char>::take_eviction(Local_read_lock&, bool);
template bool Ring_R<char>::resume_at_leading_sequence(Local_read_lock&, bool);
template bool Ring_R<char>::try_rollback_unpaired_read_access(std::uint32_t);

} // namespace corvix
