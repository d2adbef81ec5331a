#pragma once

// The coordinator's methods that the transport itself calls: type ids, which
// it hands out for names, and the publication of transceiver names, whose
// registry belongs to the process runtime that derives from this class.

#include <corvix/detail/process/process_group.h>
#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvix {

class Coordinator : public Derived_transceiver<Coordinator> {
public:
    // One pending invitation of an external process, under the process instance id reserved for it.
    struct External_process_invitation_record {
        enum State : std::uint32_t { open = 0, revoked = 1, expired = 2 };
        std::string token;
        // Steady-clock nanoseconds: the claim deadline while open, the end of the grace while revoked.
        std::int64_t deadline = 0;
        // The external process's rings and messages carry it.
        std::uint32_t occurrence = 0;
        std::uint32_t state = open;
    };
    // How long a revoked invitation stays before it expires; no claim succeeds meanwhile.
    static constexpr std::int64_t invitation_revocation_grace_ns = 2'000'000'000;

    // Becomes the process's coordinator (s_coord) under a service id; starts the invitations' clean-up.
    Coordinator();
    ~Coordinator() override;

    // The blocking calls of the exported methods below on the coordinator `target`: carried out directly
    // in the coordinator's own process where the export allows it, else sent and waited for.
    static std::uint64_t rpc_resolve_type(std::uint64_t target, const std::string& type_name);
    static std::uint64_t rpc_resolve_instance(std::uint64_t target, const std::string& name);
    static std::uint64_t rpc_wait_for_instance(std::uint64_t target, const std::string& name);
    static std::uint64_t rpc_publish_transceiver(std::uint64_t target, std::uint64_t type_id,
                                                 std::uint64_t instance_id, const std::string& name);
    static bool rpc_unpublish_transceiver(std::uint64_t target, std::uint64_t instance_id);
    static std::uint64_t rpc_begin_process_draining(std::uint64_t target, std::uint64_t process_instance_id);
    static std::uint64_t rpc_begin_collective_shutdown(std::uint64_t target, std::uint64_t process_instance_id);
    static std::uint64_t rpc_make_process_group(std::uint64_t target, const std::string& name,
                                                const std::unordered_set<std::uint64_t>& members);
    static void rpc_print(std::uint64_t target, const std::string& text);
    static void rpc_mark_initialization_complete(std::uint64_t target, std::uint64_t process_instance_id);
    static void rpc_enable_recovery(std::uint64_t target, std::uint64_t process_instance_id);
    static std::uint64_t rpc_join_swarm(std::uint64_t target, const std::string& program, std::int32_t branch_index);
    static bool rpc_claim_external_process_invitation(std::uint64_t target, std::uint64_t process_instance_id,
                                                      const std::string& token);

    // The id of a type name: a known name keeps its id, a new one takes the next counter value. Never 0.
    std::uint64_t resolve_type(const std::string& type_name);

