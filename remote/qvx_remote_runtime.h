#pragma once

// The application's interprocess runtime for hosted workers: started as the coordinator of a new swarm with
// the remote UI bridge, finalised only on the thread that started it, and brought down by a shutdown that
// first lets hosted-worker operations and the cleanups of live worker hosts finish.

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/managed_child_launch.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QObject;

namespace qvx {

class QVX_RemoteRuntime {
public:
    enum class Shutdown_completion : int { finalized = 0, retry_pending = 1 };

    struct Shutdown_completion_observation_state;

    // Cancels its observation when destroyed or overwritten.
    class Shutdown_completion_observation {
    public:
        Shutdown_completion_observation() = default;
        explicit Shutdown_completion_observation(std::shared_ptr<Shutdown_completion_observation_state> state);
        Shutdown_completion_observation(Shutdown_completion_observation&& other) noexcept;
        Shutdown_completion_observation& operator=(Shutdown_completion_observation&& other) noexcept;
        ~Shutdown_completion_observation();
        Shutdown_completion_observation(const Shutdown_completion_observation&) = delete;
        Shutdown_completion_observation& operator=(const Shutdown_completion_observation&) = delete;

        bool empty() const { return !state; }
        void cancel();

    private:
        std::shared_ptr<Shutdown_completion_observation_state> state;
    };

    class Hosted_worker_native_recovery;

    // Every start and close of a hosted worker session: a task on a thread of its own whose result reaches
    // the receiver's thread once, or else its cleanup. Defined beside the sessions.
    struct Hosted_worker_lifecycle_callbacks;
    class Hosted_worker_lifecycle_operation;

    struct Hosted_worker_native_recovery_snapshot {
        unsigned long long pending_publications = 0;
        unsigned long long unfinished_custodies = 0;
        bool startup_sealed = false;
        bool changes_observable = true;
        std::vector<corvix::Managed_child_native_status> native_statuses;
    };

    // The shared-memory formats of this runtime's transport, which a peer must share to join its swarm.
    struct Corvix_ipc_format {
        // "0x" and 16 lower-case hexadecimal digits each.
        std::string ring_abi_fingerprint;
        std::string ring_lifecycle_anchor_fingerprint;
        unsigned long long ring_abi_version = 0;
        unsigned long long ring_lifecycle_version = 0;
    };

    static bool initialize(int argc, char** argv, const std::string& ui_bridge_name);
    static bool initialize_transport_only(int argc, char** argv);
    static bool is_initialized();
    static void install_logging();
    static Corvix_ipc_format corvix_ipc_format();
    static std::string ui_bridge_name();
    static Shutdown_completion_observation observe_shutdown_completion(
        QObject* receiver, std::function<void(Shutdown_completion)> callback);

    struct QVX_hosted_worker_host_spawn_context {
        unsigned long long process_instance_id = 0;
        std::string host_instance_name;
    };

    static std::vector<std::string> runtime_shared_library_filename_candidates(const std::string& name);
    static std::string default_runtime_artifact_path(const std::string& name,
                                                     const std::vector<std::string>& candidates);
    static std::string default_worker_family_adapter_path(const std::string& name);
    static std::string default_hosted_worker_host_executable_path();

    // Each call takes the next process index; throws once the index space is used up.
    static unsigned long long make_process_instance_id();
    static unsigned long long process_index_of_instance(unsigned long long id);
    static std::string hosted_worker_host_name_for_instance(unsigned long long id);
    static QVX_hosted_worker_host_spawn_context make_hosted_worker_host_spawn_context();

