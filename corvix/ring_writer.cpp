/*
 * Gives one writer at a time the right to extend a ring, through a token in the shared control
 * block held from constructor to destructor. prepare_write claims the ring for the calling thread
 * and reserves bytes past the private head, waiting if readers guard the octile it enters. The
 * caller fills the bytes, then done_writing publishes the head and wakes parked readers, or
 * undo_reservation takes the bytes back. Failures of the shared mapping are checked along the way
 * and end in refusal or in giving the ring up.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_octile_wait.h>
#include <corvix/detail/ipc/ring_test_hooks.h>
#include <corvix/detail/ipc/ring_writer.h>
#include <corvix/detail/ipc/spin_backoff.h>

#include <stdexcept>

namespace corvix {
namespace {

using detail::shared;

// A reader without a guard waits while its request bit is set and its slot is active, so a request
// left behind by a writer that stopped deciding would keep it waiting.
void clear_all_requests(detail::Ring_control& control)
{
    spinlock::locker lock(control.control_spinlock);
    for (int slot = 0; slot < detail::Ring_control::slot_count; ++slot)
        control.clear_state_bits(slot, detail::slot_state::request_bit);
}

void report_failed_posts(const detail::Wakeup_errors& failures, const char* situation)
{
    for (std::uint32_t index = 0; index < failures.count; ++index)
        detail::report_wakeup_backend_error(failures.entries[index].error(), situation,
                                            failures.entries[index].slot);
}

} // namespace

template <typename T>
Ring_W<T>::Ring_W(const std::string& directory, const std::string& base_name, std::size_t ring_size,
                  ring_directory_policy policy)
    : Ring<T, false>(directory, base_name, ring_size, policy)
{
    Control& control = *this->control();
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    bool acquired = false;
    if (!control.writer_token.try_lock_cleanup(m_writer_token, acquired, nullptr)) {
        if (guard.failed())
            this->refuse_cut();
        throw ring_acquisition_failure_exception();
    }
    try {
        // Writing continues from the head last published in the control block, and the current
        // octile is derived from it, so the two agree from the start.
        m_local_head = shared(control.leading_sequence).load(std::memory_order_acquire);
        m_current_octile = static_cast<std::uint8_t>(
            detail::octile_of_offset(m_local_head % this->byte_size(), this->byte_size()));
        clear_all_requests(control);
        detail::Wakeup_errors failures;
        {
            // The closed flag is lowered under the same lock as the posts, so readers parked since
            // an earlier close are woken to find the ring open.
            spinlock::locker wake(control.wake_spinlock);
            shared(control.writer_closed).store(0);
            control.post_parked_readers(failures);
        }
        if (guard.failed())
            this->refuse_cut();
        report_failed_posts(failures, "writer acquired; notification replay failed; registrations retained");
        m_writer_pid = detail::current_process_id();
        m_writer_thread_id = static_cast<std::uint32_t>(detail::current_thread_id());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the token taken above has to be
        // given back here.
        release_token("[corvix][ring] Constructor ownership changed, token ");
        throw;
    }
}

template <typename T> Ring_W<T>::~Ring_W()
{
    // A child process that inherited this object through a fork must not close the ring or wake
    // readers on behalf of its parent.
    if (detail::current_process_id() != m_writer_pid)
        return;
    Control& control = *this->control();
    if (m_writer_thread_id != 0 &&
        m_writer_thread_id != static_cast<std::uint32_t>(detail::current_thread_id())) {
        detail::native_diagnostic("[corvix][ring] Ring_W destroyed on another thread, owner TID ",
                                  m_writer_thread_id, "; releasing the original acquired token.\n", true);
    }
    // Also after a cut: the readers of an intact control block still learn of the close. What the
    // guard repairs is this process's alone.
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    clear_all_requests(control);
    std::error_code previous[Control::slot_count];
    // Repeats until the parked readers are posted or the mapping fails. The flag and the
    // generation change in the first round alone, so retries count as one close.
    for (bool first = true; !guard.failed(); first = false) {
        detail::Wakeup_errors failures;
        {
            spinlock::locker wake(control.wake_spinlock);
            if (first) {
                shared(control.writer_closed).store(1);
                shared(control.writer_generation).fetch_add(1);
            }
            if (control.post_parked_readers(failures))
                break;
        }
        for (std::uint32_t index = 0; index < failures.count; ++index) {
            const detail::Wakeup_errors::Entry& entry = failures.entries[index];
            // Remembers the last error of each slot, so a failure that repeats round after round
            // is reported once and again only when it changes.
            if (previous[entry.slot] != entry.error()) {
                detail::report_wakeup_backend_error(
                    entry.error(), "close retained until native notification succeeds", entry.slot);
                previous[entry.slot] = entry.error();
            }
        }
        detail::native_error_backoff();
    }
    release_token("[corvix][ring] Writer token changed before release, token ");
    if (guard.failed())
        this->give_up();
}

// Clears the owner word only if it still holds this writer's token and that token belongs to the
// current process. When the exchange fails, expected receives the value found, and a zero there is
// treated as a cut control file, not as another owner.
template <typename T> void Ring_W<T>::release_token(const char* prefix) const
{
    std::uint64_t expected = m_writer_token;
    const bool ours =
        detail::instance_pid(m_writer_token) == static_cast<std::uint32_t>(detail::current_process_id());
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    if (!ours || !shared(this->control()->writer_token.owner_word).compare_exchange_strong(expected, 0)) {
        // A control file cut, faulted or not, holds zeros where the token was: no other owner.
        if (guard.failed() || (ours && expected == 0) || this->control_cut_or_wiped())
            this->give_up();
        else
            detail::native_diagnostic(prefix, m_writer_token, "; preserving foreign ownership.\n", true);
    }
}

template <typename T> void Ring_W<T>::release_claim()
{
    // The frame may have been written to zero pages: nothing more of this ring is published.
    if (this->shared_guard().failed())
        this->give_up();
    // Pairs with the acquire in prepare_write: the next thread to claim the ring sees the private
    // head and octile left by this one.
    m_thread_claim.store(0, std::memory_order_release);
}

template <typename T> T* Ring_W<T>::prepare_write(std::size_t length, std::size_t alignment)
{
    if (this->given_up() || this->shared_guard().failed())
        this->refuse_cut();
    const std::uint64_t size = this->byte_size();
    // A reservation may not be longer than one octile: a ring of 4096 bytes takes at most 512 at
    // once.
    if (length > size / 8)
        throw std::invalid_argument("Ring write size exceeds single-octile capacity (ring_size/8).");
    const std::uint32_t me = detail::thread_index();
    bool claimed_here = false;
    detail::Spin_backoff backoff;
    for (;;) {
        std::uint32_t expected = 0;
        if (m_thread_claim.compare_exchange_weak(expected, me, std::memory_order_acquire)) {
            claimed_here = true;
            break;
        }
        // A failed exchange leaves the claim's value in expected. The thread's own index means it
        // already holds the claim from an earlier reservation; zero means the weak exchange failed
        // by chance and is retried without backing off.
        if (expected == me)
            break;
        if (expected != 0)
            backoff.spin();
    }
    T* address = this->base() + m_local_head % size;
    // Zero is tested first, since the modulo below would divide by it.
    if (alignment == 0 || reinterpret_cast<std::uintptr_t>(address) % alignment != 0) {
        if (claimed_here)
            release_claim();
        throw std::invalid_argument("Ring write address does not satisfy the payload alignment.");
    }
    const std::uint8_t octile = m_current_octile;
    const std::uint64_t head = m_local_head;
    // The head moves before the wait, because the octile to enter is the one in which the
    // reservation ends. The old head and octile are kept for the catch block.
    m_local_head += length;
    try {
        advance_writer_octile_if_needed(m_local_head % size);
    } catch (...) {
        // Requests made while waiting are withdrawn, then head and octile go back while the claim
        // is still held, so no other thread can start from the abandoned values.
        clear_all_requests(*this->control());
        m_current_octile = octile;
        m_local_head = head;
        const bool cut = this->shared_guard().failed();
        // A claim that was held before this call stays, since the thread's earlier reservation is
        // still unpublished.
        if (claimed_here)
            release_claim();
        if (cut)
            this->refuse_cut();
        throw;
    }
    return address;
}

// Publishes everything reserved since the last publication, as one new head, and ends the thread's
// claim. A failed wakeup does not undo this: the head is already out, and the failure is just
// reported.
template <typename T> std::uint64_t Ring_W<T>::done_writing()
{
    Control& control = *this->control();
    const std::uint64_t head = m_local_head;
    detail::Wakeup_errors failures;
    const qvx::platform::Shared_memory_guard guard = this->shared_guard();
    bool cut = this->given_up() || guard.failed();
    if (!cut) {
        {
            spinlock::locker wake(control.wake_spinlock);
            // Stored before the posts and under the wake lock, so a reader woken by them finds the
            // new head.
            shared(control.leading_sequence).store(head);
            CORVIX_RING_TEST_POINT("publish.head_stored");
            control.post_parked_readers(failures);
        }
        cut = guard.failed();
    }
    // Released before a cut is refused below, so other threads are not left spinning on the claim.
    release_claim();
    if (cut)
        this->refuse_cut();
    report_failed_posts(failures, "head committed; notification failed; registrations retained");
    return head;
}

// claim_before is the claim's value from before the reservation. If it was this thread's own
// index, an outer reservation is still open and the claim stays.
template <typename T> void Ring_W<T>::undo_reservation(std::uint64_t length, std::uint32_t claim_before)
{
    const std::uint64_t size = this->byte_size();
    m_local_head -= length;
    // Recomputes the octile from the restored head: at offset 1100 of 4096 bytes, 8800 / 4096
    // gives octile 2.
    m_current_octile = static_cast<std::uint8_t>((m_local_head % size) * 8 / size);
    if (claim_before != detail::thread_index())
        release_claim();
}

template <typename T> void Ring_W<T>::cancel_requests()
{
    this->guarded([this] { clear_all_requests(*this->control()); });
}

template <typename T> void Ring_W<T>::advance_writer_octile_if_needed(std::uint64_t offset)
{
    const std::uint32_t target = detail::octile_of_offset(offset, this->byte_size());
    // Within the same octile no shared memory is read; the guard counts matter only on entering
    // another one.
    if (target == m_current_octile)
        return;
    const std::uint64_t guards = shared(this->control()->octile_guards).load(std::memory_order_acquire);
    // A zero count lets the writer in at once. Otherwise the wait must finish first, and if it
    // throws, the current octile is left unchanged.
    if (detail::octile_byte(guards, target) != 0)
        detail::Octile_wait(*this->control(), this->byte_size(), m_local_head, target).run();
    m_current_octile = static_cast<std::uint8_t>(target);
}

// The head readers can see, which trails the private one while reservations are open.
template <typename T> std::uint64_t Ring_W<T>::published_head() const
{
    return this->guarded(
        [this] { return detail::shared(this->control()->leading_sequence).load(std::memory_order_acquire); });
}

template class Ring_W<char>;

} // namespace corvix
