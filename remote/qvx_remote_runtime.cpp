// Start-up of the remote runtime: the owner capture, the transport as coordinator, the remote UI bridge, the
// framebuffer files earlier hosts left and the reopening of hosted-worker lifecycle admission; plus the
// thread depths and the drain's first step.

#include "remote/qvx_remote_runtime.h"
#include "remote/hosted_worker_host_framebuffer_leftovers.h"
#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/remote_runtime_state.h"

#include "hosted_worker/owner_thread_call_gate.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/ring_lifecycle.h>
#include <corvix/detail/process/abi_token.h>
#include <corvix/detail/process/runtime_init.h>

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <exception>

namespace qvx {
namespace remote_runtime {

// The record is built on the first call, which C++ makes safe even when several threads make it at
// once, and every caller gets the same one.
Runtime_state& state()
{
    static Runtime_state record;
    return record;
}

// Each thread has its own depths, so they are read and changed without runtime.mutex, and an
// increment must be undone on the thread that made it.
Thread_depths& thread_depths()
{
    thread_local Thread_depths depths;
    return depths;
}

// Both flags change together. The callers in this file hold runtime.mutex, so a reader under that
// mutex sees them agree with admission_state.
void set_cleanup_admissions(Runtime_state& runtime, bool open)
{
    runtime.cleanup_reservation_open = open;
    runtime.cleanup_claim_open = open;
}

// Asks for the right to use the transport; a refusal shows only as m_admitted staying false. The
// check and the count happen under one lock, so admission_state cannot change between them.
Corvix_runtime_access::Corvix_runtime_access()
{
    Thread_depths& depths = thread_depths();
    // A thread that already has access gets it again whatever the state, so work begun before a
    // drain can finish its inner calls. Only the thread's depth grows: with two nested objects it
    // is 2 while runtime_access_count has risen by 1.
    if (depths.corvix_runtime_access > 0) {
        ++depths.corvix_runtime_access;
        m_admitted = true;
        return;
    }
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    const bool open = runtime.initialized.load(std::memory_order_acquire) && runtime.admission_state == Admission::open;
    // While draining, a first access is granted only to a thread inside lifecycle or teardown
    // work, which the drain needs to complete. In the later states even those threads are refused.
    const bool draining_teardown = runtime.admission_state == Admission::draining
                                   && (depths.lifecycle_access > 0 || depths.teardown_runtime_access > 0);
    if (!open && !draining_teardown)
        return;
    ++runtime.runtime_access_count;
    ++depths.corvix_runtime_access;
    m_admitted = true;
    m_counted = true;
}

// Undoes exactly what the constructor did: nothing after a refusal, the thread depth alone for a
// nested access, and the shared count too for the outermost one. It must run on the constructing
// thread, because the depth is thread-local.
Corvix_runtime_access::~Corvix_runtime_access()
{
    if (!m_admitted)
        return;
    --thread_depths().corvix_runtime_access;
    if (!m_counted)
        return;
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        --runtime.runtime_access_count;
    }
    // The count has changed under the mutex, so a waiter testing it under that mutex cannot miss
    // the change. Notifying after the unlock spares the woken thread an immediate wait for the
    // lock.
    runtime.runtime_changed.notify_all();
}

Runtime_finalization_owner_anchor::Runtime_finalization_owner_anchor()
    : QObject(QCoreApplication::instance()), gate(std::make_shared<Owner_thread_call_gate>(inner, [] {}))
{
    setObjectName(QStringLiteral("qvx_remote_runtime_finalization_anchor"));
}

// Queued finalisations that never ran are discarded here, which cancels them; one still claimed as queued
// can no longer reach its owner.
Runtime_finalization_owner_anchor::~Runtime_finalization_owner_anchor()
{
    // The gate is closed and waited for before runtime.mutex is taken, so a call still running
    // through it can take that mutex and finish.
    gate->close_for_owner_drain();
    gate->wait_until_drained();
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    // An anchor that the runtime no longer points to, or never did, must leave the current
    // anchor's gate and claim alone.
    if (runtime.finalization_anchor != this)
        return;
    runtime.finalization_anchor = nullptr;
    runtime.finalization_gate.reset();
    if (runtime.finalization_claim == Finalization_claim::queued_to_owner) {
        // A new ticket sets the runtime apart from work that kept the old one, say 8 against 7.
        // With retry_pending, initialize_impl refuses to start until the state moves on.
        ++runtime.runtime_ticket;
        runtime.finalization_claim = Finalization_claim::none;
        runtime.admission_state = Admission::retry_pending;
    }
}

namespace {

// Records the calling thread as owner and makes sure an anchor exists. The thread check comes
// first because the anchor becomes a child of the application object, and Qt requires parent and
// child to live in the same thread.
bool capture_runtime_owner_for_initialize()
{
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application || application->thread() != QThread::currentThread()) {
        qz_error() << "QVX_RemoteRuntime must be initialized on the application thread so runtime finalization "
                      "remains owner-affine";
        return false;
    }
    Runtime_state& runtime = state();
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        // An anchor from an earlier initialisation is reused; only the owner thread is recorded
        // afresh.
        if (runtime.finalization_anchor) {
            runtime.owner_thread = std::this_thread::get_id();
            return true;
        }
    }
    try {
        auto* const anchor = new Runtime_finalization_owner_anchor;
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        runtime.finalization_anchor = anchor;
        runtime.finalization_gate = anchor->gate;
        runtime.owner_thread = std::this_thread::get_id();
        return true;
    } catch (const std::exception& error) {
        qz_error() << "QVX_RemoteRuntime could not create its owner finalization target error=" << error.what();
    } catch (...) {
        qz_error() << "QVX_RemoteRuntime could not create its owner finalization target error=unknown exception";
    }
    return false;
}

