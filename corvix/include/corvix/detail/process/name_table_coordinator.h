#pragma once

// The coordinator that the founding process creates: the registry of names
// and published transceivers, grouped by owning process, and the callers
// waiting for a name, answered through a deferral when it is published.

#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/crash_recovery.h>
#include <corvix/detail/process/managed_process.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvix::detail {

// The reader through which the coordinator's process received a process's
// messages; it tells one incarnation of a process from the next.
struct Process_reader_identity {
    std::uint64_t custody_identity = 0;
    std::uint64_t process_iid = 0;
    std::uint32_t occurrence = 0;

    bool operator==(const Process_reader_identity&) const = default;
};

// A process that ended, as its own report tells.
struct Crash_info {
    std::uint64_t process_iid = 0;
    std::uint32_t process_index = 0;
    std::int32_t status = 0;
};

enum Process_departure_reason : std::uint32_t { crash = 0, normal_exit = 1, unexpected_exit = 2 };

// What the lifecycle handler is told when a process leaves.
struct process_lifecycle_event {
    std::uint64_t process_iid = 0;
    std::uint32_t process_index = 0;
    Process_departure_reason reason = crash;
    std::int32_t status = 0; // the signal number of a crash, else 0
};

// The reader of a process admitted from outside: no custody, its attach occurrence.
bool external_identity(const Process_reader_identity& reader);

// The identity stamped on the message this thread handles, when it came from
// the process of `instance_id` and carries one; none otherwise.
std::optional<Process_reader_identity> current_reader_identity(std::uint64_t instance_id);

class Name_table_coordinator : public Coordinator {
public:
    // What every process is told about a publication or an unpublication.
    struct Instance_announcement_body {
        std::uint64_t type_id;
        std::uint64_t instance_id;
        variable_buffer name;
        std::array<const variable_buffer*, 1> variable_buffers() const { return {&name}; }
    };
    using sm_body_type_instance_published = Message<Instance_announcement_body, 14, Coordinator>;
    using sm_body_type_instance_unpublished = Message<Instance_announcement_body, 15, Coordinator>;

    struct Pending_instance_publication {
        std::uint64_t type_id = 0;
        std::uint64_t instance_id = 0;
        std::string name;
    };

    // Publications this process may hold at once.
    static constexpr std::size_t max_publications_per_process = 0xffff;

    Name_table_coordinator();
    ~Name_table_coordinator() override;

    std::uint64_t resolve_instance(const std::string& name) override;
    std::uint64_t wait_for_instance(const std::string& name) override;
    std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                      const std::string& name) override;
    bool unpublish_transceiver(std::uint64_t instance_id) override;
    // 0 unless the transceiver belongs to this process and the process object exists.
    std::uint64_t publish_local_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                            const std::string& name) override;

    // The instance id, or 0 when refused: an empty or held name, an id already published, a full
    // process, or a process whose first publication is not its own process transceiver.
    std::uint64_t publish_transceiver_with_reader_identity(std::uint64_t type_id, std::uint64_t instance_id,
                                                           const std::string& name,
                                                           const Process_reader_identity& reader);
    // Removes one publication; a process's own instance id removes the whole process. A given
    // identity must be the one the publication was made with; a crash report is taken only for a
    // whole process, from itself, with the identity of the reader that relayed it.
    bool unpublish_transceiver_exact(std::uint64_t instance_id,
                                     const std::optional<Process_reader_identity>& reader,
                                     const std::optional<Crash_info>& crash = std::nullopt);
    // The whole-process departure of a managed child whose exact occurrence exited: also for a child
    // that never published, as long as the coordinator still counts it and no newer occurrence took
    // its place.
    bool depart_exited_child(const Process_reader_identity& reader, const std::optional<Crash_info>& crash);
    // The same for a child whose custody release was asked for before it exited: the runtime ended it,
    // so it leaves as a draining process does, whatever signal ended it and whichever step came first.
    bool depart_released_child(const Process_reader_identity& reader);

    // Told about every departure, on the departing thread with no coordinator lock held.
    void set_lifecycle_handler(std::function<void(const process_lifecycle_event&)> handler);
    void emit_lifecycle_event(const process_lifecycle_event& event);

    // Relaunches the crashed managed child on a worker when its custody enabled recovery, the crashed
    // occurrence is its latest, and the policy agrees; returns at once.
    void recover_if_required(const Crash_info& info, const Managed_child_occurrence_token& token);
