// The close task, on the close's lifecycle operation thread: it drains the host calls, unloads the worker,
// lets the host go or reaps it, and reaps the hosts still owed. Every host it cannot end goes to the runtime
// through the close's leases. It never touches the session; its completion goes back through the close state.

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_rpc_texts.h"
#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_session_host_unload.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <corvix/detail/process/child_exit.h>

#include <condition_variable>
#include <mutex>

namespace qvx {
namespace {

using Runtime = QVX_RemoteRuntime;
using Close_stage = QVX_Hosted_worker_close_failure_stage;
using Disposition = Runtime::detail::Hosted_worker_custody_claim_disposition;
using Lease = std::shared_ptr<Hosted_worker_custody_lease>;

constexpr int host_release_ms = 3000;
constexpr std::chrono::seconds drain_wait{2};
constexpr std::chrono::milliseconds exit_notice_wait{1000};

// What the task owns, captured on the owner thread at launch.
struct Close_task {
    std::shared_ptr<Hosted_worker_close_state> close_state;
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    unsigned long long rpc_target = 0;
    corvix::Managed_child_custody host_custody;
    std::vector<corvix::Managed_child_custody> pending_custodies;
    std::vector<Lease> pending_leases;
    Lease host_lease;
    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> start_operation;
    std::shared_ptr<Hosted_worker_start_state> start_state;
    bool host_claimed = false;
    bool cleanup_not_owned = false;
};

// The completion under construction: the first stage recorded stays, the texts join with "; ".
class Close_record {
public:
    Hosted_worker_close_completion completion;

    void fail(Close_stage stage, const QString& text)
    {
        if (completion.failure_stage == Close_stage::none)
            completion.failure_stage = stage;
        if (completion.error.isEmpty())
            completion.error = text;
        else if (!text.isEmpty())
            completion.error += QStringLiteral("; ") + text;
    }

