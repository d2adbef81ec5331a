// Finalisation of the remote runtime on its owner thread: claimed at once there, queued to it through the
// owner anchor's gate from any other thread, cancelled when the queued call is dropped; and the one observer
// that hears how it ended.

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/remote_runtime_owner_drains.h"
#include "remote/remote_runtime_state.h"

#include "hosted_worker/owner_thread_call_gate.h"
#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"

#include <corvix/detail/process/teardown_state.h>
#include <corvix/shutdown.h>

#include <QThread>

#include <exception>
#include <memory>
#include <new>
#include <string>

namespace qvx {

struct QVX_RemoteRuntime::Shutdown_completion_observation_state {
    QPointer<QObject> receiver;
    std::function<void(Shutdown_completion)> callback;
    std::atomic<bool> active{true};
};

namespace remote_runtime {
namespace {

const char* const operation_suffix = " operation=";

void notify_failed_queued_finalization()
{
    publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion::retry_pending);
}

void cancel_queued_runtime_finalization(std::uint64_t ticket)
{
    Runtime_state& runtime = state();
    std::shared_ptr<Owner_thread_call_gate> gate;
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.finalization_claim != Finalization_claim::queued_to_owner || runtime.runtime_ticket != ticket)
            return;
        runtime.runtime_ticket = ticket + 1;
        runtime.finalization_claim = Finalization_claim::none;
        runtime.admission_state = Admission::retry_pending;
        if (!runtime.shutdown_observer)
            return;
        gate = runtime.finalization_gate;
    }
    if (!gate)
        return;
    QObject* target = nullptr;
    try {
        target = gate->admit();
    } catch (...) {
        qz_error() << "QVX_RemoteRuntime could not publish its failed finalization retry authority to the owner";
        return;
    }
    if (!target)
        return;
    const bool posted = qt::post(target, qt::detail::qt_warning_reporter, notify_failed_queued_finalization)
                        == qt::Post_result::posted;
    if (posted)
        gate->commit_dispatch();
    gate->release(posted);
}

// Dropping the last holder without the call having run cancels the queued finalisation.
struct Queued_runtime_finalization_route {
    explicit Queued_runtime_finalization_route(std::uint64_t ticket) : ticket(ticket) {}
    ~Queued_runtime_finalization_route() { cancel_queued_runtime_finalization(ticket); }
    std::uint64_t ticket;
};

bool claim_still_queued(Runtime_state& runtime, std::uint64_t ticket)
{
    return runtime.finalization_claim == Finalization_claim::queued_to_owner && runtime.runtime_ticket == ticket;
}

void run_queued_finalization(std::uint64_t ticket, const char* operation)
{
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (!claim_still_queued(runtime, ticket))
            return;
    }
    const std::lock_guard<std::mutex> initialization(runtime.initialization_mutex);
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (!claim_still_queued(runtime, ticket))
            return;
        if (std::this_thread::get_id() != runtime.owner_thread) {
            ++runtime.runtime_ticket;
            runtime.finalization_claim = Finalization_claim::none;
            runtime.admission_state = Admission::retry_pending;
            qz_error() << "QVX_RemoteRuntime finalization reached a non-owner thread; finalization remains "
                          "pending for an owner retry"
                       << operation_suffix << operation;
            return;
        }
        runtime.finalization_claim = Finalization_claim::running_on_owner;
    }
    complete_claimed_runtime_finalization(operation);
}

void queue_finalization(std::uint64_t ticket, const char* operation,
                        const std::shared_ptr<Owner_thread_call_gate>& gate)
{
    const auto fail = [&](const char* message) {
        cancel_queued_runtime_finalization(ticket);
        qz_error() << message << operation_suffix << operation;
    };
    if (!gate) {
        fail("QVX_RemoteRuntime owner finalization target is unavailable; finalization remains pending for an "
             "owner retry");
        return;
    }
    QObject* const target = gate->admit();
    if (!target) {
        fail("QVX_RemoteRuntime owner finalization admission is closed; finalization remains pending for an "
             "owner retry");
        return;
    }
    std::shared_ptr<Queued_runtime_finalization_route> route;
    try {
        route = std::make_shared<Queued_runtime_finalization_route>(ticket);
    } catch (const std::bad_alloc&) {
        fail("QVX_RemoteRuntime could not retain its queued finalization route; finalization remains pending "
             "for an owner retry");
        gate->release(false);
        return;
    }
    const qt::Post_result posted = qt::post(target, qt::detail::qt_warning_reporter, [ticket, operation, route] {
        run_queued_finalization(ticket, operation);
    });
    route.reset();
    if (posted != qt::Post_result::posted) {
        fail("QVX_RemoteRuntime could not queue finalization on its owner thread; finalization remains pending "
             "for an owner retry");
        gate->release(false);
        return;
    }
    gate->commit_dispatch();
    gate->release(true);
}

void settle_claim(Admission admission)
{
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    runtime.finalization_claim = Finalization_claim::none;
    runtime.admission_state = admission;
    if (admission == Admission::finalized)
        runtime.local_hosted_workers_available.store(false, std::memory_order_release);
}

} // namespace