#if defined(CORVIX_TEST_HOOKS)
    // Whether a crash is recovered (none: always) and what runs the relaunch (none: at once).
    void set_recovery_policy(std::function<bool(const Crash_info&)> policy);
    void set_recovery_runner(std::function<void(const Crash_info&, const Recovery_control&)> runner);
#endif

    // Refused (0) without a runtime, once teardown admission closed, for a branch index outside 1 to 126,
    // or when 126 processes are known or initialising; a join for a branch still initialising answers its
    // id. A failed or throwing launch leaves no join record and no group membership behind.
    std::uint64_t join_swarm(const std::string& program, std::int32_t branch_index) override;

    // Refused (false) unless an open invitation reserved the id of the sender, its reader carries the
    // invitation's occurrence, the deadline has not passed and the token is right; a late claim or a wrong
    // token revokes the invitation. An admitted process publishes without being held back.
    bool claim_external_process_invitation(std::uint64_t process_instance_id, const std::string& token) override;
    bool is_admitted_external_process(std::uint64_t process_instance_id) override;
    void mark_external_processes_draining() override;

    // A launch or a branch starts a process's initialisation; while any process initialises, the
    // announcement of a process's first publication is held back.
    void reserve_initialization(std::uint64_t process_instance_id);
    // Ends it; the last one ending announces every held publication, in the order held.
    void mark_initialization_complete(std::uint64_t process_instance_id) override;

    // Callers now deferred, over all names.
    std::size_t waiting_callers();

    // A launched child's process: its (empty) entry and its membership of the standard groups that exist,
    // both made before its exit can depart it; and whether it still initialises. A managed occurrence that
    // already departed, or one older than an occurrence known since, is refused (false): a launching thread
    // that comes late must not bring back what its child's crash report took away.
    bool know_launched_process(const Process_reader_identity& occurrence);
    bool initializing(std::uint64_t process_instance_id);
    // The process was launched or published and has not departed since.
    bool knows_process(std::uint64_t process_instance_id);
    // Waits until exactly that child occurrence published the name (its instance id), or until `cancelled`
    // is set (0) or the occurrence left the swarm (the instance it had published under the name, else 0);
    // every publication, every departure and every custody release request wakes it.
    std::uint64_t wait_for_managed_child_instance(const std::string& name, std::uint64_t custody_identity,
                                                  std::uint64_t piid, std::uint32_t occurrence,
                                                  const std::atomic<bool>& cancelled);
    void wake_publication_waiters();
    // A released managed child drains from here on.
    void set_draining_flag(std::uint64_t process_index) { set_draining(process_index, true); }
    // A released managed child whose whole departure was refused (it never published, or its exit came after
    // its custody was gone) leaves the groups and their open cycles all the same.
    void drop_released_child_from_groups(std::uint64_t process_instance_id)
    {
        drop_from_barriers(process_instance_id, true, Barrier_scope::all_barriers);
    }

protected:
    // Gives a process its (empty) entry, so that it may publish before its process transceiver.
    void know_process(std::uint64_t process_instance_id);
    // The processes with publications, admitted from outside, joined and still initialising.
    void append_registered_processes(std::vector<std::uint64_t>& candidates) override;