    // The instance published under a name, 0 when none is.
    virtual std::uint64_t resolve_instance(const std::string& name) = 0;
    // Answers when the name is published; the answer may come later, through a deferral.
    virtual std::uint64_t wait_for_instance(const std::string& name) = 0;
    // The instance id when the name was published, 0 when the publication was refused.
    virtual std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                              const std::string& name) = 0;
    virtual bool unpublish_transceiver(std::uint64_t instance_id) = 0;
    // Ends a process's initialisation, whose reservation a launch or a branch took.
    virtual void mark_initialization_complete(std::uint64_t process_instance_id) = 0;
    // Publishes a transceiver of this process from this process, also from inside a handler, whose
    // reply state it leaves as it was; answers the callers that waited for the name. 0 when refused.
    virtual std::uint64_t publish_local_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                                    const std::string& name) = 0;

    // One log record of the text as it is, at the info level.
    void print(const std::string& text);

    // A process announces that it drains; the answer is the head of this process's reply ring,
    // up to which the announcer reads before it goes.
    std::uint64_t begin_process_draining(std::uint64_t process_instance_id);
    void note_draining_state_change();
    // True once every process this coordinator knows drains; false after the bound.
    bool wait_for_all_draining(std::uint64_t process_instance_id);
    // Re-evaluates `done` at each draining change until it holds (true) or the deadline passes (false).
    bool wait_for_draining_state(const std::function<bool()>& done,
                                 std::optional<std::chrono::steady_clock::time_point> deadline);
    bool draining(std::uint64_t process_index) const;
    // Every process this coordinator knows, with duplicates and zeros: its registries, the members of
    // "_corvix_all_processes" and the peers this process reads, but not those only invited so far. The
    // caller holds no coordinator lock.
    void collect_known_process_candidates_unlocked(std::vector<std::uint64_t>& candidates);
    bool all_known_processes_draining_unlocked();
    // True when this coordinator knows no process or only the given one.
    bool is_sole_known_process_unlocked(std::uint64_t process_instance_id);

    // A process announces its own entry into the collective shutdown; the answer is the head of
    // this process's reply ring, all ones when refused.
    std::uint64_t begin_collective_shutdown(std::uint64_t process_instance_id);
    bool in_collective_shutdown(std::uint64_t process_index) const;

    // Completions of one group, collected under the groups' lock and written after it.
    struct Pending_completion {
        std::string group_name;
        std::vector<Process_group::Barrier_completion> completions;
    };

    // The new group's instance id; 0 for a name in use or a refused publication, which leaves no trace.
    std::uint64_t make_process_group(const std::string& name,
                                     const std::unordered_set<std::uint64_t>& members);
    bool publish_process_group(Process_group& group, const std::string& name);
    // The caller holds m_groups_lock; the process leaves the open cycles of every group, and with
    // `remove_from_groups` their member sets too.
    std::vector<Pending_completion> collect_pending_barrier_completions_unlocked(std::uint64_t process_iid,
                                                                                 bool remove_from_groups,
                                                                                 Barrier_scope scope);
    // The caller holds no coordinator lock.
    void emit_pending_barrier_completions(const std::vector<Pending_completion>& pending);
    // True when the group has a member other than `own` that is not an admitted external process.
    bool group_has_non_external_peer(const std::string& group_name, std::uint64_t own);
    std::optional<std::unordered_set<std::uint64_t>> process_group_members(const std::string& name);
    std::unordered_set<std::uint64_t> groups_of_process(std::uint64_t process_iid);

    // Marks the custody of the exact occurrence that sent the request for recovery, unless its release
    // was requested; a request naming another process, or from a process without custody, changes nothing.
    void enable_recovery(std::uint64_t process_instance_id);
    // Starts a further instance of a program (empty: this one) for a branch index (1 to 126) as a
    // managed child with a new process index; its process instance id, 0 when refused or failed.
    virtual std::uint64_t join_swarm(const std::string& program, std::int32_t branch_index);
    // An external process claims the invitation reserved for it with its token; true when admitted.
    // This coordinator admits nobody.
    virtual bool claim_external_process_invitation(std::uint64_t process_instance_id, const std::string& token);
    // Every pending invitation ends: its process counts as draining and its reader goes.
    void cancel_all_external_process_invitations();
    // An invitation reserves the id, whatever its state.
    bool external_process_invitation_exists(std::uint64_t process_instance_id);
    // The process becomes a member of "_corvix_all_processes" and "_corvix_external_processes", each
    // made and published when missing; on failure both are left as they were.
    bool add_external_process_to_standard_groups(std::uint64_t process_instance_id);
    // Makes each standard group that is missing, with this coordinator's process as the only member of
    // "_corvix_all_processes", so that the managed children launched one by one become members as well.
    void make_missing_standard_groups();
    // A process admitted through an invitation and not departed since.
    virtual bool is_admitted_external_process(std::uint64_t process_instance_id);
    // At the coordinator's teardown: nothing waits for the admitted external processes to drain.
    virtual void mark_external_processes_draining();
#if defined(CORVIX_TEST_HOOKS)
    // Reserves the next process index for an external process: prepares its reader with the occurrence and
    // opens an invitation with the token until the deadline. 0 when no index or reader was available.
    std::uint64_t invite_external_process(const std::string& token, std::uint32_t occurrence,
                                          std::chrono::steady_clock::time_point deadline);
    std::optional<External_process_invitation_record> external_process_invitation(std::uint64_t process_instance_id);
#endif
    // Set by the finalisation of the coordinator's process: invitations and recovery are refused.
    std::atomic<bool> m_invitations_closing{false};

    // The members of the group's open cycle of the barrier that have not arrived; empty without one.
    std::vector<std::uint64_t> barrier_laggards(const std::string& group_name,
                                                const std::string& barrier_name);

