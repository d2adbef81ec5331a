#pragma once

// The lifecycle anchor of a ring: a small file, never removed by the ring
// code, whose lock serialises creation, attachment and removal of the ring's
// data and control files across processes, and whose records count who is
// attached. The last process to leave removes the other two files.

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/ring_directory.h>

#include <qvx/platform/shared_memory_guard.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix {

namespace detail {
struct Ring_control;
}

// 16 bytes: written stamp first, then process id; cleared the other way round.
struct ring_lifecycle_attachment_record {
    std::uint64_t start_stamp = 0; // 0 when it could not be read
    std::uint32_t pid = 0;         // 0: a free record
    std::uint32_t padding = 0;
};

class Ring_lifecycle_guard_base {
public:
    static constexpr int record_count = 128;

    // The anchor file, native byte order.
    struct Anchor {
        static constexpr std::uint64_t fingerprint_value = 0x9437ec6b2cc30d36ULL;

        std::uint64_t fingerprint = fingerprint_value;
        std::uint8_t reserved[56] = {};
        detail::interprocess_mutex lifecycle_lock;
        std::uint32_t removal_pending = 0; // 1 while the last process removes the other files
        std::uint32_t padding = 0;
        ring_lifecycle_attachment_record records[record_count];
        std::uint8_t padding_at_end[56] = {};
    };

    // Returns holding the lifecycle lock, with stale files removed when
    // nobody is attached; throws ring_acquisition_failure_exception or
    // ring_abi_mismatch_exception.
    Ring_lifecycle_guard_base(const std::string& directory, const std::string& base_name,
                              ring_directory_policy policy);
    ~Ring_lifecycle_guard_base();
    Ring_lifecycle_guard_base(const Ring_lifecycle_guard_base&) = delete;
    Ring_lifecycle_guard_base& operator=(const Ring_lifecycle_guard_base&) = delete;

    bool lifecycle_anchor_exists() const;
    bool ring_files_may_exist() const;
    detail::publish_file_result create_anchor();
    bool attach_anchor();
    std::uint64_t read_anchor_fingerprint_prefix() const;
    void release_anchor_mapping();
    bool recover_before_data_attach();
    // Retries until held, about 1 ms apart; reports each new error.
    void lock_lifecycle();
    void unlock_lifecycle();
    bool remove_ring_files();
    bool attachment_owner_live(const ring_lifecycle_attachment_record& record) const;
    static bool path_absent(const std::string& path);

    // Both under the lifecycle lock. The release returns true when this was
    // the last live attachment: the caller then removes the files.
    void claim_lifecycle_attachment(detail::Ring_control& control);
    bool release_lifecycle_attachment(detail::Ring_control* control);
    // The anchor was found cut short: it is touched no more, and no ring file is removed.
    bool anchor_cut() const { return m_anchor_cut; }

    const ring_directory& directory() const { return m_directory; }
    const std::string& data_path() const { return m_data_path; }
    const std::string& control_path() const { return m_control_path; }
    const std::string& anchor_path() const { return m_anchor_path; }
    bool lock_held() const { return m_lock_held; }
    bool removal_requested() const { return m_removal_requested; }
    void mark_attachment_claimed() { m_attachment_claimed = true; }
    pid_t creator_pid() const { return m_creator_pid; }

private:
    qvx::platform::Shared_memory_guard anchor_guard() const;
    // Checks a guarded section: a cut marks the anchor so and writes a line once.
    bool refuse_cut_anchor(const qvx::platform::Shared_memory_guard& guard);
    void mark_anchor_cut();
    // Whether the anchor's name still holds the file mapped, whole and with its fingerprint: a cut within its
    // page, or a cut and a regrowth, faults nowhere.
    bool anchor_file_whole() const;
    bool wait_for_anchor() const;
    void sweep_stale_records();
    std::uint32_t count_live_records() const;
    void clear_own_record();

    ring_directory m_directory;
    ring_directory_policy m_policy;
    std::optional<ipc::mapped_region> m_anchor_mapping;
    std::string m_directory_prefix;
    std::string m_data_path;
    std::string m_control_path;
    std::string m_anchor_path;
    Anchor* m_anchor = nullptr;
    std::int64_t m_record_index = -1;
    bool m_lock_held = false;
    bool m_removal_requested = false;
    bool m_attachment_claimed = false;
    bool m_anchor_cut = false;
    std::uint64_t m_lock_owner_value = 0;
    dev_t m_anchor_device = 0;
    ino_t m_anchor_inode = 0;
    pid_t m_creator_pid = 0;
};

static_assert(sizeof(ring_lifecycle_attachment_record) == 16);
static_assert(sizeof(Ring_lifecycle_guard_base::Anchor) == 2304);
static_assert(offsetof(Ring_lifecycle_guard_base::Anchor, lifecycle_lock) == 64);
static_assert(offsetof(Ring_lifecycle_guard_base::Anchor, removal_pending) == 192);
static_assert(offsetof(Ring_lifecycle_guard_base::Anchor, records) == 200);

} // namespace corvix
