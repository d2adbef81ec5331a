/*
 * Implements the reading side of a ring: a reader takes a slot in the shared control block, guards
 * the octile its trailing data lies in, hands out ranges of the mapped ring and sleeps while
 * nothing is new. A session runs from start_reading() through new_range() or wait_for_new_data()
 * and done_reading_new_data() to done_reading(). The writer changes the slot's state word too and
 * may evict the reader, so the word is changed in atomic steps. A local lock byte keeps the
 * session calls of one reader apart; where the control and wake spinlocks are both needed, control
 * comes first.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <qvx/platform/process_info.h>
#include <qvx/platform/shared_memory_guard.h>

#include <algorithm>
#include <stdexcept>

namespace corvix {
namespace {

using detail::shared;
namespace slot_state = detail::slot_state;

// A wait spins for 50 us, polls every 1 ms for up to 1 s, then parks for 1 s at a time, each phase
// cheaper in processor time and slower to answer.
constexpr std::uint64_t spin_phase_ns = 50000;
constexpr std::uint64_t poll_phase_ns = 1000000000;
constexpr double poll_interval_s = 0.001;
constexpr std::int64_t park_timeout_ns = 1000000000;

// A reader without a slot reads its sequence here.
std::uint64_t s_zero_rs = 0;

} // namespace

// Serialises the session calls of one reader. It is not recursive: a holder that locked again
// would wait for itself, so helpers such as finish_session() rely on their caller's lock.
template <typename T>
Ring_R<T>::Local_read_lock::Local_read_lock(Ring_R& reader)
    : m_reader(reader), m_byte(reader.m_local_read_lock)
{
    lock();
}

template <typename T> Ring_R<T>::Local_read_lock::~Local_read_lock()
{
    // While back_off() has let go, the byte may belong to another thread; m_held keeps it from
    // being released here.
    if (m_held)
        unlock();
}

template <typename T> void Ring_R<T>::Local_read_lock::lock()
{
    while (m_byte.exchange(1, std::memory_order_acquire) != 0)
        m_backoff.spin();
    m_held = true;
}

template <typename T> void Ring_R<T>::Local_read_lock::unlock()
{
    m_held = false;
    m_byte.store(0, std::memory_order_release);
}

// Lets another thread in while the caller waits for shared state to change. Afterwards the caller
// must read session and slot state anew, since both may have changed while the lock was free.
template <typename T> void Ring_R<T>::Local_read_lock::back_off()
{
    // What is awaited is another party's change, which no party makes on the zero page of a cut file.
    if (qvx::platform::shared_memory_access_failed(m_reader.m_control) || m_reader.given_up())
        throw corrupted_ring_exception("Corvix ring file was cut short.");
    unlock();
    m_backoff.spin();
    lock();
}

// True if the error differs from the previous one in value or category. After A, a second A gives
// false, while B and then A again both give true.
bool detail::Wake_error_memory::remember(std::error_code error)
{
    // Both halves are always stored, so the next error is compared with the whole of this one.
    const bool same_value = m_value.exchange(error.value()) == error.value();
    const bool same_category = m_category.exchange(&error.category()) == &error.category();
    return !(same_value && same_category);
}

// Withdraws the wake registration however the wait is left. If the reset fails, the slot stays
// noted as registered and next_data() tries again before it parks the next time.
template <typename T> Ring_R<T>::Wakeup_cleanup::~Wakeup_cleanup()
{
    Control& control = *m_reader.m_control;
    std::error_code error;
    {
        spinlock::locker wake(control.wake_spinlock);
        const std::int32_t slot = m_reader.m_registered_wake_slot.load();
        if (slot >= 0) {
            error = control.clear_reader_wakeup_unlocked(slot);
            if (!error)
                m_reader.m_registered_wake_slot.store(-1);
        }
    }
    if (error)
        m_reader.report_wake_error(error, "reader wait cleanup retained reset debt");
}

template <typename T>
Ring_R<T>::Ring_R(const std::string& directory, const std::string& base_name, std::size_t ring_size,
                  std::uint64_t trailing_distance, ring_directory_policy policy)
    : Ring<T, true>(directory, base_name, ring_size, policy), m_trailing_distance(trailing_distance),
      m_reading_sequence(&s_zero_rs), m_control(this->control())
{
    // Zero is what retire() leaves as the stamp of a free slot, so it cannot identify a reader.
    const Start_stamp_reading stamp = current_process_start_stamp();
    if (!stamp.available || stamp.stamp == 0)
        throw ring_acquisition_failure_exception();
    this->guarded([&] {
        // The slot must be held before its sequence can be pointed to. The generation noted here
        // makes writer_generation_changed() report only later changes.
        admit(stamp.stamp);
        this->m_reported_slot = m_slot_index;
        m_reading_sequence = &m_control->reader_slots[m_slot_index].reading_sequence;
        m_last_writer_generation = shared(m_control->writer_generation).load();
    });
}

template <typename T> Ring_R<T>::~Ring_R()
{
    // A forked child has a copy of this object, but the slot still belongs to the parent.
    if (detail::current_process_id() != this->creator_pid())
        return;
    // Also after a cut: a slot left with its guard or copy bit in an intact control block would hold the
    // writer back. What the guard repairs is this process's alone.
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    // The stop goes out before the lock is taken: a thread in move_guard_up() may hold the lock
    // and leaves its loop on a stop.
    request_stop();
    try {
        Local_read_lock lock(*this);
        if (m_reading && !guard.failed())
            finish_session();
        if (!guard.failed())
            retire();
    } catch (const corrupted_ring_exception&) {
    }
    if (guard.failed())
        this->give_up();
}

// If no slot is free, orphaned ones are scavenged and admission is tried once more. That try can
// still fail when another reader takes the freed slot first.
template <typename T> void Ring_R<T>::admit(std::uint64_t start_stamp)
{
    if (try_admit(start_stamp))
        return;
    detail::Wakeup_errors errors;
    const bool freed = m_control->scavenge_orphans(errors);
    for (std::uint32_t index = 0; index < errors.count; ++index) {
        detail::report_wakeup_backend_error(errors.entries[index].error(), "reader scavenging retained reset debt",
                                            errors.entries[index].slot);
    }
    if (!freed || !try_admit(start_stamp))
        throw ring_acquisition_failure_exception();
}

// Returns false only if no slot is free. A failed wake reset puts the slot back and throws once
// both spinlocks are released.
template <typename T> bool Ring_R<T>::try_admit(std::uint64_t start_stamp)
{
    std::error_code reset;
    int slot = -1;
    {
        spinlock::locker control(m_control->control_spinlock);
        slot = m_control->pop_free_slot();
        if (slot < 0)
            return false;
        CORVIX_RING_TEST_POINT("admission.slot_taken");
        {
            spinlock::locker wake(m_control->wake_spinlock);
            reset = m_control->clear_reader_wakeup_unlocked(slot);
        }
        if (reset) {
            m_control->push_free_slot(slot);
        } else {
            detail::Reader_slot& reader = m_control->reader_slots[slot];
            std::atomic_ref<std::uint32_t> word(reader.state);
            // The exchange loops keep the bits they do not mean to change. On success seen still
            // holds the old word, from which the previous guard and its octile are read; the
            // remainder keeps a damaged octile within 0 to 7.
            std::uint32_t seen = word.load();
            while (!word.compare_exchange_weak(seen, slot_state::with_transition(
                                                         seen & ~(slot_state::octile_mask | slot_state::guard_bit),
                                                         slot_state::no_octile))) {
            }
            // The previous owner's guard may still be counted.
            if ((seen & slot_state::guard_bit) != 0 && m_control->remove_stale_octile_guard(slot_state::octile(seen) % 8))
                shared(m_control->guard_repair_count).fetch_add(1);
            // The identity is written before the status turns active, so an active slot does not
            // show its previous owner.
            shared(reader.pid).store(static_cast<std::int32_t>(detail::current_process_id()));
            shared(reader.start_stamp).store(start_stamp);
            for (std::uint8_t& flag : reader.identity_flags)
                shared(flag).store(0);
            for (std::uint64_t& value : reader.identity_values)
                shared(value).store(0);
            seen = word.load();
            while (!word.compare_exchange_weak(
                seen, slot_state::with_status(seen, slot_state::status_active) &
                          ~(slot_state::copy_bit | slot_state::request_bit))) {
            }
            m_slot_index = slot;
        }
    }
    if (reset) {
        detail::report_wakeup_backend_error(reset, "reader admission reset failed", slot);
        throw std::system_error(reset, "Corvix ring wakeup admission reset");
    }
    return true;
}

// Gives the slot back. While its wake registration cannot be reset, the slot is kept and the reset
// retried after a pause, so that no later reader inherits the debt; an inaccessible control block
// ends the loop.
template <typename T> void Ring_R<T>::retire()
{
    while (m_slot_index >= 0 && !qvx::platform::shared_memory_access_failed(m_control)) {
        std::error_code error;
        {
            spinlock::locker control(m_control->control_spinlock);
            {
                spinlock::locker wake(m_control->wake_spinlock);
                error = m_control->clear_reader_wakeup_unlocked(m_slot_index);
            }
            if (!error) {
                detail::Reader_slot& reader = m_control->reader_slots[m_slot_index];
                const std::uint32_t status = slot_state::status(state().load());
                // The guard of an active slot is released as counted. In another status, as after
                // an eviction, the count may be gone already.
                m_control->clear_slot_guard(m_slot_index, status == slot_state::status_active
                                                              ? detail::Slot_read_access_release::counted
                                                              : detail::Slot_read_access_release::maybe_counted);
                shared(reader.pid).store(0);
                shared(reader.start_stamp).store(0);
                for (std::uint8_t& flag : reader.identity_flags)
                    shared(flag).store(0);
                for (std::uint64_t& value : reader.identity_values)
                    shared(value).store(0);
                m_control->clear_state_bits(m_slot_index, slot_state::copy_bit | slot_state::request_bit |
                                                              slot_state::status_mask);
                // The slot may be handed out again only after its identity, copy bit and status
                // are cleared. From then on another reader may own it, so the sequence pointer
                // goes back to the process's own zero.
                m_control->push_free_slot_unless_present(m_slot_index);
                m_reading_sequence = &s_zero_rs;
                m_slot_index = -1;
                this->m_reported_slot = -1;
            }
        }
        if (error) {
            report_wake_error(error, "reader retirement retained until reset succeeds");
            detail::native_error_backoff();
        }
    }
}

template <typename T> void Ring_R<T>::refuse_cut_files() const
{
    if (!this->files_intact())
        this->refuse_cut();
}

template <typename T> void Ring_R<T>::refuse_damaged_slot(std::uint32_t state) const
{
    // Only this reader moves its slot's transition octile and copy bit, and it settles both before any
    // call returns: found otherwise, or with a status no process writes, the word was damaged.
    if (slot_state::status(state) > slot_state::status_evicted ||
        slot_state::transition(state) != slot_state::no_octile || (state & slot_state::copy_bit) != 0) {
        // A control block cut under any thread, cut within its last page or cut and grown again reads zero
        // here: that is the cut, not damage. No process writes a word of all zeros, which is also what a cut
        // to within this slot's page leaves once the file has grown back past it.
        if (state == 0 || this->shared_guard().failed() || this->control_cut_or_wiped())
            this->refuse_cut();
        detail::refuse_corrupt_field("reader state word", state);
    }
}

template <typename T> Reading_range<T> Ring_R<T>::start_reading(std::size_t n)
{
    return this->guarded([&] { return begin_session(n); });
}

// Returns up to n elements that end at the head, and sets the reading sequence to the head so that
// new_range() continues from there.
template <typename T> Reading_range<T> Ring_R<T>::begin_session(std::size_t n)
{
    refuse_cut_files();
    Local_read_lock lock(*this);
    if (m_reading)
        throw std::logic_error("Corvix Ring: Cannot call start_reading() again before calling done_reading().");
    if (stopped())
        return {};
    m_reading = true;
    for (;;) {
        const std::uint32_t octile = octile_of(leading_sequence());
        const int acquired = acquire_guard(lock, octile, true, false);
        if (acquired == guard_evicted) {
            m_reading = false;
            throw ring_reader_evicted_exception();
        }
        if (acquired == guard_not_acquired) {
            m_reading = false;
            return {};
        }
        // The head may have entered another octile while the guard was being taken. The guard
        // would then cover the wrong data, so it is released and taken anew.
        const std::uint64_t head = leading_sequence();
        if (octile_of(head) == octile) {
            // The writer may have evicted the slot since the guard was taken, and a range returned
            // then would be unguarded.
            if (slot_state::status(state().load()) == slot_state::status_evicted) {
                m_reading = false;
                throw ring_reader_evicted_exception();
            }
            m_guarded_octile = static_cast<std::uint8_t>(octile);
            set_reading_sequence(head);
            m_local_position = head;
            // A head of 1000, n of 300 and a ring of 800 give the range 700 to 1000 at offset 700.
            // It runs 200 past the ring's end, so the mapping must repeat the ring there. A head
            // of 50 gives only 50 elements.
            const std::uint64_t length = std::min<std::uint64_t>(head, n);
            const T* begin = this->base() + (head - length) % this->byte_size();
            return {begin, begin + length};
        }
        if (release_guard(lock, true))
            continue;
        m_reading = false;
        if (slot_state::status(state().load()) == slot_state::status_evicted)
            throw ring_reader_evicted_exception();
        return {};
    }
}

// Hands out what was published since the last call and moves the reading sequence past it at once.
// The guard stays where it was until done_reading_new_data(), so the caller should finish with the
// range before that call.
template <typename T> Reading_range<T> Ring_R<T>::new_range()
{
    refuse_cut_files();
    Local_read_lock lock(*this);
    // Kept from before take_eviction(), so that a session which ends during that call yields no
    // range, while a call without a session is still served.
    const bool reading = m_reading;
    if (take_eviction(lock, reading))
        return {};
    if (stopped() || (reading && !m_reading))
        return {};
    const std::uint64_t current = slot_sequence();
    const std::uint64_t head = leading_sequence();
    // A head behind the reader would make the unsigned difference below wrap to a huge value.
    if (head < current) {
        shared(m_control->sequence_anomaly_count).fetch_add(1);
        return {};
    }
    std::uint64_t fresh = head - current;
    Control::raise_to(m_control->peak_backlog, fresh);
    // With a ring of 800, a sequence of 100 and a head of 1000, 900 are new but 800 are returned.
    // The sequence then stands at 900, and the last 100 come with the next call. The peaks keep
    // the uncut 900.
    if (fresh > this->byte_size()) {
        shared(m_control->overrun_count).fetch_add(1);
        Control::raise_to(m_control->peak_overrun, fresh);
        shared(m_control->last_overrun_slot).store(static_cast<std::uint32_t>(m_slot_index));
        shared(m_control->last_overrun_reading_sequence).store(current);
        shared(m_control->last_overrun_leading_sequence).store(head);
        shared(m_control->last_overrun_range_start).store(m_local_position);
        fresh = this->byte_size();
    }
    // A shared sequence below this reader's own record is counted, but reading goes on from the
    // shared value.
    if (current < m_local_position)
        shared(m_control->sequence_anomaly_count).fetch_add(1);
    if (fresh == 0)
        return {};
    shared(*m_reading_sequence).fetch_add(fresh);
    m_local_position = current + fresh;
    const T* begin = this->base() + current % this->byte_size();
    return {begin, begin + fresh};
}

template <typename T> void Ring_R<T>::done_reading_new_data()
{
    this->guarded([this] { move_guard_up(); });
}

// Lets the guard follow the reading sequence, so that the writer can use the octile left behind.
// No new guard is taken while the sequence stays in the guarded octile.
template <typename T> void Ring_R<T>::move_guard_up()
{
    refuse_cut_files();
    Local_read_lock lock(*this);
    if (stopped())
        return;
    const bool reading = m_reading;
    while (!stopped() && (!reading || m_reading)) {
        // After an eviction, found here or by acquire_guard(), the round starts again, since stop,
        // session and sequence may have changed.
        if (take_eviction(lock, reading))
            continue;
        const std::uint32_t octile = octile_of(slot_sequence());
        if (octile == m_guarded_octile)
            return;
        const int acquired = acquire_guard(lock, octile, reading, false);
        if (acquired == guard_acquired)
            m_guarded_octile = static_cast<std::uint8_t>(octile);
        if (acquired != guard_evicted)
            return;
    }
}

// A cut ring raises no exception here: the session ends in local state only and the reader is
// stopped.
template <typename T> void Ring_R<T>::done_reading()
{
    Local_read_lock lock(*this);
    try {
        if (!this->files_intact())
            this->refuse_cut();
        this->guarded([this] { finish_session(); });
    } catch (const corrupted_ring_exception&) {
        m_stop = true;
        m_reading = false;
    }
}

// Under the local read lock.
template <typename T> void Ring_R<T>::finish_session()
{
    // So done_reading() without an open session acts as a stop request.
    if (!m_reading)
        request_stop();
    {
        spinlock::locker control(m_control->control_spinlock);
        std::atomic_ref<std::uint32_t> word = state();
        std::uint32_t seen = word.load();
        // An evicted slot skips this loop, because evict() has already released its count.
        while (slot_state::status(seen) == slot_state::status_active && (seen & slot_state::guard_bit) != 0) {
            const std::uint32_t octile = slot_state::octile(seen);
            // One step clears the guard bit and marks the same octile as in transition, so the
            // slot still shows its tie to the octile until the count is dropped. Only then does
            // the transition return to none.
            if (word.compare_exchange_weak(seen, slot_state::with_transition(seen & ~slot_state::guard_bit, octile))) {
                m_control->release_octile_guard(octile % 8);
                break;
            }
        }
        word.fetch_or(slot_state::transition_mask);
        word.fetch_and(~slot_state::request_bit);
    }
    m_reading = false;
}

template <typename T> Reading_range<T> Ring_R<T>::wait_for_new_data(Ring_wait_hint hint)
{
    return this->guarded([&] { return next_data(hint); });
}

// Returns an empty range on a stop, a closed writer, a new writer generation without data, or a
// wake that brought nothing, so empty alone does not mean the end.
template <typename T> Reading_range<T> Ring_R<T>::next_data(Ring_wait_hint hint)
{
    bool park_at_once = hint == Ring_wait_hint::park_at_once;
    for (;;) {
        if (stopped())
            return {};
        refuse_cut_files();
        // A closed writer stops the reader only after everything published has been read.
        if (shared(m_control->writer_closed).load(std::memory_order_acquire) != 0 && caught_up()) {
            m_stop = true;
            return {};
        }
        if (!park_at_once) {
            const std::uint64_t spin_start = qvx::platform::monotonic_ns();
            while (caught_up() && qvx::platform::monotonic_ns() - spin_start < spin_phase_ns) {
                if (stopped())
                    return {};
                detail::spin_wait_hint();
            }
            const std::uint64_t poll_start = qvx::platform::monotonic_ns();
            while (caught_up() && qvx::platform::monotonic_ns() - poll_start < poll_phase_ns) {
                if (stopped())
                    return {};
                if (writer_generation_changed())
                    return range_after_generation_change();
                m_sleeper.sleep_for(poll_interval_s);
                refuse_cut_files();
            }
        }
        bool timed_out = false;
        if (caught_up()) {
            if (writer_generation_changed())
                return range_after_generation_change();
            const int slot = m_slot_index;
            std::error_code reregistration;
            std::error_code unregistration;
            bool closed = false;
            bool generation_changed = false;
            {
                // Head, stop and close are checked again under the wake spinlock before the slot
                // is registered. post_stop() takes the same lock: either its stop is seen here, or
                // it finds the slot registered and posts to it.
                spinlock::locker wake(m_control->wake_spinlock);
                // Left over from a cleanup whose reset failed.
                if (m_registered_wake_slot.load() >= 0) {
                    reregistration = m_control->clear_reader_wakeup_unlocked(slot);
                    if (!reregistration)
                        m_registered_wake_slot.store(-1);
                }
                bool registered_now = false;
                if (!caught_up()) {
                } else if (stopped() || shared(m_control->writer_closed).load() != 0) {
                    m_stop = true;
                    closed = true;
                } else {
                    m_control->push_parked(slot);
                    m_registered_wake_slot.store(slot);
                    registered_now = true;
                }
                if (writer_generation_changed()) {
                    // The change is reported by one call only, so it is noted until the lock is
                    // free. The new registration is withdrawn because this call will not park.
                    generation_changed = true;
                    if (registered_now) {
                        unregistration = m_control->clear_reader_wakeup_unlocked(slot);
                        if (!unregistration)
                            m_registered_wake_slot.store(-1);
                    }
                }
            }
            if (reregistration) {
                report_wake_error(reregistration, "reader wait retained reset debt");
                throw std::system_error(reregistration, "Corvix ring wakeup re-registration reset");
            }
            if (unregistration)
                report_wake_error(unregistration, "reader wait retained reset debt");
            if (closed)
                return {};
            if (generation_changed)
                return range_after_generation_change();
            if (m_registered_wake_slot.load() >= 0) {
                // Withdraws the registration on every way out of this block, including an
                // exception from refuse_cut_files().
                Wakeup_cleanup cleanup(*this);
                if (stopped())
                    return {};
                timed_out = m_control->wake_records[slot].wait_for(park_timeout_ns) == 1;
                if (stopped())
                    return {};
                refuse_cut_files();
            }
        }
        if (!caught_up())
            return new_range();
        // Only a timeout repeats the loop, which checks stop, close and cut again but goes
        // straight back to parking.
        if (!timed_out)
            return {};
        park_at_once = true;
    }
}

template <typename T> void Ring_R<T>::request_stop()
{
    // Set first: a stop holds whatever the ring's memory holds.
    m_stop = true;
    if (this->given_up())
        return;
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    post_stop();
    if (guard.failed())
        this->give_up();
}

// Wakes a parked reader and retries until the post succeeds. The lock is free between tries, so
// the waiter can withdraw its registration meanwhile, and then there is nothing left to post.
template <typename T> void Ring_R<T>::post_stop()
{
    std::error_code previous;
    while (!qvx::platform::shared_memory_access_failed(m_control)) {
        std::error_code error;
        {
            spinlock::locker wake(m_control->wake_spinlock);
            m_stop = true;
            const std::int32_t slot = m_registered_wake_slot.load();
            if (slot >= 0)
                error = m_control->wake_records[slot].post();
        }
        if (!error)
            return;
        if (error != previous)
            detail::report_wakeup_backend_error(error, "stop retained until native notification succeeds", m_slot_index);
        previous = error;
        detail::native_error_backoff();
    }
}

template <typename T> typename Ring_R<T>::Copy_start Ring_R<T>::begin_copy()
{
    return this->guarded([this] { return try_begin_copy(); });
}

// Claims the slot for one copy. The answer not_ready covers a guard that is absent or moving, a
// copy already running and an eviction the writer has asked for.
template <typename T> typename Ring_R<T>::Copy_start Ring_R<T>::try_begin_copy()
{
    std::atomic_ref<std::uint32_t> word = state();
    std::uint32_t seen = word.load();
    refuse_damaged_slot(seen);
    for (;;) {
        const std::uint32_t status = slot_state::status(seen);
        if (status == slot_state::status_evicted)
            return Copy_start::evicted;
        if (status != slot_state::status_active)
            return Copy_start::gone;
        if (slot_state::transition(seen) != slot_state::no_octile || (seen & slot_state::guard_bit) == 0 ||
            (seen & (slot_state::copy_bit | slot_state::request_bit)) != 0) {
            return Copy_start::not_ready;
        }
        // evict() exchanges the same word, so either the copy bit holds the eviction off, or this
        // exchange fails and the next round sees the eviction.
        if (word.compare_exchange_weak(seen, seen | slot_state::copy_bit)) {
            CORVIX_RING_TEST_POINT("copy.started");
            return Copy_start::copying;
        }
    }
}

// Clears the copy bit alone: a request the writer set during the copy stays, and its next pass can
// evict.
template <typename T> void Ring_R<T>::end_copy()
{
    // Also on a ring given up: a copy bit left in an intact control block would hold the writer back.
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    state().fetch_and(~slot_state::copy_bit);
    if (guard.failed())
        this->give_up();
}

template <typename T> std::uint64_t Ring_R<T>::reading_sequence() const
{
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    const std::uint64_t sequence = slot_sequence();
    if (guard.failed())
        this->give_up();
    return sequence;
}

// Empty once the ring is given up or the read fails, so a zero from a cut file is not taken for a
// head.
template <typename T> std::optional<std::uint64_t> Ring_R<T>::published_head() const
{
    if (this->given_up())
        return std::nullopt;
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    const std::uint64_t head = shared(m_control->leading_sequence).load(std::memory_order_acquire);
    if (!guard.failed())
        return head;
    this->give_up();
    return std::nullopt;
}

template <typename T> Reading_range<T> Ring_R<T>::range_after_generation_change()
{
    return caught_up() ? Reading_range<T>{} : new_range();
}

// Has a side effect: the exchange stores the new generation, so each change is reported to one
// call only.
template <typename T> bool Ring_R<T>::writer_generation_changed()
{
    const std::uint64_t generation = shared(m_control->writer_generation).load();
    return m_last_writer_generation.exchange(generation) != generation;
}

// Tests for equality, so a head behind the reader also ends the wait and new_range() gets to count
// the anomaly.
template <typename T> bool Ring_R<T>::caught_up() const
{
    return slot_sequence() == leading_sequence();
}

template <typename T> std::uint64_t Ring_R<T>::leading_sequence() const
{
    return shared(m_control->leading_sequence).load();
}

// Maps the point that lies the trailing distance behind the position to its octile. With a size of
// 800 and a distance of 300, position 100 gives (100 + 800 - 300) % 800 = 600; adding the size
// first keeps the unsigned difference from wrapping.
template <typename T> std::uint32_t Ring_R<T>::octile_of(std::uint64_t position) const
{
    const std::uint64_t size = this->byte_size();
    if (size == 0)
        return 0;
    // The trailing position as a non-negative remainder, also before the start.
    const std::uint64_t offset = (position % size + size - m_trailing_distance % size) % size;
    return detail::octile_of_offset(offset, size);
}

// Valid only while a slot is held: after retire() the index is -1.
template <typename T> std::atomic_ref<std::uint32_t> Ring_R<T>::state() const
{
    return std::atomic_ref<std::uint32_t>(m_control->reader_slots[m_slot_index].state);
}

template <typename T> void Ring_R<T>::set_reading_sequence(std::uint64_t sequence)
{
    shared(*m_reading_sequence).store(sequence);
}

// Waits and retirement share one memory of the last error, so a failure that repeats across them
// is reported once.
template <typename T> void Ring_R<T>::report_wake_error(std::error_code error, const char* situation)
{
    if (m_last_wake_error.remember(error))
        detail::report_wakeup_backend_error(error, situation, m_slot_index);
}

// The member bodies are defined here and not in the header, so other element types need their own
// line. With char, sequences count bytes.
template class Ring_R<char>;

} // namespace corvix