private:
    struct Transceiver_publication {
        std::uint64_t type_id = 0;
        std::string name;
        Process_reader_identity reader;
    };
    struct Waited_instance_info {
        // Each waiting sender is answered once; the count is of its deferred calls.
        std::unordered_map<std::uint64_t, std::size_t> waiters;
        std::uint64_t common_function_iid = 0;
    };

    // How a whole process leaves: withdrawn, or noticed at its exit (with or without a release asked for
    // before it); an exit may be of a child that never published.
    enum class Departure { withdrawal, exit, released_exit };
    bool unpublish_exact(std::uint64_t instance_id, const std::optional<Process_reader_identity>& reader,
                         const std::optional<Crash_info>& crash, Departure departure);
    void forget_process_unlocked(std::uint64_t process_instance_id);
    // Ends the process's initialisation; what the last one ending releases.
    std::vector<Pending_instance_publication>
    finalize_initialization_tracking(std::uint64_t process_instance_id);
    template <typename M>
    void announce(std::uint64_t type_id, std::uint64_t instance_id, const std::string& name);

    // The relaunch of one recovery; `launched` admits one launch.
    void relaunch_recovered_child(const std::shared_ptr<Managed_child_custody_record>& record,
                                  const Managed_child_occurrence_token& token,
                                  const Managed_process::Spawn_swarm_process_args& recipe,
                                  std::atomic<bool>& launched);
    bool recovery_cancelled() const;
    // The external process's (empty) entry, unless the id is known, joined or launched already.
    bool admit_external_process(std::uint64_t process_instance_id, std::uint32_t occurrence);
    void forget_external_process(std::uint64_t process_instance_id);
    // Takes back what a join reserved for a process that did not start.
    void undo_join(std::uint64_t process_instance_id);
    void forget_join_unlocked(std::uint64_t process_instance_id);

    std::uint64_t resolve_managed_child_instance_locked(const std::string& name, std::uint64_t custody_identity,
                                                       std::uint64_t piid, std::uint32_t occurrence,
                                                       const std::atomic<bool>& cancelled);
    // The coordinator no longer counts the process, or its process transceiver is another occurrence's.
    bool managed_child_occurrence_gone_locked(std::uint64_t custody_identity, std::uint64_t piid,
                                              std::uint32_t occurrence);
    // The newest managed occurrence of each process that was known or departed; under m_registry_lock.
    struct Occurrence_mark {
        Process_reader_identity occurrence;
        bool departed = false;
    };
    // Whether the launched occurrence may be known; marks it when it may.
    bool mark_launched_occurrence_locked(const Process_reader_identity& occurrence);
    void mark_departed_occurrence_locked(const Process_reader_identity& occurrence);

    // The instance that exactly that departed child occurrence had published under the name, or 0.
    std::uint64_t departed_managed_child_instance_locked(const std::string& name, std::uint64_t custody_identity,
                                                         std::uint64_t piid, std::uint32_t occurrence);

    std::mutex m_publication_lock;
    std::mutex m_registry_lock;
    std::condition_variable m_publication_condition;
    std::map<std::uint64_t, std::map<std::uint64_t, Transceiver_publication>> m_publications;
    // What each process's last departed occurrence had published (instance to publication): a readiness
    // wait that looks only after a child published and crashed still finds the name it was waiting for.
    std::map<std::uint64_t, std::map<std::uint64_t, Transceiver_publication>> m_departed_publications;
    std::map<std::string, Waited_instance_info> m_instance_waiters;
    std::unordered_map<std::uint64_t, Occurrence_mark> m_occurrence_marks;
    std::mutex m_initialization_lock;
    std::unordered_set<std::uint64_t> m_initializing_processes;
    std::vector<Pending_instance_publication> m_held_publications;
    // Joined processes that have not finished initialising, both ways; under m_registry_lock.
    std::unordered_map<std::int32_t, std::uint64_t> m_joined_by_branch;
    std::unordered_map<std::uint64_t, std::int32_t> m_join_branch_of_process;
    // Admitted external processes and their attach occurrence; under m_registry_lock.
    std::unordered_map<std::uint64_t, std::uint32_t> m_external_processes;
    std::mutex m_handler_lock;
    std::function<void(const process_lifecycle_event&)> m_lifecycle_handler;
    std::function<bool(const Crash_info&)> m_recovery_policy;
    std::function<void(const Crash_info&, const Recovery_control&)> m_recovery_runner;
};

} // namespace corvix::detail