    // The runtime reaps the host later through the lease.
    void hand_to_runtime(const Lease& lease, const corvix::Managed_child_custody& custody)
    {
        if (!custody.record())
            return;
        Runtime::detail::arm_hosted_worker_custody_cleanup(lease, custody);
        if (lease)
            completion.retained_leases.push_back(lease);
        completion.host_released = false;
        completion.cleanup_retained = true;
    }
};

bool released(const corvix::Managed_child_custody& custody)
{
    return custody.record() && custody.status().release == 2;
}

// The host process is gone (a crash the close came right after): there is no worker left to unload.
bool ended(const corvix::Managed_child_custody& custody)
{
    if (!custody.record())
        return false;
    const corvix::Managed_child_status status = custody.status();
    return status.created > 0 && status.exited >= status.created;
}

// The process has ended, or its custody hears of that within the wait.
bool ended_within(const corvix::Managed_child_custody& custody, std::chrono::milliseconds wait)
{
    if (!custody.record())
        return false;
    std::mutex mutex;
    std::condition_variable heard;
    bool exited = false;
    const corvix::Managed_child_exit_observation observation =
        custody.observe_latest_created_exit([&](const corvix::Managed_child_exit&) {
            {
                const std::lock_guard lock(mutex);
                exited = true;
            }
            heard.notify_all();
        });
    std::unique_lock lock(mutex);
    return heard.wait_for(lock, wait, [&] { return exited; }) || ended(custody);
}

const QString retained_text = QStringLiteral("Hosted worker custody cleanup is retained by the runtime");

// The live host: drained calls, then the unload and release, or the host ended.
void end_live_host(Close_task& task, Close_record& record, Hosted_worker_custody_transaction& start_claim)
{
    Hosted_worker_close_completion& completion = record.completion;
    corvix::Managed_child_custody& custody = completion.host_custody;
    if (!task.host_claimed && custody.record()) {
        completion.host_released = false;
        completion.cleanup_retained = true;
        completion.host_cleanup_handed_off = true;
        record.fail(Close_stage::cleanup, retained_text);
    }
    // The close cancelled the start when it launched this task; the start hands over what it spawned.
    if (task.start_operation)
        task.start_operation->wait_until_settled();
    unsigned long long rpc_target = task.rpc_target;
    if (task.start_state) {
        std::optional<Hosted_worker_start_completion> handed;
        {
            const std::lock_guard lock(task.start_state->completion_mutex);
            handed = task.start_state->close_completion;
        }
        if (handed) {
            custody = handed->host_custody;
            rpc_target = handed->host_rpc_target;
        }
    }
    bool owner = task.host_claimed;
    if (!task.host_claimed && custody.record()) {
        if (task.start_state && task.start_state->custody_lease)
            start_claim = Runtime::detail::claim_hosted_worker_custody_cleanup(task.start_state->custody_lease);
        if (start_claim.disposition() == Disposition::claimed) {
            owner = true;
            completion.host_cleanup_handed_off = false;
            Runtime::detail::publish_hosted_worker_native_custody(completion.host_lease, custody);
        } else if (!completion.host_cleanup_handed_off) {
            completion.host_released = false;
            completion.cleanup_retained = true;
            completion.host_cleanup_handed_off = true;
            record.fail(Close_stage::cleanup, retained_text);
        }
    }
    bool external = false;
    if (task.gate) {
        const int governed = task.gate->external_cancellation_in_flight();
        external = governed > 0;
        const bool drained = external ? task.gate->wait_until_finite_idle(drain_wait)
                                      : task.gate->wait_until_idle(drain_wait);
        if (!drained)
            record.fail(Close_stage::drain, QStringLiteral("Hosted worker RPC dispatches did not drain before close"));
    }
    const bool host_gone = released(custody);
    const auto reap_or_hand_over = [&] {
        if (reap_hosted_worker_host(custody))
            return true;
        record.hand_to_runtime(completion.host_lease, custody);
        completion.host_cleanup_handed_off = true;
        return false;
    };
    // A host that went by itself is what the close is for: its end is only settled, which takes its leftovers
    // with it.
    const auto settle_end = [&] {
        if (!reap_or_hand_over())
            record.fail(Close_stage::cleanup, QStringLiteral("ERROR: Hosted worker host custody release did not complete"));
    };
    if (owner && !host_gone && ended(custody)) {
        settle_end();
    } else if (owner && external && custody.record() && !host_gone) {
        // Only the host's end cancels the calls it governs: no unload can get through them.
        if (!reap_or_hand_over())
            record.fail(Close_stage::cleanup,
                        QStringLiteral("Hosted worker host cleanup did not cancel externally governed requests"));
    } else if (owner && rpc_target != 0 && !host_gone) {
        const Host_unload_outcome outcome =
            attempt_host_unload_and_release(rpc_target, custody, custody.record() != nullptr);
        if (unload_ended_by_host_end(outcome, custody)) {
            settle_end();
        } else if (outcome.code != 0) {
            record.fail(outcome.code == 1 ? Close_stage::unload : Close_stage::release,
                        QString::fromStdString(outcome.message));
            if (custody.record())
                reap_or_hand_over();
        }
    } else if (owner && custody.record() && !host_gone && !completion.host_cleanup_handed_off) {
        if (!reap_or_hand_over())
            record.fail(Close_stage::cleanup, QStringLiteral("ERROR: Hosted worker host custody release did not complete"));
    }
    if (external && task.gate && !task.gate->wait_until_idle(drain_wait))
        record.fail(Close_stage::drain,
                    QStringLiteral("Externally governed Hosted worker RPC dispatches did not cancel during close"));
}

void reap_owed_hosts(Close_task& task, Close_record& record)
{
    for (std::size_t index = 0; index < task.pending_custodies.size(); ++index) {
        corvix::Managed_child_custody& custody = task.pending_custodies[index];
        if (!custody.record())
            continue;
        if (!reap_hosted_worker_host(custody)) {
            record.fail(Close_stage::cleanup, QStringLiteral("Previous Hosted worker host cleanup did not complete"));
            record.hand_to_runtime(task.pending_leases[index], custody);
        }
        custody = {};
    }
}

void run_close_task(Close_task& task)
{
    Close_record record;
    Hosted_worker_close_completion& completion = record.completion;
    completion.host_custody = task.host_custody;
    completion.host_lease = task.host_lease;
    completion.host_released = !task.cleanup_not_owned;
    completion.cleanup_retained = task.cleanup_not_owned;
    completion.host_cleanup_handed_off = !task.host_claimed && task.host_custody.record();
    Hosted_worker_custody_transaction start_claim;
    bool threw = true;
    try {
        end_live_host(task, record, start_claim);
        reap_owed_hosts(task, record);
        threw = false;
    } catch (const std::exception& exception) {
        record.fail(Close_stage::internal,
                    QStringLiteral("Hosted worker close failed: %1").arg(QString::fromUtf8(exception.what())));
    } catch (...) {
        record.fail(Close_stage::internal, QStringLiteral("Hosted worker close failed with an unknown exception"));
    }
    if (threw) {
        // Whatever the task did not get to stays covered: the runtime reaps it.
        if (completion.host_custody.record() && !completion.host_cleanup_handed_off) {
            record.hand_to_runtime(completion.host_lease, completion.host_custody);
            completion.host_cleanup_handed_off = true;
        }
        for (std::size_t index = 0; index < task.pending_custodies.size(); ++index) {
            record.hand_to_runtime(task.pending_leases[index], task.pending_custodies[index]);
            task.pending_custodies[index] = {};
        }
    }
    start_claim.finish(true);
    completion.pending_custodies = std::move(task.pending_custodies);
    completion.pending_leases = std::move(task.pending_leases);
    completion.host_present = completion.host_custody.record() != nullptr;
    completion.host_status = completion.host_present ? completion.host_custody.status() : corvix::Managed_child_status{};
    completion.outcome = completion.failure_stage == Close_stage::none ? QVX_Hosted_worker_close_outcome::closed
                                                                       : QVX_Hosted_worker_close_outcome::failed;
    const std::lock_guard lock(task.close_state->mutex);
    task.close_state->completion = std::move(completion);
}

}

Host_unload_outcome attempt_host_unload_and_release(unsigned long long host_rpc_target,
                                                    const corvix::Managed_child_custody& custody, bool release)
{
    if (host_rpc_target != 0) {
        QVX_hosted_worker_rpc_status status = QVX_hosted_worker_rpc_status::ok;
        std::string error =
            hosted_worker_host_calls::request_hosted_worker_unload(host_rpc_target, custody, &status);
        if (!error.empty())
            return {1, std::move(error), status == QVX_hosted_worker_rpc_status::cancelled};
    }
    if (release && !Runtime::release_hosted_worker_host(custody, host_release_ms))
        return {2, "ERROR: Hosted worker host custody release did not complete"};
    return {};
}

bool unload_ended_by_host_end(const Host_unload_outcome& outcome,
                              const corvix::Managed_child_custody& custody)
{
    return outcome.cancelled && ended_within(custody, exit_notice_wait);
}

std::string error_with_cleanup_failure(std::string error, const std::string& cleanup_error)
{
    if (!cleanup_error.empty())
        error += "; cleanup failed: " + cleanup_error;
    return error;
}

bool QVX_Hosted_worker_session::launch_close_operation(
    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> operation,
    std::shared_ptr<Hosted_worker_close_state> close_state,
    std::shared_ptr<Runtime::Hosted_worker_lifecycle_operation> start_operation,
    std::shared_ptr<Hosted_worker_start_state> start_state, bool host_claimed,
    std::vector<corvix::Managed_child_custody> pending_custodies, Lease host_lease, std::vector<Lease> pending_leases,
    bool cleanup_not_owned)
{
    auto task = std::make_shared<Close_task>();
    task->close_state = std::move(close_state);
    task->gate = rpc_gate_snapshot();
    task->rpc_target = d->host_rpc_target.load(std::memory_order_acquire);
    task->host_custody = d->host_custody;
    task->pending_custodies = std::move(pending_custodies);
    task->pending_leases = std::move(pending_leases);
    task->host_lease = std::move(host_lease);
    task->start_operation = std::move(start_operation);
    task->start_state = std::move(start_state);
    task->host_claimed = host_claimed;
    task->cleanup_not_owned = cleanup_not_owned;
    // From here the close's own leases cover the hosts it took over.
    if (host_claimed)
        Runtime::detail::publish_hosted_worker_native_custody(task->host_lease, task->host_custody);
    for (std::size_t index = 0; index < task->pending_custodies.size(); ++index) {
        if (task->pending_custodies[index].record())
            Runtime::detail::publish_hosted_worker_native_custody(task->pending_leases[index],
                                                                  task->pending_custodies[index]);
    }
    return operation->launch([task](const std::shared_ptr<std::atomic<bool>>&) { run_close_task(*task); });
}

}
