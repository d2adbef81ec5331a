#pragma once

// The per-process runtime object: the tables, locks, rings and states the
// transport reads and writes, its start-up into a swarm and its teardown.

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/ipc/ring_writer.h>
#include <corvix/detail/message.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/child_release.h>
#include <corvix/detail/process/lifeline.h>
#include <corvix/detail/process/instance_name_cache.h>
#include <corvix/detail/process/private_directory_identity.h>
#include <corvix/detail/process/private_directory_lease.h>
#include <corvix/detail/process/spinlocked.h>
#include <corvix/detail/transceiver.h>
#include <corvix/process_descriptor.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace corvix {

class Coordinator;
class Managed_process;
class Process_message_reader;

namespace detail {
struct Owned_worker_record;
class Managed_child_launch_attempt;

// Shared with whoever must learn that the runtime object went: its pointer is cleared first at teardown.
struct Managed_process_lifetime {
    std::mutex mutex;
    Managed_process* process = nullptr;
};

// Refused start of an owned worker once teardown closed admission.
class Lifecycle_worker_admission_closed : public std::runtime_error {
public:
    Lifecycle_worker_admission_closed() : std::runtime_error("Corvix lifecycle worker admission is closed.")
    {
    }
};
} // namespace detail

// Threads holding the peer-reader map's lock, raised before locking and lowered after unlocking.
extern std::atomic<std::int32_t> g_dispatch_critical_depth;

// Taken exclusively while a process runtime sets up or tears down its tables.
std::shared_mutex& dispatch_shutdown_mutex_instance();

// Holds a lock on the dispatch shutdown mutex, counted in g_dispatch_critical_depth.
template <typename Lock> class Dispatch_lock_guard {
public:
    explicit Dispatch_lock_guard(std::shared_mutex& mutex)
    {
        ++g_dispatch_critical_depth;
        m_lock = Lock(mutex);
    }
    ~Dispatch_lock_guard()
    {
        if (m_lock.owns_lock())
            m_lock.unlock();
        --g_dispatch_critical_depth;
    }
    Dispatch_lock_guard(const Dispatch_lock_guard&) = delete;
    Dispatch_lock_guard& operator=(const Dispatch_lock_guard&) = delete;

private:
    Lock m_lock;
};

class Managed_process : public Derived_transceiver<Managed_process> {
public:
    struct Unpublish_transceiver_notify_body {
        std::uint64_t instance_id;
    };
    struct Terminated_abnormally_body {
        std::int32_t signal_number;
    };
    using sm_body_type_unpublish_transceiver_notify =
        Message<Unpublish_transceiver_notify_body, 16, Managed_process>;
    using sm_body_type_terminated_abnormally =
        Message<Terminated_abnormally_body, 0x80000001, Managed_process>;

    enum Communication_state : int { stopped = 0, paused = 1, running = 2 };

    // One launch of a managed child as the launch step sees it.
    struct Spawn_swarm_process_args {
        std::string binary_path;
        std::vector<std::string> args;
        std::vector<std::string> env_overrides;
        std::uint64_t piid = 0;
        std::uint32_t occurrence = 0;
        Lifetime_policy lifetime;
        std::shared_ptr<detail::Managed_child_custody_record> custody;
    };
    struct Spawn_result {
        bool success = false;               // the child exists and its identity is committed
        bool native_identity_bound = false; // the spawn made a process with a positive pid
        bool lifeline_enabled = false;
        bool lifeline_transferred = false;
        std::string binary_path;
        std::uint64_t piid = 0;
        std::int32_t pid = -1;
        std::uint32_t failure_kind = 0;
        std::uint32_t occurrence = 0;
        std::int32_t error_number = 0;
        std::string message;
    };
    // A launched child this process must reap; pid 0 while only reserved.
    struct Spawned_child_reap_slot {
        std::uint64_t slot_id = 0;
        std::int32_t pid = 0;
        std::uint64_t start_stamp = 0;
        bool start_stamp_valid = false;
        detail::Managed_child_occurrence_token token;
    };

    // Becomes the process's runtime object (s_mproc); init gives it its identity.
    Managed_process();
    // Becomes the process's runtime object (s_mproc) under its id ((process index << 56) | 1).
    explicit Managed_process(instance_id_type process_id);
    ~Managed_process() override;

    // Options, swarm directory, its files, rings, coordinator, reader and handlers, then running.
    void init(int argc, char const* const* argv);
    // In the coordinator's process: launches the described processes and forms the standard groups,
    // throwing init_error when a launch failed or a launched process departed before the start-up
    // barrier. In a launched process: takes the entry function of its branch index (none ends the
    // process with status 1) and learns the groups. Then meets the swarm at the start-up barrier;
    // false when a launched process saw it fail.
    bool branch(std::vector<Process_descriptor>& descriptors);
    // Names the process "corvix_process_<pid>" and runs the entry function.
    void go();