void finalize_runtime_on_owner(const char* operation)
{
    Runtime_state& runtime = state();
    std::uint64_t ticket;
    bool on_owner;
    std::shared_ptr<Owner_thread_call_gate> gate;
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.admission_state == Admission::finalized
            || runtime.finalization_claim != Finalization_claim::none)
            return;
        ticket = ++runtime.runtime_ticket;
        runtime.admission_state = Admission::finalizing;
        on_owner = std::this_thread::get_id() == runtime.owner_thread;
        runtime.finalization_claim = on_owner ? Finalization_claim::running_on_owner
                                              : Finalization_claim::queued_to_owner;
        gate = runtime.finalization_gate;
    }
    if (on_owner) {
        complete_claimed_runtime_finalization(operation);
        return;
    }
    queue_finalization(ticket, operation, gate);
}

// A runtime that started hosts shuts the swarm down collectively, which also ends a live host nobody cleaned
// up once its bounded barrier passes; a transport-only one leaves alone.
void complete_claimed_runtime_finalization(const char* operation)
{
    const bool full = state().local_hosted_workers_available.load(std::memory_order_acquire);
    try {
        qvx_corvix_worker_family_event_bridge_finalize();
        // The bridge's end waits for its calls, and a call held for this thread waits for it.
        if (full)
            remote_runtime_owner_drains::run_on_current_thread();
        qvx_corvix_ui_bridge_finalize();
        bool finished;
        if (full) {
            corvix::detail::reject_owned_lifecycle_worker_teardown("corvix::shutdown()");
            finished = corvix::shutdown();
        } else {
            finished = corvix::leave();
        }
        if (finished) {
            settle_claim(Admission::finalized);
            publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion::finalized);
            return;
        }
        qz_error() << "QVX_RemoteRuntime: Corvix " << (full ? "shutdown" : "leave") << " did not complete"
                   << operation_suffix << operation;
    } catch (const std::exception& error) {
        qz_error() << "QVX_RemoteRuntime: runtime finalization failed" << operation_suffix << operation
                   << " error=" << error.what();
    } catch (...) {
        qz_error() << "QVX_RemoteRuntime: runtime finalization failed" << operation_suffix << operation
                   << " error=unknown exception";
    }
    settle_claim(Admission::retry_pending);
    publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion::retry_pending);
}

void publish_shutdown_completion(QVX_RemoteRuntime::Shutdown_completion completion)
{
    Runtime_state& runtime = state();
    std::shared_ptr<QVX_RemoteRuntime::Shutdown_completion_observation_state> observer;
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        observer = runtime.shutdown_observer;
        if (completion == QVX_RemoteRuntime::Shutdown_completion::finalized)
            runtime.shutdown_observer.reset();
    }
    if (!observer || !observer->active.load())
        return;
    QObject* const receiver = observer->receiver.data();
    if (!receiver)
        return;
    const qt::Post_result posted = qt::post(receiver, qt::detail::qt_warning_reporter, [observer, completion] {
        if (observer->active.load() && observer->receiver)
            observer->callback(completion);
    });
    if (posted != qt::Post_result::posted)
        qz_error() << "QVX_RemoteRuntime could not notify its owner of shutdown completion; exact teardown state "
                      "remains observable";
}

} // namespace remote_runtime

using namespace remote_runtime;

QVX_RemoteRuntime::Shutdown_completion_observation::Shutdown_completion_observation(
    std::shared_ptr<Shutdown_completion_observation_state> state)
    : state(std::move(state))
{
}

QVX_RemoteRuntime::Shutdown_completion_observation::Shutdown_completion_observation(
    Shutdown_completion_observation&& other) noexcept
    : state(std::move(other.state))
{
}

QVX_RemoteRuntime::Shutdown_completion_observation& QVX_RemoteRuntime::Shutdown_completion_observation::operator=(
    Shutdown_completion_observation&& other) noexcept
{
    if (this != &other) {
        cancel();
        state = std::move(other.state);
    }
    return *this;
}

QVX_RemoteRuntime::Shutdown_completion_observation::~Shutdown_completion_observation()
{
    cancel();
}

void QVX_RemoteRuntime::Shutdown_completion_observation::cancel()
{
    if (!state)
        return;
    state->active.store(false);
    {
        Runtime_state& runtime = remote_runtime::state();
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.shutdown_observer == state)
            runtime.shutdown_observer.reset();
    }
    state.reset();
}

QVX_RemoteRuntime::Shutdown_completion_observation QVX_RemoteRuntime::observe_shutdown_completion(
    QObject* receiver, std::function<void(Shutdown_completion)> callback)
{
    Runtime_state& runtime = state();
    if (!receiver || !callback || receiver->thread() != QThread::currentThread())
        return {};
    auto observation = std::make_shared<Shutdown_completion_observation_state>();
    observation->receiver = receiver;
    observation->callback = std::move(callback);
    bool finalized;
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (std::this_thread::get_id() != runtime.owner_thread || runtime.shutdown_observer)
            return {};
        runtime.shutdown_observer = observation;
        finalized = runtime.admission_state == Admission::finalized;
    }
    if (finalized)
        publish_shutdown_completion(Shutdown_completion::finalized);
    return Shutdown_completion_observation(std::move(observation));
}

}
