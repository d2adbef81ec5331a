#pragma once

// The reservations of one managed launch: the reader of the child's rings, a
// reap slot, the coordinator's initialization reservation and the lifeline
// pipe. Each is committed once the child's native identity is known;
// whatever is not committed is rolled back when the attempt ends, and the
// attempt then settles its occurrence in the custody record.

#include <corvix/detail/process/child_custody.h>

#include <cstdint>
#include <memory>

namespace corvix {

class Managed_process;

namespace detail {

class Name_table_coordinator;

struct Managed_child_setup_settlement {
    std::shared_ptr<Managed_child_custody_record> record; // empty once settled
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;

    // Marks the occurrence settled (with a native process or without) once; whether it has a process.
    bool settle() noexcept;
};

class Managed_child_launch_attempt {
public:
    Managed_child_launch_attempt() = default;
    Managed_child_launch_attempt(Managed_process* process, std::shared_ptr<Managed_child_custody_record> record,
                                 std::uint64_t piid, std::uint32_t occurrence);
    ~Managed_child_launch_attempt();
    Managed_child_launch_attempt(Managed_child_launch_attempt&& other) noexcept;
    Managed_child_launch_attempt& operator=(Managed_child_launch_attempt&& other) noexcept;
    Managed_child_launch_attempt(const Managed_child_launch_attempt&) = delete;
    Managed_child_launch_attempt& operator=(const Managed_child_launch_attempt&) = delete;

    void reserve_posix_reap_slot();
    void cancel_posix_native_handoff();
    // Bit 0: the reap slot was found again through its token; bit 8: an exit status was recorded.
    unsigned commit_posix_native_handoff(int pid, bool exited, bool status_known, int wait_status);
    bool acquire_initialization_reservation(Name_table_coordinator* coordinator);
    bool create_lifeline(int* error);
    void close_lifeline_read_endpoint();
    bool transfer_lifeline_write();
    void rollback_posix_reap_reservation() noexcept;
    void rollback_initialization() noexcept;
    void rollback_reader() noexcept;

    Managed_child_setup_settlement settlement;
    Managed_process* process = nullptr;
    std::shared_ptr<Managed_child_custody_record> record;
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;
    std::uint32_t reader_state = 0;         // 0 none, 1 prepared, 2 kept
    std::uint32_t initialization_state = 0; // 0 none, 1 reserved, 2 committed
    Name_table_coordinator* coordinator = nullptr;
    std::uint32_t reap_state = 0; // 0 none, 1 slot reserved, 2 native identity committed
    std::uint64_t reap_slot_id = 0;
    int lifeline_read = -1;
    int lifeline_write = -1;

private:
    void end() noexcept;
};

} // namespace detail
} // namespace corvix