    // Empty custody on failure; a host that is not ready in time is still returned.
    static corvix::Managed_child_custody spawn_hosted_worker_host(
        const std::string& executable, const std::vector<std::string>& arguments,
        unsigned long long process_instance_id, const std::string& host_instance_name, int readiness_timeout_ms,
        const std::vector<std::string>& environment_overrides);
    static corvix::Managed_child_custody spawn_hosted_worker_host(
        const QVX_hosted_worker_host_spawn_context& context, const std::string& executable,
        const std::vector<std::string>& arguments, int readiness_timeout_ms,
        const std::vector<std::string>& environment_overrides);
    // 0 for an invalid context or while the host has not published its name.
    static unsigned long long resolve_hosted_worker_host_transceiver(
        const QVX_hosted_worker_host_spawn_context& context);
    static bool release_hosted_worker_host(const corvix::Managed_child_custody& custody, int timeout_ms);
    // As a release, but the host loses its lifeline and is ended natively if it does not go by itself:
    // SIGTERM with SIGCONT at half the time limit, SIGKILL at three quarters; never blocks past the limit.
    static bool cleanup_hosted_worker_host(const corvix::Managed_child_custody& custody, int timeout_ms);
    // The callback hears (sender instance id, signal number) of every abnormal termination in the swarm, on
    // the transport's reader thread; the result removes the handler and must run before finalisation.
    static std::function<void()> register_crash_handler(std::function<void(unsigned long long, int)> callback);

    // Empty when refused; must run on the receiver's thread.
    static std::shared_ptr<Hosted_worker_lifecycle_operation> admit_hosted_worker_lifecycle_operation(
        Hosted_worker_lifecycle_callbacks callbacks);
    // True when every registered operation settled; closes admission until the next initialisation.
    static bool drain_hosted_worker_lifecycle_operations();

    // True while completion is still to come or a retry is needed; false once the runtime is finalised.
    static bool shutdown();
    static bool shutdown_with_completion();

    struct detail {
        enum class Runtime_admission_state : int {
            open = 0,
            draining = 1,
            finalizing = 2,
            retry_pending = 3,
            finalized = 4,
        };

        enum class Custody_lease_state : int {
            unregistered = 0,
            reserved = 1,
            armed = 2,
            claimed = 3,
            cleaning = 4,
            done = 5,
        };

        enum class Hosted_worker_custody_claim_disposition : int {
            no_lease = 0,
            claimed_elsewhere = 1,
            claimed = 2,
            not_claimable = 3,
        };

        using Custody_cleanup = std::function<bool(const corvix::Managed_child_custody&)>;

        // One started host in a session's recovery view: pending until the spawn hands in its custody.
        struct Hosted_worker_native_custody {
            corvix::Managed_child_custody custody;
            bool publication_pending = true;
            bool cleanup_finished = false;
        };

        struct Hosted_worker_native_recovery_state {
            std::mutex mutex;
            std::vector<std::shared_ptr<Hosted_worker_native_custody>> custodies;
            std::vector<corvix::Managed_child_native_change_signal> change_signals;
            bool startup_sealed = false;
            // Cleared once a custody could not be observed: a waiter may then miss changes.
            bool changes_observable = true;
        };

        // Shared by its session and, while armed or claimed, by the runtime through `self`.
        struct Hosted_worker_custody_lease {
            Custody_cleanup cleanup;
            corvix::Managed_child_custody custody;
            std::thread::id claimant;
            Hosted_worker_custody_lease* previous = nullptr;
            Hosted_worker_custody_lease* next = nullptr;
            std::shared_ptr<Hosted_worker_custody_lease> self;
            std::shared_ptr<Hosted_worker_native_recovery_state> recovery_state;
            std::shared_ptr<Hosted_worker_native_custody> native_custody;
            Custody_lease_state state = Custody_lease_state::unregistered;

            ~Hosted_worker_custody_lease();

            // False when the view is sealed for starts and this reservation is for one; no view registers
            // nothing.
            bool reserve_native_recovery(const Hosted_worker_native_recovery* recovery,
                                         bool refuse_after_startup_seal);
            // Only the first publication counts, empty or not.
            void publish_native_custody(const corvix::Managed_child_custody& custody);
            void finish_native_cleanup();
        };

        // Only a claimed transaction has effects; dropping it unfinished hands the lease back.
        class Hosted_worker_custody_transaction {
        public:
            Hosted_worker_custody_transaction() = default;
            Hosted_worker_custody_transaction(std::shared_ptr<Hosted_worker_custody_lease> lease,
                                              Hosted_worker_custody_claim_disposition disposition);
            Hosted_worker_custody_transaction(Hosted_worker_custody_transaction&& other) noexcept;
            Hosted_worker_custody_transaction& operator=(Hosted_worker_custody_transaction&& other) noexcept;
            ~Hosted_worker_custody_transaction();