void initialize_corvix_transport(int argc, char** argv)
{
    QVX_logger::instance();
    install_log_route();
    corvix::init(argc, argv);
}

const char* const unavailable_admission =
    "Cannot initialize QVX_RemoteRuntime while runtime admission is unavailable";

// A null ui_bridge_name means transport only. A repeated call on an open runtime starts nothing
// and ignores its arguments, so a different bridge name has no effect.
bool initialize_impl(int argc, char** argv, const std::string* ui_bridge_name)
{
    const bool full = ui_bridge_name != nullptr;
    Runtime_state& runtime = state();
    // Held to the end, so a second caller waits and then finds the finished result. runtime.mutex
    // is taken only briefly inside, since the helpers lock it themselves and it is not recursive.
    const std::lock_guard<std::mutex> initialization(runtime.initialization_mutex);
    if (runtime.initialized.load(std::memory_order_acquire)) {
        Admission admission;
        {
            const std::lock_guard<std::mutex> lock(runtime.mutex);
            admission = runtime.admission_state;
        }
        if (admission != Admission::open) {
            qz_error() << unavailable_admission;
            return false;
        }
        // After a full start both kinds of call succeed; after a transport-only start only another
        // transport-only call does.
        if (!full || runtime.local_hosted_workers_available.load(std::memory_order_acquire))
            return true;
        qz_error() << "Cannot fully initialize QVX_RemoteRuntime after transport-only initialization";
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        if (runtime.admission_state == Admission::finalizing
            || runtime.admission_state == Admission::retry_pending) {
            qz_error() << unavailable_admission;
            return false;
        }
        // Opening admission this early lets nobody in yet: Corvix_runtime_access and
        // is_initialized also require the initialized flag, which is set last.
        runtime.admission_state = Admission::open;
        set_cleanup_admissions(runtime, true);
    }
    if (!capture_runtime_owner_for_initialize()) {
        const std::lock_guard<std::mutex> lock(runtime.mutex);
        // Nothing has been started at this point, so finalized is enough, and a later call may try
        // again.
        runtime.admission_state = Admission::finalized;
        set_cleanup_admissions(runtime, false);
        return false;
    }
    bool transport_started = false;
    try {
        runtime.local_hosted_workers_available.store(false, std::memory_order_release);
        initialize_corvix_transport(argc, argv);
        transport_started = true;
        if (full) {
            runtime.local_hosted_workers_available.store(true, std::memory_order_release);
            if (!qvx_corvix_ui_bridge_init(*ui_bridge_name)) {
                // The bridge reports failure by its result, not by an exception, so the running
                // transport is taken down here; returning at once keeps the code after the
                // handlers from doing it twice.
                finalize_runtime_on_owner("initialize_ui_bridge_failed");
                return false;
            }
            remove_orphaned_host_framebuffer_files();
        }
        std::uint64_t ticket;
        {
            const std::lock_guard<std::mutex> lock(runtime.mutex);
            ticket = runtime.runtime_ticket;
        }
        QVX_RemoteRuntime::detail::reset_hosted_worker_lifecycle_admission(ticket);
        // Set last with release order, so a thread that reads true with acquire also sees
        // everything stored before it.
        runtime.initialized.store(true, std::memory_order_release);
        return true;
    } catch (const std::exception& error) {
        qz_error() << "Failed to initialize QVX_RemoteRuntime: " << error.what();
    }
    // A transport that came up is taken down again, or the next initialisation finds it running.
    if (transport_started)
        finalize_runtime_on_owner("initialize_failed");
    return false;
}

} // namespace
} // namespace remote_runtime