protected:
    // Exports the methods above under their fixed ids; the most derived constructor calls it.
    void export_coordinator_rpcs();
    // A new incarnation of a process is not draining; a departed one counts as drained.
    void set_draining(std::uint64_t process_index, bool draining);
    void set_in_collective_shutdown(std::uint64_t process_index, bool entered);
    // The processes of the registry that derives from this class, each under its own lock.
    virtual void append_registered_processes(std::vector<std::uint64_t>& candidates);
    // The processes whose rings this process reads, but for pending invitations.
    void append_peer_processes(std::vector<std::uint64_t>& candidates);
    // Leaves the open cycles of every group, under the groups' lock, and writes what that completes.
    void drop_from_barriers(std::uint64_t process_iid, bool remove_from_groups, Barrier_scope scope);
    // A launched or joining process becomes a member of each standard group that exists, and leaves them
    // again.
    void add_to_standard_groups(std::uint64_t process_iid);
    // The same; the caller holds m_groups_lock.
    void add_to_standard_groups_unlocked(std::uint64_t process_iid);
    void remove_from_standard_groups(std::uint64_t process_iid);
    // Destroys the groups while the registry that withdraws their names still exists.
    void destroy_process_groups();

    std::mutex m_groups_lock;

    // Invitations of external processes by reserved process instance id; the clean-up thread sleeps on the
    // condition until the earliest deadline and every change wakes it.
    std::mutex m_invitation_lock;
    std::condition_variable m_invitation_condition;
    std::unordered_map<std::uint64_t, External_process_invitation_record> m_invitations;

private:
    // Revokes open invitations past their deadline and expires revoked ones past their grace: the reserved
    // process drains and its prepared reader goes.
    void external_process_invitation_cleanup_loop();

    // Known processes, each once, that do not drain.
    std::vector<std::uint64_t> known_processes_still_running();
    // The caller holds m_groups_lock; an entry left empty goes.
    void forget_membership_unlocked(std::uint64_t process_iid, std::uint64_t group_iid);

    std::array<std::atomic<bool>, 128> m_draining{};
    std::array<std::atomic<bool>, 128> m_in_collective_shutdown{};
    std::mutex m_draining_state_lock;
    std::uint64_t m_draining_state_generation = 0;
    std::atomic<bool> m_draining_state_waiter{false};
    std::condition_variable m_draining_state_condition;
    const std::int64_t m_draining_wait_seconds = 20;

    std::map<std::string, Process_group> m_groups;
    std::map<std::uint64_t, std::unordered_set<std::uint64_t>> m_groups_of_process;

    std::mutex m_type_mutex;

    bool m_invitation_cleanup_stop = false;
    std::thread m_invitation_cleanup_thread;
    // Withdrawn in reverse order of export.
    std::vector<std::function<void()>> m_withdrawals;
};

// The coordinator's methods as remote procedures, under their fixed ids.
namespace coordinator_rpc {
using resolve_type = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                          &Coordinator::resolve_type, 1, true, false>;
using resolve_instance = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                              &Coordinator::resolve_instance, 2, true, false>;
using wait_for_instance = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                               &Coordinator::wait_for_instance, 3, false, false>;
using publish_transceiver =
    Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(std::uint64_t, std::uint64_t, const std::string&),
                         &Coordinator::publish_transceiver, 4, false, false>;
using unpublish_transceiver = Transceiver::RPCTC_d<bool (Coordinator::*)(std::uint64_t),
                                                   &Coordinator::unpublish_transceiver, 5, true, false>;
using begin_process_draining = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(std::uint64_t),
                                                    &Coordinator::begin_process_draining, 11, false, false>;
using begin_collective_shutdown =
    Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(std::uint64_t),
                         &Coordinator::begin_collective_shutdown, 32, false, false>;
using make_process_group =
    Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&,
                                                        const std::unordered_set<std::uint64_t>&),
                         &Coordinator::make_process_group, 6, true, false>;
using print =
    Transceiver::RPCTC_d<void (Coordinator::*)(const std::string&), &Coordinator::print, 7, true, false>;
using mark_initialization_complete =
    Transceiver::RPCTC_d<void (Coordinator::*)(std::uint64_t), &Coordinator::mark_initialization_complete, 8,
                         true, false>;
using enable_recovery = Transceiver::RPCTC_d<void (Coordinator::*)(std::uint64_t),
                                             &Coordinator::enable_recovery, 10, true, false>;
using join_swarm = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&, std::int32_t),
                                        &Coordinator::join_swarm, 12, false, false>;
using claim_external_process_invitation =
    Transceiver::RPCTC_d<bool (Coordinator::*)(std::uint64_t, const std::string&),
                         &Coordinator::claim_external_process_invitation, 13, false, false>;
} // namespace coordinator_rpc

// The counter behind run-time type ids: starts at 0x80000002, each new id is the incremented value.
std::uint64_t make_type_id();

} // namespace corvix
