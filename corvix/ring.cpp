/*
 * Opens, checks and releases the files behind a ring, for its reader and its writer side. The
 * constructor creates the control file if it is absent, maps it, compares its fingerprint and
 * claims an attachment, all before it unlocks the lifecycle. The destructor gives the attachment
 * back and removes the files if the guard says so. Another process can shorten a mapped file at
 * any time, so reads of shared memory run under a Shared_memory_guard whose failed() is asked
 * afterwards, and a ring found cut is given up.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring.h>
#include <corvix/detail/ipc/ring_damage_reports.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_file_publish.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <unistd.h>

#include <cstdio>
#include <new>

namespace corvix {

// The id is written in hexadecimal, the other numbers in decimal. For prefix req and id 42,
// custody 3 with occurrence 1 gives req2a_cust3_occ1, occurrence 1 alone gives req2a_occ1, and two
// zeros give req2a. With custody set, the occurrence is written even when it is 0.
std::string get_base_filename(const std::string& prefix, std::uint64_t process_instance_id,
                              std::uint32_t occurrence, std::uint64_t custody)
{
    // The longest suffix has 16 + 5 + 20 + 4 + 10 = 55 characters and a closing null, so it fits.
    char suffix[96];
    const auto id = static_cast<unsigned long long>(process_instance_id);
    if (custody != 0) {
        std::snprintf(suffix, sizeof suffix, "%llx_cust%llu_occ%u", id, static_cast<unsigned long long>(custody),
                      occurrence);
    } else if (occurrence != 0) {
        std::snprintf(suffix, sizeof suffix, "%llx_occ%u", id, occurrence);
    } else {
        std::snprintf(suffix, sizeof suffix, "%llx", id);
    }
    return prefix + suffix;
}

template <typename T, bool Is_reader>
Ring<T, Is_reader>::Ring(const std::string& directory, const std::string& base_name, std::size_t ring_size,
                         ring_directory_policy policy)
    : m_guard(checked_ring_directory(directory, ring_size), base_name, policy),
      m_data(directory, base_name, ring_size, policy, Is_reader ? ipc::read_only : ipc::read_write),
      m_control_path(m_guard.control_path())
{
    if (Ring_lifecycle_guard_base::path_absent(m_control_path)) {
        const detail::publish_file_result created = create();
        // already_exists is no failure by itself: another process may have published the file
        // since the test above. It counts as one only if the file has vanished again.
        if (created == detail::publish_file_result::failed ||
            (created == detail::publish_file_result::already_exists &&
             Ring_lifecycle_guard_base::path_absent(m_control_path))) {
            throw ring_acquisition_failure_exception();
        }
    } else if (Ring_lifecycle_guard_base::path_absent(m_control_path)) {
        throw ring_acquisition_failure_exception();
    }
    if (!attach()) {
        m_control_mapping.reset();
        throw ring_acquisition_failure_exception();
    }
    const qvx::platform::Shared_memory_guard guard = shared_guard();
    const std::uint64_t found = detail::shared(m_control->abi_fingerprint).load(std::memory_order_acquire);
    // A value read from a cut file means nothing, so a mismatch is reported only while the guard
    // has not failed; the cut itself is handled below.
    if (found != Control::fingerprint_value && !guard.failed()) {
        m_control = nullptr;
        m_control_mapping.reset();
        throw ring_abi_mismatch_exception(Control::fingerprint_value, found, "Ring control block");
    }
    if (!guard.failed())
        m_guard.claim_lifecycle_attachment(*m_control);
    // Not attached to a file cut meanwhile: its attachment count would be this process's alone.
    if (guard.failed()) {
        give_up();
        throw ring_acquisition_failure_exception("Ring control file was cut short while it was attached.");
    }
    m_guard.mark_attachment_claimed();
    m_guard.unlock_lifecycle();
}

template <typename T, bool Is_reader> Ring<T, Is_reader>::~Ring()
{
    // A forked child holds a copy of this object but no attachment of its own. It drops its
    // mapping and leaves the count and the files to the creator.
    if (detail::current_process_id() != m_guard.creator_pid()) {
        m_control = nullptr;
        m_control_mapping.reset();
        return;
    }
    const qvx::platform::Shared_memory_guard guard = shared_guard();
    if (!m_guard.lock_held())
        m_guard.lock_lifecycle();
    // A null control block tells the release below that there is no block left to work with.
    if (m_control && (given_up() || !files_intact()))
        m_control = nullptr;
    // Whether this was the last attachment is the anchor's to tell, which guards its own reads.
    const bool remove = m_guard.release_lifecycle_attachment(m_control);
    if (remove)
        m_data.mark_for_removal();
    if (guard.failed())
        give_up();
    m_control = nullptr;
    // Unmapped before the control file is removed.
    m_control_mapping.reset();
    if (remove) {
        m_guard.directory().remove(m_control_path);
        CORVIX_RING_TEST_POINT("removal.control_removed");
    }
}

template <typename T, bool Is_reader> detail::publish_file_result Ring<T, Is_reader>::create()
{
    return detail::publish_initialized_ring_file<Control>(
        m_control_path, m_guard.directory(), [](Control* control) { new (control) Control(); }, false);
}

template <typename T, bool Is_reader> bool Ring<T, Is_reader>::attach()
{
    try {
        m_control_file.emplace(m_guard.directory().open(m_control_path, ipc::read_write));
        // The size must match exactly: in a shorter file, reading the end of the block could touch
        // memory with no file behind it.
        if (m_control_file->size() != sizeof(Control)) {
            m_control_file.reset();
            return false;
        }
        m_control_mapping.emplace(*m_control_file, ipc::read_write);
        m_control = static_cast<Control*>(m_control_mapping->address());
        detail::forget_reported_damage(*m_control);
        return true;
    } catch (const qvx::platform::Shared_mapping_refused& refused) {
        // A refused mapping is thrown on with its reason, while other errors only give false and
        // leave the constructor to throw a general one.
        m_control = nullptr;
        m_control_file.reset();
        throw ring_acquisition_failure_exception(refused.what());
    } catch (...) {
        m_control = nullptr;
        m_control_file.reset();
        return false;
    }
}

template <typename T, bool Is_reader> bool Ring<T, Is_reader>::files_intact() const
{
    return m_control_file && file_holds(*m_control_file, sizeof(Control)) && m_data.file_intact();
}

template <typename T, bool Is_reader> bool Ring<T, Is_reader>::control_cut_or_wiped() const
{
    // The sizes are tested first, so the fingerprint is not read from a file already known to be
    // cut.
    return !files_intact() ||
           (m_control && detail::shared(m_control->abi_fingerprint).load(std::memory_order_acquire) !=
                             Control::fingerprint_value);
}

template <typename T, bool Is_reader>
qvx::platform::Shared_memory_guard Ring<T, Is_reader>::shared_guard() const
{
    // Null while no control file is mapped; the guard then covers the data views alone.
    const qvx::platform::Shared_mapping_registration* control =
        m_control_mapping ? &m_control_mapping->registration() : nullptr;
    return qvx::platform::Shared_memory_guard(control, m_data.first_view(), m_data.second_view());
}

template <typename T, bool Is_reader> void Ring<T, Is_reader>::give_up() const
{
    // Only the first caller gets past this, so the cut is reported once per ring object.
    if (m_given_up.exchange(true))
        return;
    char line[1024];
    // One byte of the buffer is kept out of the limit. The line is put together in fixed storage
    // and written as one piece.
    const std::size_t limit = sizeof line - 1;
    std::size_t length = detail::append_text(line, 0, limit, "[corvix][ring] Ring file cut short under ");
    if (!Is_reader) {
        length = detail::append_text(line, length, limit, "its writer");
    } else if (m_reported_slot >= 0) {
        // Slot 3 gives: Ring file cut short under reader slot 3.
        length = detail::append_text(line, length, limit, "reader slot ");
        length = detail::append_decimal(line, length, limit, static_cast<std::uint64_t>(m_reported_slot));
    } else {
        length = detail::append_text(line, length, limit, "a reader");
    }
    length = detail::append_text(line, length, limit, "; refusing the ring ");
    length = detail::append_text(line, length, limit, data_path().c_str());
    length = detail::append_text(line, length, limit, ".\n");
    detail::write_fully(STDERR_FILENO, line, length);
}

template <typename T, bool Is_reader> void Ring<T, Is_reader>::refuse_cut() const
{
    give_up();
    throw corrupted_ring_exception("Corvix ring file was cut short.");
}

// The member templates are defined in this source file, so other element types would not link
// without a line of their own here.
template class Ring<char, true>;
template class Ring<char, false>;

} // namespace corvix
