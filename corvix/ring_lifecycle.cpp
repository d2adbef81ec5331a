/*
 * Decides when a ring's data and control files are kept and when they go, using a small anchor
 * file that participants map. The anchor holds a lock and the attachment records; the constructor
 * finds or makes it, takes the lock, sweeps records of dead processes and removes leftover files
 * if no owner is alive. claim_lifecycle_attachment then enters a record, and
 * release_lifecycle_attachment drops it and requests removal when it was the last. The destructor
 * carries that removal out. The anchor can be cut short while mapped, so a guard watches the
 * accesses, and a cut anchor stops removal.
 */
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_file_publish.h>
#include <corvix/detail/ipc/ring_lifecycle.h>
#include <corvix/detail/ipc/ring_test_hooks.h>

#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace corvix {
namespace {

using detail::shared;

constexpr int anchor_checks = 64;
constexpr int yielding_checks = 8;

bool path_exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Neither there nor known to be absent counts as there.
bool path_may_exist(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

} // namespace

// On success the constructor returns with the lifecycle lock still held, so the data can be
// attached and a record claimed before another process decides about the files. A throw must clean
// up by hand, since the destructor does not run.
Ring_lifecycle_guard_base::Ring_lifecycle_guard_base(const std::string& directory, const std::string& base_name,
                                                     ring_directory_policy policy)
    : m_directory(directory, policy), m_policy(policy), m_directory_prefix(directory + "/"),
      m_data_path(m_directory_prefix + base_name), m_control_path(m_data_path + "_control"),
      m_anchor_path(m_data_path + "_lifecycle"), m_creator_pid(detail::current_process_id())
{
    if (!lifecycle_anchor_exists()) {
        // Without an anchor nothing tells who uses the files, so the constructor waits for one to
        // appear and otherwise leaves the files alone.
        if (ring_files_may_exist()) {
            if (!wait_for_anchor()) {
                throw ring_acquisition_failure_exception("Ring data/control files exist without a lifecycle "
                                                         "anchor; refusing to attach or delete them.");
            }
        } else if (create_anchor() == detail::publish_file_result::failed) {
            // already_exists is no failure: another process published its anchor first, and the
            // wait below finds that one.
            throw ring_acquisition_failure_exception();
        }
    }
    if (!wait_for_anchor())
        throw ring_acquisition_failure_exception();
    bool private_anchor = m_directory.named_directory_still_owned();
    try {
        if (private_anchor)
            detail::open_private_file(m_anchor_path, ipc::read_only);
    } catch (...) {
        private_anchor = false;
    }
    if (!private_anchor)
        throw ring_acquisition_failure_exception("Ring lifecycle anchor is not private to this account.");
    struct stat info {};
    if (lstat(m_anchor_path.c_str(), &info) != 0)
        throw ring_acquisition_failure_exception();
    // Another size means another layout, so the anchor is not mapped; its first eight bytes are
    // read from the file for the message.
    if (info.st_size != sizeof(Anchor)) {
        throw ring_abi_mismatch_exception(Anchor::fingerprint_value, read_anchor_fingerprint_prefix(),
                                          "Ring lifecycle anchor");
    }
    if (!attach_anchor())
        throw ring_acquisition_failure_exception();
    bool recovered = false;
    {
        const qvx::platform::Shared_memory_guard guard = anchor_guard();
        const std::uint64_t found = shared(m_anchor->fingerprint).load(std::memory_order_acquire);
        // A value read through a failed guard says nothing about the build, so the cut is dealt
        // with further down instead.
        if (found != Anchor::fingerprint_value && !guard.failed()) {
            release_anchor_mapping();
            throw ring_abi_mismatch_exception(Anchor::fingerprint_value, found, "Ring lifecycle anchor");
        }
        if (!guard.failed())
            lock_lifecycle();
        try {
            recovered = m_lock_held && recover_before_data_attach();
        } catch (...) {
            unlock_lifecycle();
            release_anchor_mapping();
            throw;
        }
        if (refuse_cut_anchor(guard)) {
            // The lock word lies in the cut file, so the flag is dropped without a release.
            m_lock_held = false;
            release_anchor_mapping();
            throw ring_acquisition_failure_exception("Ring lifecycle anchor was cut short.");
        }
    }
    if (!recovered) {
        unlock_lifecycle();
        release_anchor_mapping();
        throw ring_acquisition_failure_exception();
    }
}

Ring_lifecycle_guard_base::~Ring_lifecycle_guard_base()
{
    // In a forked child the process id differs, so only the mapping is released and the parent's
    // record, lock and files stay.
    if (detail::current_process_id() == m_creator_pid && m_anchor && !m_anchor_cut) {
        const qvx::platform::Shared_memory_guard guard = anchor_guard();
        if ((!m_attachment_claimed || m_removal_requested) && !m_lock_held)
            lock_lifecycle();
        // With no attachment claimed, files that a broken-off setup left behind are cleared here,
        // but only if no live record remains.
        if (!m_attachment_claimed && !m_anchor_cut) {
            clear_own_record();
            sweep_stale_records();
            if (count_live_records() == 0)
                remove_ring_files();
        }
        if (m_removal_requested && !m_anchor_cut) {
            // When a file remains, removal_pending stays set and the next constructor tries the
            // removal again.
            if (remove_ring_files())
                shared(m_anchor->removal_pending).store(0);
            m_removal_requested = false;
        }
        if (m_lock_held)
            unlock_lifecycle();
        refuse_cut_anchor(guard);
    }
    release_anchor_mapping();
}

bool Ring_lifecycle_guard_base::lifecycle_anchor_exists() const
{
    return path_exists(m_anchor_path);
}

bool Ring_lifecycle_guard_base::ring_files_may_exist() const
{
    return path_may_exist(m_data_path) || path_may_exist(m_control_path);
}

bool Ring_lifecycle_guard_base::wait_for_anchor() const
{
    // Eight quick checks that only yield, then 56 with a backoff, then a last look.
    for (int check = 0; check < anchor_checks; ++check) {
        if (lifecycle_anchor_exists())
            return true;
        if (check < yielding_checks)
            sched_yield();
        else
            detail::native_error_backoff();
    }
    return lifecycle_anchor_exists();
}

detail::publish_file_result Ring_lifecycle_guard_base::create_anchor()
{
    return detail::publish_initialized_ring_file<Anchor>(
        m_anchor_path, m_directory, [](Anchor* anchor) { new (anchor) Anchor(); },
        m_policy == ring_directory_policy::plain_paths);
}

bool Ring_lifecycle_guard_base::attach_anchor()
{
    try {
        const ipc::file_mapping file = m_directory.open(m_anchor_path, ipc::read_write);
        struct stat info {};
        if (fstat(file.native_handle(), &info) != 0)
            return false;
        // Device and inode let anchor_file_whole tell later whether the path still leads to the
        // mapped file.
        m_anchor_device = info.st_dev;
        m_anchor_inode = info.st_ino;
        m_anchor_mapping.emplace(file, ipc::read_write);
        m_anchor = static_cast<Anchor*>(m_anchor_mapping->address());
        return true;
    } catch (const qvx::platform::Shared_mapping_refused& refused) {
        release_anchor_mapping();
        throw ring_acquisition_failure_exception(refused.what());
    } catch (...) {
        release_anchor_mapping();
        return false;
    }
}

std::uint64_t Ring_lifecycle_guard_base::read_anchor_fingerprint_prefix() const
{
    std::uint64_t prefix = 0;
    const int fd = ::open(m_anchor_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    if (pread(fd, &prefix, sizeof prefix, 0) != static_cast<ssize_t>(sizeof prefix))
        prefix = 0;
    ::close(fd);
    return prefix;
}

void Ring_lifecycle_guard_base::release_anchor_mapping()
{
    m_anchor = nullptr;
    m_anchor_mapping.reset();
}

// Runs under the lifecycle lock. A removal left pending by an earlier process is finished first;
// after that the files are kept only if a live record remains. False means that files could not be
// removed, and the constructor then gives up.
bool Ring_lifecycle_guard_base::recover_before_data_attach()
{
    if (shared(m_anchor->removal_pending).load(std::memory_order_acquire) != 0) {
        if (!remove_ring_files())
            return false;
        shared(m_anchor->removal_pending).store(0);
    }
    sweep_stale_records();
    if (count_live_records() > 0)
        return true;
    return remove_ring_files();
}

// Keeps trying until the lock is taken or the anchor is found cut; errors do not end the loop, and
// one is printed only when it differs from the one before. Callers must look at m_lock_held
// afterwards, as a cut anchor returns without the lock.
void Ring_lifecycle_guard_base::lock_lifecycle()
{
    if (m_anchor_cut)
        return;
    const qvx::platform::Shared_memory_guard guard = anchor_guard();
    std::error_code previous(0, std::system_category());
    for (;;) {
        bool acquired = false;
        std::error_code error;
        if (m_anchor->lifecycle_lock.try_lock_cleanup(m_lock_owner_value, acquired, &error) || guard.failed())
            break;
        if (error != previous) {
            detail::native_diagnostic("[corvix][mutex] mandatory mutex acquisition error ",
                                      static_cast<std::uint64_t>(error.value()),
                                      "; original acquisition duty retained.\n", true);
        }
        previous = error;
        detail::native_error_backoff();
    }
    m_lock_held = !refuse_cut_anchor(guard);
}

void Ring_lifecycle_guard_base::unlock_lifecycle()
{
    m_lock_held = false;
    if (m_anchor_cut)
        return;
    const qvx::platform::Shared_memory_guard guard = anchor_guard();
    std::uint64_t expected = m_lock_owner_value;
    // The token carries its owner's process id; a forked child sees its parent's there and must
    // not release the lock.
    const bool ours = detail::instance_pid(m_lock_owner_value) ==
                      static_cast<std::uint32_t>(detail::current_process_id());
    if (!m_anchor || !ours || !shared(m_anchor->lifecycle_lock.owner_word).compare_exchange_strong(expected, 0)) {
        // An anchor cut short, faulted or not, holds zeros where the token was: no other owner.
        if (!guard.failed() && anchor_file_whole()) {
            detail::native_diagnostic("[corvix][ring] Lifecycle token changed before release, PID ",
                                      static_cast<std::uint64_t>(m_creator_pid),
                                      "; preserving foreign ownership.\n", true);
        } else {
            mark_anchor_cut();
        }
    }
    refuse_cut_anchor(guard);
}

qvx::platform::Shared_memory_guard Ring_lifecycle_guard_base::anchor_guard() const
{
    return qvx::platform::Shared_memory_guard(m_anchor_mapping ? &m_anchor_mapping->registration() : nullptr);
}

bool Ring_lifecycle_guard_base::anchor_file_whole() const
{
    // The same file, long enough and with the right fingerprint: if one of these fails, the
    // missing token is put down to a cut anchor, not to another owner.
    struct stat info {};
    return lstat(m_anchor_path.c_str(), &info) == 0 && info.st_dev == m_anchor_device &&
           info.st_ino == m_anchor_inode && static_cast<std::uint64_t>(info.st_size) >= sizeof(Anchor) &&
           m_anchor && shared(m_anchor->fingerprint).load(std::memory_order_acquire) == Anchor::fingerprint_value;
}

// Call after work on the anchor and before its results are used: true means that values read under
// the guard may not be real.
bool Ring_lifecycle_guard_base::refuse_cut_anchor(const qvx::platform::Shared_memory_guard& guard)
{
    if (!guard.failed())
        return false;
    mark_anchor_cut();
    return true;
}

void Ring_lifecycle_guard_base::mark_anchor_cut()
{
    if (!m_anchor_cut) {
        m_anchor_cut = true;
        // The request rested on records in the anchor, which no longer count once it is cut.
        m_removal_requested = false;
        char line[1024];
        const std::size_t limit = sizeof line - 1;
        std::size_t length =
            detail::append_text(line, 0, limit, "[corvix][ring] Lifecycle anchor cut short: ");
        length = detail::append_text(line, length, limit, m_anchor_path.c_str());
        length = detail::append_text(line, length, limit, "; its ring files are left as they are.\n");
        detail::write_fully(STDERR_FILENO, line, length);
    }
}

bool Ring_lifecycle_guard_base::remove_ring_files()
{
    // Whatever decided the removal may have read zero pages of a cut file.
    if (m_anchor_cut || qvx::platform::shared_memory_access_failed(m_anchor))
        return false;
    for (const std::string* path : {&m_control_path, &m_data_path}) {
        try {
            detail::open_private_file(*path, ipc::read_only);
        } catch (...) {
            // A file that fails the check is left in place; if it exists, path_absent below turns
            // the result false.
            continue;
        }
        m_directory.remove(*path);
    }
    return path_absent(m_control_path) && path_absent(m_data_path);
}

// Takes an owner for live unless something shows otherwise, since a wrong answer would delete
// files in use.
bool Ring_lifecycle_guard_base::attachment_owner_live(const ring_lifecycle_attachment_record& record) const
{
    // Any peer writes the record: a pid of 0 or beyond the range of process ids names no live owner.
    const std::uint32_t pid = shared(record.pid).load(std::memory_order_acquire);
    int error = 0;
    // Only ESRCH proves absence; an error such as EPERM comes from a process that exists.
    if (!qvx::platform::signal_recorded_process(pid, 0, &error) && error == ESRCH)
        return false;
    if (detail::macos_process_is_exited_or_zombie(pid) ==
        (detail::process_state_known | detail::process_exited_or_zombie)) {
        return false;
    }
    const std::uint64_t stamp = shared(record.start_stamp).load(std::memory_order_acquire);
    // The claimer stores 0 when it could not read its own start stamp, and then the process id
    // alone decides.
    if (stamp == 0)
        return true;
    std::uint64_t current = 0;
    if (!detail::read_process_start_stamp(static_cast<pid_t>(pid), &current, nullptr))
        return true;
    // Process ids are reused: a record with stamp 500 is stale if that id now belongs to a process
    // stamped 900.
    return current == stamp;
}

bool Ring_lifecycle_guard_base::path_absent(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Needs the lifecycle lock, because finding a free record and filling it are separate steps. An
// object holds one record at most.
void Ring_lifecycle_guard_base::claim_lifecycle_attachment(detail::Ring_control& control)
{
    if (!m_anchor || m_anchor_cut || m_record_index >= 0)
        throw ring_acquisition_failure_exception();
    const qvx::platform::Shared_memory_guard guard = anchor_guard();
    sweep_stale_records();
    const Start_stamp_reading stamp = current_process_start_stamp();
    for (int index = 0; index < record_count && m_record_index < 0; ++index) {
        ring_lifecycle_attachment_record& record = m_anchor->records[index];
        if (shared(record.pid).load(std::memory_order_acquire) != 0)
            continue;
        // Stamp before pid: a nonzero pid marks the record as taken, and whoever sees it must find
        // the stamp already there.
        shared(record.start_stamp).store(stamp.available ? stamp.stamp : 0);
        shared(record.pid).store(static_cast<std::uint32_t>(detail::current_process_id()));
        m_record_index = index;
        shared(control.lifecycle_attachments).store(count_live_records());
    }
    if (refuse_cut_anchor(guard))
        throw ring_acquisition_failure_exception("Ring lifecycle anchor was cut short.");
    if (m_record_index < 0)
        throw ring_acquisition_failure_exception();
}

// Returns true when this was the last live attachment. The files stay for now: the request is
// noted here and the destructor removes them.
bool Ring_lifecycle_guard_base::release_lifecycle_attachment(detail::Ring_control* control)
{
    const qvx::platform::Shared_memory_guard guard = anchor_guard();
    if (!m_anchor || m_anchor_cut || m_record_index < 0) {
        if (control)
            shared(control->lifecycle_attachments)
                .store(m_anchor && !m_anchor_cut ? count_live_records() : 0);
        refuse_cut_anchor(guard);
        return false;
    }
    sweep_stale_records();
    // The own record is still counted, so 1 means nobody else is left; with 2 live, the other one
    // keeps the files.
    const bool last = count_live_records() < 2;
    if (last) {
        // Marked before the record is cleared, so if this process dies in between, the next
        // constructor still finds the removal to do.
        shared(m_anchor->removal_pending).store(1);
        m_removal_requested = true;
        CORVIX_RING_TEST_POINT("removal.pending");
    }
    if (detail::current_process_id() == m_creator_pid)
        clear_own_record();
    if (control)
        shared(control->lifecycle_attachments).store(count_live_records());
    return !refuse_cut_anchor(guard) && last;
}

void Ring_lifecycle_guard_base::sweep_stale_records()
{
    for (ring_lifecycle_attachment_record& record : m_anchor->records) {
        if (shared(record.pid).load(std::memory_order_acquire) != 0 && !attachment_owner_live(record)) {
            // Pid 0 alone frees the record; a claim overwrites the stamp before it stores a new
            // pid.
            shared(record.pid).store(0);
            shared(record.start_stamp).store(0);
        }
    }
}

std::uint32_t Ring_lifecycle_guard_base::count_live_records() const
{
    std::uint32_t live = 0;
    for (const ring_lifecycle_attachment_record& record : m_anchor->records)
        live += attachment_owner_live(record) ? 1 : 0;
    return live;
}

void Ring_lifecycle_guard_base::clear_own_record()
{
    // Index -1 means no record is held, so a second call does nothing.
    if (m_record_index < 0)
        return;
    ring_lifecycle_attachment_record& record = m_anchor->records[m_record_index];
    shared(record.pid).store(0);
    shared(record.start_stamp).store(0);
    m_record_index = -1;
}

} // namespace corvix