    // Running to paused: readers deliver no more requests.
    void pause();
    // Any state to stopped: calls fail at once, readers are asked to stop without waiting.
    void stop();
    // Waits until this process has read a peer's reply ring up to the sequence, or stops running.
    void flush(std::uint64_t process_instance_id, std::uint64_t flush_sequence);
    // Waits until the readers handled what the peers had published to this process when it began, or
    // until communication stops running. A request thread never waits for its own ring, nor for the
    // request ring of a reader whose request thread waits in a fence itself.
    void wait_for_delivery_fence();
    // Withdraws every transceiver of this process but its own.
    void unpublish_all_transceivers();
    // The coordinator's process at teardown: stops, runs a pending post-handler function of this request
    // thread, and waits until only its own reading sessions remain.
    void stop_own_communication();
    // Closes the launcher's end of every lifeline; the children then end after their lifeline timeout.
    void close_child_lifelines();
    // Asks every custody for a release, each on its own worker.
    void request_all_child_custody_releases(detail::Release_mode mode = detail::Release_mode::passive);

    // Cancels the pending calls to one process (0: to every process); returns how many.
    std::size_t unblock_rpc(std::uint64_t process_instance_id);

    // On a request reader thread, after the running handler returns (earlier deferrals first); elsewhere at
    // once.
    void run_after_current_handler(std::function<void()> function);

    // Stops a departed peer's reader without waiting and removes it off the reader threads; gives up, leaving
    // it to the teardown, when it has not stopped within the reader's stop limit.
    void retire_external_process_reader(const std::shared_ptr<Process_message_reader>& reader);
    // A reader whose thread failed: an external peer's as above, a managed child's through its custody.
    void retire_failed_process_reader(const std::shared_ptr<Process_message_reader>& reader);
    // Ends a managed child occurrence whose reader was retired after a failure, with SIGKILL to its exact
    // process: a child that nobody reads is a crash.
    void end_unread_child(const detail::Managed_child_occurrence_token& token);
    // Takes the peer's reader out of the map and stops it, waiting up to the timeout.
    void remove_process_reader(std::uint64_t process_id, double timeout_seconds);

    // Prepares the reader of a peer's rings; a replaced managed-child reader goes only once its
    // retirement authority is captured. False when a reader stays.
    bool prepare_process_reader(std::uint64_t process_instance_id, std::uint32_t occurrence, bool replace);
    bool capture_replaced_child_communication_authority(const std::shared_ptr<Process_message_reader>& reader);
    // Retirement of one exact occurrence's reader: 0 the authority is held, 1 nothing to retire, 2 refused.
    std::uint8_t capture_child_communication_retirement_authority(const detail::Managed_child_occurrence_token& token,
                                                                  const std::shared_ptr<Process_message_reader>& reader);
    bool begin_child_communication_retirement(const detail::Managed_child_occurrence_token& token,
                                              std::uint64_t release_generation, std::uint64_t& begun_generation,
                                              std::shared_ptr<Process_message_reader>& reader);
    bool complete_child_communication_retirement(const detail::Managed_child_occurrence_token& token,
                                                 const std::shared_ptr<Process_message_reader>& reader);

    // Retires the reader of one exact occurrence off the calling thread, once its authority is captured.
    void retire_child_communication(const detail::Managed_child_occurrence_token& token,
                                    std::shared_ptr<Process_message_reader> reader);
    // Undoes an unfinished retirement and blocks the release attempt of that generation.
    void reset_child_communication_retirement(const detail::Managed_child_occurrence_token& token,
                                              std::uint64_t retirement_ticket);
    void record_release_attempt_blocker(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                        std::uint64_t generation, std::uint64_t process_instance_id,
                                        std::uint32_t occurrence, const char* message);

