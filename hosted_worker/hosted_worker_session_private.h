#pragma once

// The session's state behind its interface, shared by the files that implement it.

#include "hosted_worker/hosted_worker_forwarded_providers.h"
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_rpc_gate.h"
#include "hosted_worker/hosted_worker_session_records.h"
#include "hosted_worker/hosted_worker_session_runtime.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "remote/qvx_corvix_provider_rpc.h"
#include "remote/qvx_remote_runtime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvx {

class QVX_Corvix_remote_surface_adapter;

// The session's handler registration on the worker event bridge, released at the latest with the session, so
// that no handler runs for a session that is gone.
struct Worker_event_registration {
    std::function<void()> release_function;

    Worker_event_registration() = default;
    Worker_event_registration(const Worker_event_registration&) = delete;
    Worker_event_registration& operator=(const Worker_event_registration&) = delete;
    ~Worker_event_registration();
    // Waits for the handlers in flight.
    void release();
};

struct QVX_Hosted_worker_session::Private {
    QString host_executable_path;
    QString worker_dll_path;
    QString worker_start_payload;
    std::atomic<unsigned long long> session_id{1};
    bool auto_restart_enabled = false;
    int max_auto_restarts = 3;
    int restart_cooldown_ms = 500;
    std::atomic<int> phase{static_cast<int>(QVX_Hosted_worker_session_phase::idle)};
    QString last_error;
    // Advanced by one for every admitted start.
    std::atomic<unsigned long long> start_generation{0};
    // The live host's process instance id; 0 for none.
    unsigned long long host_instance_id = 0;
    // The host's RPC endpoint every host call is addressed to; 0 for no live host.
    std::atomic<unsigned long long> host_rpc_target{0};
    QString host_name;
    // The last admitted start request, its lifecycle operation until collected, and the running host.
    unsigned long long start_request_id = 0;
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> start_operation;
    corvix::Managed_child_custody host_custody;
    // The last admitted close request and its lifecycle operation while it runs.
    unsigned long long close_request_id = 0;
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> close_operation;
    QStringList host_environment_overrides;
    // A leaf lock, held only to copy or swap the gate pointer (and to close the gate).
    mutable std::mutex rpc_gate_mutex;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> rpc_gate;
    // Set first thing in destruction; nothing new starts after it.
    std::atomic<bool> destroying{false};
    // Set when a close begins and at destruction, cleared when a start passes its phase checks: tells a
    // closing session from one that is not running, and stops a due automatic restart.
    std::atomic<bool> close_requested{false};
    int auto_restart_count = 0;

    // The start, the close and their owner-thread continuation in progress.
    std::shared_ptr<Hosted_worker_start_state> start_state;
    std::shared_ptr<Hosted_worker_close_state> close_state;
    std::shared_ptr<Hosted_worker_close_continuation> close_continuation;

    // Custody of hosts: the runtime can reap the live host through its lease should the session fail to.
    QVX_RemoteRuntime::Hosted_worker_native_recovery native_recovery;
    std::function<bool(unsigned long long session_id, unsigned long long start_generation,
                       unsigned long long host_instance_id, QString* error)>
        native_admission_handler;
    std::shared_ptr<Hosted_worker_custody_lease> host_custody_lease;
    std::vector<Pending_custody_cleanup> pending_custody_cleanups;
    // A host an adverse cleanup could not reap is still in custody and is reaped before the next start.
    bool adverse_cleanup_pending = false;
    // The runtime kept the authority to reap a host; start and close refuse while it is set.
    bool cleanup_authority_retained = false;
    // The leases through which the runtime was left to reap hosts; stop() reaps them again.
    std::vector<std::shared_ptr<Hosted_worker_custody_lease>> retained_host_leases;

    // Owner-thread delivery and lifecycle results.
    // Numbers phase publications: a publication whose number is no longer current was overtaken.
    std::atomic<unsigned long long> phase_publication_sequence{0};
    const std::shared_ptr<Hosted_worker_provider_request_registry> delivery_registry =
        std::make_shared<Hosted_worker_provider_request_registry>();
    const std::shared_ptr<Hosted_worker_owner_affinity_state> owner_affinity =
        std::make_shared<Hosted_worker_owner_affinity_state>();

    // Owner-thread moves, restart supervision after a crash, and worker generations.
    QVX_hosted_worker_session_runtime runtime{Session_runtime_thread_hooks{}};

    // Whether the session may take another identity now: idle, and no host of an earlier start left.
    bool identity_change_allowed();

    // What the session carries between the application and the running worker.
    std::shared_ptr<QVX_control_router> provider_router;
    QStringList provider_namespace_grants;
    QStringList provider_emit_namespace_grants;
    std::vector<Forwarded_provider_registration> forwarded_provider_registrations;
    std::unique_ptr<QVX_Corvix_provider_bridge> provider_bridge;
    // The bridge identity and the host that forwarded provider calls go to; the router's callbacks share it.
    // Whoever sets or clears host_rpc_target sets the host here as well.
    const std::shared_ptr<Hosted_worker_provider_forwarding> forwarding =
        std::make_shared<Hosted_worker_provider_forwarding>();
    QString event_bridge_name;
    Worker_event_registration worker_event_registration;
    // A child of the session, for the current session id.
    QVX_Corvix_remote_surface_adapter* adapter = nullptr;
    // The last pointer-cancel number handed out; it only grows.
    std::uint64_t pointer_cancel_sequence = 0;
    // Provider requests, guarded by the delivery registry's mutex: admitted only while open for the running
    // generation; each live request by its correlation.
    bool provider_admission_open = false;
    unsigned long long provider_admission_generation = 0;
    unsigned long long provider_request_sequence = 0;
    std::unordered_map<QByteArray, std::shared_ptr<Provider_request_state>> provider_request_states;
};

// Inside the runtime's outward boundary: the adapter's signals may run application code.
void disconnect_remote_surface_adapter(QVX_Corvix_remote_surface_adapter& adapter,
                                       QVX_Remote_surface_session::Disconnect_reason reason);

// Well-formed UTF-8 as the host checks it: nothing overlong, no surrogate, nothing above U+10FFFF, no sequence
// cut off at the end; NUL bytes are allowed.
bool strict_utf8(const QByteArray& bytes);

// The host's environment as the spawn takes it: each NAME=VALUE entry as UTF-8, in order.
std::vector<std::string> environment_overrides_to_std_strings(const QStringList& overrides);

// A completion the session will never receive: its host is reaped, or handed to the runtime's cleanup.
void cleanup_start_completion_after_receiver_loss(Hosted_worker_start_state& state);

}
