#pragma once

// The records that carry one start, one close and one crash of a hosted worker between the owner thread, the
// lifecycle operation's thread and the runtime's exit dispatcher, and the hosts whose reaping is still owed.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/qvx_ui_initial_state.h"

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

using Hosted_worker_custody_lease = QVX_RemoteRuntime::detail::Hosted_worker_custody_lease;
using Hosted_worker_custody_transaction = QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction;

// What one launch task ended with. Copies share the custody.
struct Hosted_worker_start_completion {
    // Empty on success and on a clean cancellation.
    QString error;
    corvix::Managed_child_custody host_custody;
    unsigned long long host_rpc_target = 0;
    QVX_Hosted_worker_start_failure_stage failure_stage = QVX_Hosted_worker_start_failure_stage::none;
    corvix::Managed_child_readiness_state readiness = corvix::Managed_child_readiness_state::none;
    bool cancelled = false;
    // No host cleanup is owed for this start.
    bool cleanup_complete = false;
};

// One start, shared by the session, the launch and the host's exit callback (weakly).
struct Hosted_worker_start_state {
    std::mutex completion_mutex;
    std::optional<Hosted_worker_start_completion> completion;
    std::optional<Hosted_worker_start_completion> close_completion;
    bool cancelled_by_close = false;
    bool host_taken_by_close = false;

    std::atomic<unsigned long long> crash_instance_id{0};
    std::atomic<unsigned long long> crash_request_id{0};
    std::atomic<unsigned long long> crash_generation{0};
    std::atomic<process_exit_t> crash_exit{process_exit_t{}};
    // Cleared under the delivery registry's mutex whenever a recorded crash must no longer be delivered.
    std::atomic<bool> crash_recorded{false};
    std::shared_ptr<Hosted_worker_crash_delivery> crash_delivery;
    // While set, an exit of the host counts as a crash of this start.
    std::atomic<bool> exit_observation_armed{true};
    std::shared_ptr<Hosted_worker_custody_lease> custody_lease;
    std::mutex crash_mutex;
    std::condition_variable crash_signal;
    corvix::Managed_child_exit_subscription exit_subscription;

    Hosted_worker_start_state() = default;
    Hosted_worker_start_state(const Hosted_worker_start_state&) = delete;
    Hosted_worker_start_state& operator=(const Hosted_worker_start_state&) = delete;
    // A completion nobody took still has its host reaped or handed to the runtime.
    ~Hosted_worker_start_state();
};

struct Hosted_worker_start_admission_state {
    std::shared_ptr<Hosted_worker_start_state> start_state;
    std::atomic<bool> launched{false};
};

// Everything the launch needs, captured on the owner thread by the start request.
struct Hosted_worker_start_launch_context {
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> operation;
    std::shared_ptr<Hosted_worker_start_state> start_state;
    std::shared_ptr<Hosted_worker_start_admission_state> admission_state;
    std::shared_ptr<Hosted_worker_provider_request_registry> delivery_registry;
    QString host_executable_path;
    QString worker_dll_path;
    QString start_payload;
    QString host_name;
    std::string host_name_utf8;
    int readiness_wait_ms = 15000;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    unsigned long long session_id = 0;
    unsigned long long start_generation = 0;
    unsigned long long host_instance_id = 0;
    unsigned long long start_request_id = 0;
    unsigned long long owner_epoch = 0;
    bool host_recovery_enabled = false;
    bool automatic_restart = false;
    std::function<qvx_ui_initial_state_t()> initial_state_snapshotter;
    std::vector<std::string> environment;
    bool launched = false;

    Hosted_worker_start_launch_context() = default;
    Hosted_worker_start_launch_context(const Hosted_worker_start_launch_context&) = delete;
    Hosted_worker_start_launch_context& operator=(const Hosted_worker_start_launch_context&) = delete;
    // An admitted start that never launched is settled here.
    ~Hosted_worker_start_launch_context();
};

// What the close task hands back to the owner thread.
struct Hosted_worker_close_completion {
    // The close's failure texts joined by "; ".
    QString error;
    corvix::Managed_child_custody host_custody;
    // An entry is emptied once its host was reaped or handed to the runtime.
    std::vector<corvix::Managed_child_custody> pending_custodies;
    std::shared_ptr<Hosted_worker_custody_lease> host_lease;
    std::vector<std::shared_ptr<Hosted_worker_custody_lease>> pending_leases;
    // The leases armed for the runtime to reap what the close could not.
    std::vector<std::shared_ptr<Hosted_worker_custody_lease>> retained_leases;
    corvix::Managed_child_status host_status;
    QVX_Hosted_worker_close_outcome outcome = QVX_Hosted_worker_close_outcome::closed;
    QVX_Hosted_worker_close_failure_stage failure_stage = QVX_Hosted_worker_close_failure_stage::none;
    bool host_released = false;
    bool cleanup_retained = false;
    // The live host's cleanup is owned elsewhere; the owner thread must not record it again.
    bool host_cleanup_handed_off = false;
    bool host_present = false;
};

struct Hosted_worker_close_state {
    std::mutex mutex;
    // Stored once by the close task, taken by whichever callback runs.
    std::optional<Hosted_worker_close_completion> completion;
};

}

// A host of an older start that still has to be reaped.
struct qvx::QVX_Hosted_worker_session::Pending_custody_cleanup {
    corvix::Managed_child_custody custody;
    std::shared_ptr<Hosted_worker_custody_lease> lease;
    // Reported when the cleanup fails; may be empty.
    QString message;
};