using namespace remote_runtime;

bool QVX_RemoteRuntime::initialize(int argc, char** argv, const std::string& ui_bridge_name)
{
    return initialize_impl(argc, argv, &ui_bridge_name);
}

bool QVX_RemoteRuntime::initialize_transport_only(int argc, char** argv)
{
    return initialize_impl(argc, argv, nullptr);
}

// False as soon as a drain begins, even though the initialized flag may still be set. The answer
// can be outdated once the mutex is released.
bool QVX_RemoteRuntime::is_initialized()
{
    Runtime_state& runtime = state();
    if (!runtime.initialized.load(std::memory_order_acquire))
        return false;
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return runtime.admission_state == Admission::open;
}

QVX_RemoteRuntime::Corvix_ipc_format QVX_RemoteRuntime::corvix_ipc_format()
{
    const auto hexadecimal = [](std::uint64_t value) {
        // Two characters for "0x", sixteen digits and the terminating zero make 19; 0xab becomes
        // 0x00000000000000ab.
        char text[19];
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
        return std::string(text);
    };
    // Written out here, while the other three values are read from the corvix headers, so it does
    // not follow a change there by itself.
    constexpr unsigned long long ring_lifecycle_version = 5;
    return {hexadecimal(corvix::detail::Ring_control::fingerprint_value),
            hexadecimal(corvix::Ring_lifecycle_guard_base::Anchor::fingerprint_value),
            corvix::detail::ring_abi_version, ring_lifecycle_version};
}

std::string QVX_RemoteRuntime::ui_bridge_name()
{
    return qvx_corvix_ui_bridge_name();
}

// Can already be true while a full initialisation is still running, before is_initialized says so.
bool QVX_RemoteRuntime::detail::local_hosted_workers_available()
{
    return state().local_hosted_workers_available.load(std::memory_order_acquire);
}

QVX_RemoteRuntime::detail::Runtime_admission_state QVX_RemoteRuntime::detail::admission_state()
{
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return runtime.admission_state;
}

// While this depth is above zero, the thread can still gain transport access during a drain. Calls
// nest, and each needs its leave on the same thread.
void QVX_RemoteRuntime::detail::enter_hosted_worker_lifecycle_access()
{
    ++thread_depths().lifecycle_access;
}

void QVX_RemoteRuntime::detail::leave_hosted_worker_lifecycle_access()
{
    --thread_depths().lifecycle_access;
}

// Grants no transport access: the Corvix_runtime_access constructor does not look at this depth.
void QVX_RemoteRuntime::detail::enter_hosted_worker_outward_boundary()
{
    ++thread_depths().outward_boundary;
}

void QVX_RemoteRuntime::detail::leave_hosted_worker_outward_boundary()
{
    --thread_depths().outward_boundary;
}

void QVX_RemoteRuntime::detail::begin_hosted_worker_lifecycle_runtime_drain()
{
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    // A finalisation under way or complete must not be turned back into a drain. From open or
    // retry_pending the state moves to draining, and cleanup admissions close under the same lock.
    if (runtime.admission_state == Admission::finalizing || runtime.admission_state == Admission::finalized)
        return;
    runtime.admission_state = Admission::draining;
    set_cleanup_admissions(runtime, false);
}

}
