#pragma once

// The process-wide record of the remote runtime, shared by its lifecycle, finalisation, custody leases and
// shutdown. Lock order: the initialisation mutex before the state mutex; the state mutex is never held while
// calling out.

#include "remote/qvx_remote_runtime.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace qvx {

class Owner_thread_call_gate;

namespace remote_runtime {

using Admission = QVX_RemoteRuntime::detail::Runtime_admission_state;
using Lease = QVX_RemoteRuntime::detail::Hosted_worker_custody_lease;

enum class Finalization_claim : int { none = 0, queued_to_owner = 1, running_on_owner = 2 };

// A child of the application object; queued finalisations target its inner object through its gate.
class Runtime_finalization_owner_anchor : public QObject {
public:
    Runtime_finalization_owner_anchor();
    ~Runtime_finalization_owner_anchor() override;

    QObject inner;
    std::shared_ptr<Owner_thread_call_gate> gate;
};

struct Runtime_state {
    std::mutex initialization_mutex;
    std::mutex mutex;
    std::condition_variable runtime_changed;

    Admission admission_state = Admission::finalized;
    bool cleanup_reservation_open = false;
    bool cleanup_claim_open = false;
    std::atomic<bool> local_hosted_workers_available{false};
    std::atomic<bool> initialized{false};
    Finalization_claim finalization_claim = Finalization_claim::none;
    std::thread::id owner_thread;
    std::uint64_t runtime_ticket = 0;
    std::uint64_t resume_ticket = 0;
    std::uint64_t resume_count = 0;
    std::uint64_t shutdown_count = 0;
    std::uint64_t reserved_lease_count = 0;
    Lease* armed_leases = nullptr;
    std::uint64_t armed_lease_count = 0;
    std::uint64_t claimed_lease_count = 0;
    std::uint64_t runtime_access_count = 0;
    Runtime_finalization_owner_anchor* finalization_anchor = nullptr;
    std::shared_ptr<Owner_thread_call_gate> finalization_gate;
    std::shared_ptr<QVX_RemoteRuntime::Shutdown_completion_observation_state> shutdown_observer;
};

Runtime_state& state();

struct Thread_depths {
    int lifecycle_access = 0;
    int outward_boundary = 0;
    int teardown_runtime_access = 0;
    int corvix_runtime_access = 0;
};
Thread_depths& thread_depths();

// A use of the transport that shutdown waits for: admitted while the runtime is open, and while it drains
// for threads inside a lifecycle operation or a teardown; nested uses count once.
class Corvix_runtime_access {
public:
    Corvix_runtime_access();
    ~Corvix_runtime_access();
    Corvix_runtime_access(const Corvix_runtime_access&) = delete;
    Corvix_runtime_access& operator=(const Corvix_runtime_access&) = delete;
    bool admitted() const { return m_admitted; }

private:
    bool m_admitted = false;
    bool m_counted = false;
};

// With the state mutex held.
void set_cleanup_admissions(Runtime_state& runtime, bool open);
void unlink_armed_lease(Runtime_state& runtime, Lease& lease);

void install_log_route();
void finalize_runtime_on_owner(const char* operation);
void complete_claimed_runtime_finalization(const char* operation);
void publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion completion);

}
}