            Hosted_worker_custody_claim_disposition disposition() const { return m_disposition; }
            // Kept after the finish, so that its holder can tell whose lease it was.
            const std::shared_ptr<Hosted_worker_custody_lease>& lease() const { return m_lease; }
            void finish(bool cleaned);

        private:
            std::shared_ptr<Hosted_worker_custody_lease> m_lease;
            Hosted_worker_custody_claim_disposition m_disposition = Hosted_worker_custody_claim_disposition::no_lease;
        };

        struct Custody_lease_counts {
            unsigned long long reserved = 0;
            unsigned long long armed = 0;
            unsigned long long claimed = 0;
        };

        static bool local_hosted_workers_available();
        static Runtime_admission_state admission_state();
        static Custody_lease_counts custody_lease_counts();

        static void enter_hosted_worker_lifecycle_access();
        static void leave_hosted_worker_lifecycle_access();
        static void enter_hosted_worker_outward_boundary();
        static void leave_hosted_worker_outward_boundary();
        static void begin_hosted_worker_lifecycle_runtime_drain();

        static std::shared_ptr<Hosted_worker_custody_lease> reserve_hosted_worker_custody_cleanup(
            Custody_cleanup cleanup, const Hosted_worker_native_recovery* recovery = nullptr,
            bool refuse_after_startup_seal = false);
        static void publish_hosted_worker_native_custody(const std::shared_ptr<Hosted_worker_custody_lease>& lease,
                                                         const corvix::Managed_child_custody& custody);
        // A spawn whose custody also goes into the lease, whether or not the spawn succeeded.
        static corvix::Managed_child_custody spawn_hosted_worker_host_with_custody(
            const std::string& executable, const std::vector<std::string>& arguments,
            unsigned long long process_instance_id, const std::string& host_instance_name,
            int readiness_timeout_ms, const std::vector<std::string>& environment_overrides,
            const std::shared_ptr<Hosted_worker_custody_lease>& lease);
        static void arm_hosted_worker_custody_cleanup(const std::shared_ptr<Hosted_worker_custody_lease>& lease,
                                                      corvix::Managed_child_custody custody);
        static Hosted_worker_custody_transaction claim_hosted_worker_custody_cleanup(
            const std::shared_ptr<Hosted_worker_custody_lease>& lease);

        // The request a spawn hands the transport: the caller's arguments followed by the logging options.
        static corvix::Spawn_options hosted_worker_host_spawn_options(
            const std::string& executable, const std::vector<std::string>& arguments,
            unsigned long long process_instance_id, const std::string& host_instance_name,
            const std::vector<std::string>& environment_overrides);

        static bool resume_hosted_worker_runtime_shutdown(unsigned long long ticket);

        // Provided by the hosted worker sessions' lifecycle admission: reopened with the ticket that its
        // deferred operations resume shutdown with; the drain is false while an operation defers shutdown.
        static void reset_hosted_worker_lifecycle_admission(unsigned long long ticket);
        static bool drain_hosted_worker_lifecycle_operations_for_shutdown();
        static std::size_t hosted_worker_lifecycle_operation_count();
    };

    // What a session's started hosts are natively, and exact termination of one occurrence among them. Each
    // handle made has a view of its own; copies share it.
    class Hosted_worker_native_recovery {
    public:
        Hosted_worker_native_recovery();

        Hosted_worker_native_recovery_snapshot snapshot() const;
        // Empty when no unfinished custody knows the occurrence.
        corvix::Managed_child_custody custody_for_occurrence(
            const corvix::Managed_child_occurrence_identity& identity) const;
        corvix::Managed_child_native_termination_request request_native_termination(
            const corvix::Managed_child_occurrence_identity& identity,
            std::chrono::steady_clock::time_point deadline) const;
        corvix::Managed_child_native_elevation_request request_native_elevation(
            const corvix::Managed_child_occurrence_identity& identity,
            std::chrono::steady_clock::time_point deadline) const;
        // From then on reservations for a start are refused.
        void seal_startup() const;
        // The signal hears of every later change; false once a change could not be observed.
        bool observe_changes(const corvix::Managed_child_native_change_signal& signal) const;

        const std::shared_ptr<detail::Hosted_worker_native_recovery_state>& state() const { return m_state; }

    private:
        std::shared_ptr<detail::Hosted_worker_native_recovery_state> m_state;
    };
};

}