    // Custody of managed children.
    std::shared_ptr<detail::Managed_child_custody_record> accept_child_custody();
    bool can_accept_child_custody(std::uint64_t piid);
    detail::Managed_child_launch_attempt
    admit_child_custody_occurrence(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                   std::uint64_t process_instance_id, std::uint32_t occurrence);
    detail::Managed_child_occurrence_token child_custody_occurrence_token_exact(std::uint64_t custody_identity,
                                                                               std::uint64_t process_instance_id,
                                                                               std::uint32_t occurrence);
    // The occurrence last admitted for the process instance id; empty when none was.
    detail::Managed_child_occurrence_token active_child_occurrence_token(std::uint64_t process_instance_id);
    void note_child_initialization_complete(const detail::Managed_child_occurrence_token& token);
    void note_child_publication_retired(const detail::Managed_child_occurrence_token& token);
    void note_child_os_exit(const detail::Managed_child_occurrence_token& token, int wait_status,
                            bool wait_status_known);
    void note_child_custody_failure(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                    const Managed_child_failure& failure);
    // Starts or reruns the custody's release on a worker: every owned process exits (by itself, or ended
    // with the graceful ladder in cleanup mode), its reader is retired and its names withdrawn.
    void request_child_custody_release(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                       detail::Release_mode mode = detail::Release_mode::passive);
    void start_child_custody_release_worker(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                            std::uint64_t generation);
    void execute_child_custody_release_attempt(std::shared_ptr<detail::Managed_child_custody_record> record,
                                               std::uint64_t generation, std::uint64_t process_instance_id,
                                               std::uint32_t occurrence);
    bool execute_current_slot_child_retirement(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                               const std::vector<detail::Managed_child_release_occurrence>& list,
                                               std::uint64_t generation, detail::Release_mode mode);
    bool execute_exact_historical_child_communication(
        const std::shared_ptr<detail::Managed_child_custody_record>& record,
        const std::vector<detail::Managed_child_release_occurrence>& list, std::uint64_t generation);
    // Ends every owned process of a cleanup release; true once the sweep is done.
    bool run_child_release_cleanup_sweep(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                         const std::vector<detail::Managed_child_release_occurrence>& list,
                                         std::uint64_t generation, bool cleanup_done);
    void fail_release_attempt(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                              std::uint64_t generation, const Managed_child_failure& failure,
                              std::uint64_t process_instance_id);

    // Native actions on one exact occurrence.
    Managed_child_native_termination_request
    request_child_native_termination(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                     const Managed_child_occurrence_identity& identity,
                                     std::chrono::steady_clock::time_point deadline);
    void execute_child_native_action(const detail::Managed_child_occurrence_token& token, std::uint64_t action_id,
                                     std::chrono::steady_clock::time_point deadline, bool graceful);
    bool wait_for_child_native_exit(const detail::Managed_child_occurrence_token& token,
                                    std::chrono::steady_clock::time_point deadline);
    // Sends the signal only while the pid still carries the occurrence's start stamp.
    Managed_child_native_error signal_child_native_exact(const detail::Managed_child_occurrence_token& token,
                                                         int signal_number);
    // The release's cleanup: true when the occurrence has exited at the end.
    bool cleanup_child_native(const detail::Managed_child_occurrence_token& token);
    void retire_child_custody_if_complete(const std::shared_ptr<detail::Managed_child_custody_record>& record);

    // The launch step shared by every launcher; a throw is recorded as kind 8 and rethrown.
    Spawn_result spawn_swarm_process(const Spawn_swarm_process_args& args,
                                     detail::Managed_child_launch_attempt& attempt);
    Spawn_result spawn_swarm_process_impl(const Spawn_swarm_process_args& args,
                                          detail::Managed_child_launch_attempt& attempt);
    // Non-blocking waitpid over the reap slots.
    void reap_finished_children();
    // At teardown: reaps every child still awaiting it, ending one that does not go (exact pids only).
    void reap_remaining_children();
    // The coordinator's process lets an exited occurrence leave the swarm on a worker: a death by a
    // signal as a crash with its number, any other exit as the end of a draining or an unexpected one.
    // An occurrence whose release was asked for before its exit was ended by the runtime: it drained.
    void start_child_exit_departure(const Managed_child_occurrence_identity& identity, int wait_status,
                                    bool wait_status_known, bool released);
    // Closes the lifeline of a first exit fact and queues its exit for every subscriber taken with it.
    void dispatch_child_exit_publication(detail::Managed_child_exit_publication publication);
    void dispatch_child_exit_subscription(const std::shared_ptr<detail::Managed_child_exit_subscription_state>& state,
                                          const Managed_child_exit& exit);
    // Starts the dispatcher once; false when its thread cannot be made.
    bool ensure_child_exit_dispatcher();
    void run_child_exit_dispatcher();
    // Returns once nothing is queued or being delivered.
    void wait_for_child_exit_deliveries();
    // Delivers what is queued, then ends the dispatcher.
    void stop_child_exit_dispatcher();
    // Closes and forgets the launcher's end of an occurrence's lifeline.
    bool release_lifeline(const Managed_child_occurrence_identity& identity);

    // Runs the body on a thread of its own, inside an exception boundary; refused until the reaper runs.
    void start_owned_lifecycle_worker(std::function<void()> body, const char* name, std::uint64_t process_id,
                                      std::uint32_t occurrence);
    // Starts the thread that joins finished workers and opens their admission.
    void start_owned_lifecycle_reaper();
    // Closes admission for good and joins every worker and the reaper; refused on a worker.
    void join_owned_lifecycle_workers();

