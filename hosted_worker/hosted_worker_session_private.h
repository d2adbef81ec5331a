#pragma once

// The session's state behind its interface, shared by the files that implement it.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_rpc_gate.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace qvx {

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
    QStringList host_environment_overrides;
    // A leaf lock, held only to copy or swap the gate pointer (and to close the gate).
    mutable std::mutex rpc_gate_mutex;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> rpc_gate;
    // Set first thing in destruction; nothing new starts after it.
    std::atomic<bool> destroying{false};

    // Owner-thread delivery and lifecycle results.
    // Numbers phase publications: a publication whose number is no longer current was overtaken.
    std::atomic<unsigned long long> phase_publication_sequence{0};
    const std::shared_ptr<Hosted_worker_provider_request_registry> delivery_registry =
        std::make_shared<Hosted_worker_provider_request_registry>();
    const std::shared_ptr<Hosted_worker_owner_affinity_state> owner_affinity =
        std::make_shared<Hosted_worker_owner_affinity_state>();

    // Whether the session may take another identity now: idle, and no host of an earlier start left.
    bool identity_change_allowed() const;
};

}