    detail::spinlocked_umap<std::uint64_t, Transceiver*> instance_map;
    // Filled by the coordinator's publications, in the coordinator's process.
    detail::spinlocked_umap<std::string, std::uint64_t> name_map;
    detail::spinlocked_umap<std::string, std::uint64_t> type_id_cache;
    detail::Instance_name_cache instance_name_cache;
    // Callbacks waiting for the announcement of a (type id, name); each removes itself when it runs.
    std::map<std::pair<std::uint64_t, std::string>, std::list<std::function<void()>>> publication_waiters;
    std::mutex publication_waiters_mutex;

    std::recursive_mutex handler_mutex;
    detail::Handler_registry handler_registry;
    std::atomic<std::int32_t> dispatches_in_flight{0};

    std::map<instance_id_type, std::shared_ptr<Process_message_reader>> peer_readers;
    std::shared_mutex peer_readers_mutex;

    std::atomic<int> communication_state{stopped};
    std::mutex communication_mutex;
    std::condition_variable communication_changed;
    std::unique_ptr<Ring_W<char>> request_ring; // "req"
    std::unique_ptr<Ring_W<char>> reply_ring;   // "rep"

    std::mutex owned_worker_mutex;
    std::condition_variable owned_worker_condition;
    std::list<std::shared_ptr<detail::Owned_worker_record>> owned_workers;
    bool owned_reaper_started = false; // worker admission is open
    bool owned_workers_closing = false;
    bool owned_reaper_joining = false;
    bool owned_reaper_joined = false;
    std::uint64_t next_owned_worker_id = 1;
    std::thread owned_lifecycle_reaper;

    std::function<int()> entry_function = [] { return 0; };
    std::string binary_name;
    std::uint64_t pid = 0;
    std::uint64_t process_start_stamp = 0; // 0 when the platform could not tell
    std::chrono::steady_clock::time_point creation_time;
    bool skip_startup_barrier = false;
    // The standard groups "_corvix_all_processes" and "_corvix_external_processes", set by branch.
    std::uint64_t all_processes_group_id = 0;
    std::uint64_t external_processes_group_id = 0;
    std::shared_ptr<detail::Managed_process_lifetime> lifetime =
        std::make_shared<detail::Managed_process_lifetime>();

    // In the founding process: the swarm's coordinator and the swarm directory, which it removes at teardown.
    std::unique_ptr<Coordinator> coordinator;
    std::uint64_t swarm_id = 0;
    detail::Private_directory_identity directory_identity;
    detail::Private_directory_lease directory_lease;
    bool directory_lease_in_use = false;

    // Where the peers' ring files lie.
    std::string swarm_directory;

    // Notified whenever a reader's delivered sequence changes or a reader finishes.
    std::mutex delivery_mutex;
    std::condition_variable delivery_condition;

    std::deque<std::uint64_t> flush_queue;
    std::mutex flush_mutex;
    std::condition_variable flush_condition;

    int open_reading_sessions = 0;
    std::mutex reading_sessions_mutex;
    std::condition_variable reading_sessions_condition;

    std::atomic<bool> transport_stopped{false};

    // Managed children: custodies by identity, the occurrence last admitted per process instance id.
    std::mutex custody_mutex;
    std::condition_variable custody_changed;
    std::map<std::uint64_t, std::shared_ptr<detail::Managed_child_custody_record>> custody_records;
    std::map<std::uint64_t, detail::Managed_child_active_occurrence> active_occurrences;
    std::uint64_t next_custody_identity = 1;
    std::vector<Managed_child_native_change_signal> native_change_signals;

    std::mutex spawned_children_mutex;
    std::vector<Spawned_child_reap_slot> spawned_child_reap_slots;
    std::uint64_t next_reap_slot_id = 1;

    // Launcher ends of child lifelines by (custody identity, process instance id, occurrence).
    std::mutex lifelines_mutex;
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>, int> lifelines;

    // The child-exit dispatcher and its queue of subscription states (linked through `next`).
    std::mutex child_exit_mutex;
    std::condition_variable child_exit_changed;
    std::thread child_exit_dispatcher;
    detail::Managed_child_exit_subscription_state* child_exit_queue_head = nullptr;
    detail::Managed_child_exit_subscription_state* child_exit_queue_tail = nullptr;
    bool child_exit_delivering = false;
    bool child_exit_dispatcher_stop = false;

    // What a relaunch of each process instance id starts from.
    std::mutex launch_recipes_mutex;
    std::map<std::uint64_t, Spawn_swarm_process_args> launch_recipes;
};

} // namespace corvix
