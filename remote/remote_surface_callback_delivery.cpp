// How the bridge's calls reach the adapter: a registration per start generation guarded by a liveness token,
// admission through the owner-thread call gate, blocking delivery for surface creation and destruction,
// posted delivery for the rest with frame notices coalesced per store generation, and a log line for every
// callback that does not arrive.

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/remote_surface_adapter_private.h"

#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"

#include <QPointer>
#include <QThread>

#include <cstring>
#include <set>

namespace qvx {

using Adapter = QVX_Corvix_remote_surface_adapter;
using Context = QVX_Corvix_remote_surface_callback_context;

namespace {

// Blocking holds the calling thread until the owner thread has run the callback; posted queues it
// and returns. Called on the owner thread itself, both run the callback directly.
enum class Adapter_callback_dispatch { blocking = 0, posted = 1 };

// Store generations whose frame notice is on its way to the owner thread.
struct Pending_frame_generations {
    std::mutex mutex;
    std::set<std::uint64_t> generations;
};

// Leaves the pending set once: when the notice reaches the adapter, or when its task is dropped or discarded.
class Frame_ready_admission {
public:
    // Expects the generation to be in the set already: the frame_ready handler inserts it before
    // building this.
    Frame_ready_admission(std::shared_ptr<Pending_frame_generations> pending, std::uint64_t generation)
        : pending(std::move(pending)), generation(generation)
    {
    }
    Frame_ready_admission(const Frame_ready_admission&) = delete;
    Frame_ready_admission& operator=(const Frame_ready_admission&) = delete;
    ~Frame_ready_admission() { release(); }

    // Works once: resetting the pointer turns a later call, including the destructor's, into a
    // no-op. Otherwise that second erase could remove the entry of a newer notice for the same
    // generation.
    void release()
    {
        if (!pending)
            return;
        {
            const std::lock_guard lock(pending->mutex);
            pending->generations.erase(generation);
        }
        pending.reset();
    }

private:
    std::shared_ptr<Pending_frame_generations> pending;
    std::uint64_t generation;
};

// A dropped frame notice would flood the log.
bool should_log_dropped_adapter_callback(const char* name)
{
    return std::strcmp(name, "frame_ready") != 0;
}

void log_dropped_adapter_callback(const char* name, const Ui_surface_handler_token& token, const char* reason,
                                  std::uint64_t current_start_generation)
{
    if (!should_log_dropped_adapter_callback(name))
        return;
    if (!token) {
        qz_debug_info() << "Remote surface adapter: dropped " << name
                        << " callback without registration liveness reason=" << reason;
        return;
    }
    qz_debug_info() << "Remote surface adapter: dropped " << name << " callback session=" << token->session_id()
                    << " start_generation=" << token->start_generation()
                    << " current_start_generation=" << current_start_generation
                    << " active=" << (token->active() ? 1 : 0) << " reason=" << reason;
}

const char* dispatch_error_reason(qt::Dispatch_errc code)
{
    switch (code) {
    case qt::Dispatch_errc::null_receiver:
        return "receiver_null";
    case qt::Dispatch_errc::no_thread:
        return "no_thread_affinity";
    case qt::Dispatch_errc::rejected:
        return "submission_failed";
    case qt::Dispatch_errc::cancelled:
        return "cancelled_before_execution";
    }
    return "unknown";
}

const char* post_failure_reason(qt::Post_result result)
{
    switch (result) {
    case qt::Post_result::null_receiver:
        return "receiver_null";
    case qt::Post_result::no_thread:
        return "no_thread_affinity";
    case qt::Post_result::storage_failed:
        return "storage_failed";
    default:
        return "submission_failed";
    }
}

// One callback on its way to the owner thread: copied freely; its frame admission is shared by the copies.
struct Callback_task {
    Context* context;
    Ui_surface_handler_token token;
    const char* name;
    std::function<void(Adapter&)> call;
    std::shared_ptr<Frame_ready_admission> admission;

    void drop(const char* reason, std::uint64_t current) const
    {
        // Freed here so that the next notice for this store generation can be queued.
        if (admission)
            admission->release();
        log_dropped_adapter_callback(name, token, reason, current);
    }

    // Owner thread. The context may be gone when this returns.
    void operator()() const
    {
        Adapter* adapter = context->adapter;
        // The context can outlive the adapter, so a queued task may find none.
        if (!adapter) {
            drop("adapter_retired", 0);
            return;
        }
        Adapter::Private& state = Remote_surface_adapter_access::state(*adapter);
        const std::uint64_t current = state.start_generation.load();
        // Checked again although deliver tested the token, because the adapter may have restarted
        // while the task was queued: a token for start 3 is stale once the adapter is at 4.
        if (!token || !token->is_current(state.session_id, current)) {
            drop("stale_or_inactive_registration", current);
            return;
        }
        // Released before the call, so a frame that arrives while the adapter handles this one
        // queues a new notice instead of being swallowed.
        if (admission)
            admission->release();
        // The destructor lowers the count even when the call throws. The possible deletion comes
        // last, as nothing may touch the context after it.
        struct Running {
            Context* context;
            ~Running()
            {
                --context->active_callbacks;
                context->delete_if_finished();
            }
        };
        // While the count is above 0 the context does not delete itself and the drain functions
        // turn back, even if the call deletes the adapter.
        ++context->active_callbacks;
        const Running running{context};
        call(*adapter);
    }
};

struct Blocking_submission {
    Owner_thread_call_gate* gate;
    bool* dispatched;
    // Marks the point from which the callback counts as dispatched: an exception after it no
    // longer makes the result false.
    void submitted() const
    {
        *dispatched = true;
        gate->commit_dispatch();
    }
};

// Returns whether the task was queued or started.
bool dispatch_adapter_callback(Adapter_callback_dispatch mode, Owner_thread_call_gate& gate, Context* context,
                               Callback_task task)
{
    if (mode == Adapter_callback_dispatch::posted) {
        // The task runs now instead of waiting for the event loop, and its exceptions stop here
        // rather than reach the bridge's caller. It was started, so the result is true even after
        // a throw.
        if (context->thread() == QThread::currentThread()) {
            gate.commit_dispatch();
            try {
                task();
            } catch (...) {
                log_dropped_adapter_callback(task.name, task.token, "callable_thrown", 0);
            }
            return true;
        }
        // Not moved, since the original is needed to drop the callback when posting fails.
        const qt::Post_result result = qt::post(context, qt::detail::qt_warning_reporter, task);
        if (result != qt::Post_result::posted) {
            task.drop(post_failure_reason(result), 0);
            return false;
        }
        gate.commit_dispatch();
        return true;
    }
    // The host's call returns only once the owner thread has handled the surface.
    bool dispatched = false;
    // Kept aside because the task is moved into the blocking call and the catch blocks still need
    // both.
    const char* name = task.name;
    const Ui_surface_handler_token token = task.token;
    try {
        // A blocking wait on one's own thread would not end, so the task runs directly. The commit
        // and the flag come first, so a throw still counts as dispatched.
        if (context->thread() == QThread::currentThread()) {
            gate.commit_dispatch();
            dispatched = true;
            task();
            return true;
        }
        qt::detail::blocking_call_impl(context, Blocking_submission{&gate, &dispatched}, std::move(task));
    } catch (const qt::Dispatch_error& error) {
        log_dropped_adapter_callback(name, token, dispatch_error_reason(error.code()), 0);
    } catch (...) {
        log_dropped_adapter_callback(name, token, "callable_thrown", 0);
    }
    return dispatched;
}

// What every closure holds.
struct Delivery {
    // Shared ownership keeps the gate alive for a closure that outlives the adapter; the context
    // is held by plain pointer only.
    std::shared_ptr<Owner_thread_call_gate> gate;
    Context* context;
    Ui_surface_handler_token token;

    void deliver(const char* name, Adapter_callback_dispatch mode, std::function<void(Adapter&)> call,
                 std::shared_ptr<Frame_ready_admission> admission = {}) const
    {
        // A refused call returns without touching the gate again. Once admitted, each path below
        // hands the admission back with release, saying whether the callback was dispatched.
        if (!gate->admit()) {
            if (admission)
                admission->release();
            log_dropped_adapter_callback(name, token, "callback_admission_closed", 0);
            return;
        }
        // Stops a deactivated registration before anything is queued; Callback_task tests the
        // token again on the owner thread.
        if (!token || !token->active()) {
            if (admission)
                admission->release();
            log_dropped_adapter_callback(name, token, "inactive_before_dispatch", 0);
            gate->release(false);
            return;
        }
        const bool dispatched = dispatch_adapter_callback(
            mode, *gate, context, Callback_task{context, token, name, std::move(call), std::move(admission)});
        gate->release(dispatched);
    }
};

// The capability callbacks differ only in name and target, so they share this posted form. The
// name is kept as a pointer and must outlive the closure, which the string literals passed here
// do.
std::function<void(bool)> capability_closure(Delivery delivery, const char* name,
                                             void (*call)(Adapter&, bool))
{
    return [delivery, name, call](bool supported) {
        delivery.deliver(name, Adapter_callback_dispatch::posted,
                         [call, supported](Adapter& adapter) { call(adapter, supported); });
    };
}

} // namespace

namespace remote_surface_delivery {

void finish_drain(Context* context)
{
    // Set before the slots run, but the raised count still holds off deletion until they have
    // returned.
    context->drained = true;
    ++context->active_callbacks;
    // A slot may delete the adapter; the context stays while the count holds it.
    if (Adapter* adapter = context->adapter)
        adapter->notify_callback_delivery_drained();
    --context->active_callbacks;
    context->delete_if_finished();
}

void run_drained_action(Context* context)
{
    if (context->thread() == QThread::currentThread()) {
        finish_drain(context);
        return;
    }
    // The context is the receiver, so finish_drain runs on its thread, where its plain counter and
    // flags may be touched.
    const qt::Post_result result =
        qt::post(context, qt::detail::qt_warning_reporter, [context] { finish_drain(context); });
    if (result != qt::Post_result::posted)
        qz_warning() << "Remote surface callback drain could not reach its owner thread: "
                     << post_failure_reason(result);
}

}

void Adapter::register_bridge_handlers()
{
    const std::lock_guard lock(d->registration_mutex);
    const std::uint64_t generation = d->start_generation.load();
    // Registers once per arm. An adapter that is already registered has to go through
    // deactivate_bridge_handlers before it can register for a new start.
    if (d->bridge_registration || generation == 0)
        return;
    // A fresh token per registration: deactivating it silences the closures built here without
    // affecting a later registration.
    d->handler_liveness = std::make_shared<QVX_Ui_surface_handler_liveness>(d->session_id, generation);
    // The closures hold no pointer to the adapter itself; they reach it through the context, once
    // on the owner thread.
    const Delivery delivery{d->call_gate, d->callback_context, d->handler_liveness};
    // Belongs to this registration, so a late release from an earlier one cannot erase an entry
    // here.
    const auto pending = std::make_shared<Pending_frame_generations>();

    QVX_Ui_surface_handlers handlers;
    handlers.surface_created = [delivery](const std::string& path, std::uint64_t store_generation,
                                          std::uint64_t producer) {
        delivery.deliver("surface_created", Adapter_callback_dispatch::blocking,
                         [path, store_generation, producer](Adapter& adapter) {
                             Remote_surface_adapter_access::surface_created(adapter, path, store_generation,
                                                                            producer);
                         });
    };
    handlers.surface_destroyed = [delivery] {
        delivery.deliver("surface_destroyed", Adapter_callback_dispatch::blocking,
                         &Remote_surface_adapter_access::surface_destroyed);
    };
    handlers.cursor_changed = [delivery](std::int32_t shape) {
        delivery.deliver("cursor_changed", Adapter_callback_dispatch::posted, [shape](Adapter& adapter) {
            Remote_surface_adapter_access::cursor_changed(adapter, shape);
        });
    };
    handlers.frame_ready = [delivery, pending](std::uint64_t store_generation) {
        {
            // While a store generation is pending, further notices for it end here: three for
            // generation 7 before the owner thread runs give one call, while one for 8 is queued
            // separately.
            const std::lock_guard pending_lock(pending->mutex);
            if (!pending->generations.insert(store_generation).second)
                return;
        }
        // The pending mutex is free again by now, as it must be: on the owner thread deliver runs
        // the task at once, and releasing the admission takes that same mutex.
        delivery.deliver(
            "frame_ready", Adapter_callback_dispatch::posted,
            [store_generation](Adapter& adapter) {
                Remote_surface_adapter_access::frame_ready(adapter, store_generation);
            },
            std::make_shared<Frame_ready_admission>(pending, store_generation));
    };
    handlers.touch_input_supported = capability_closure(delivery, "touch_input_supported",
                                                        &Remote_surface_adapter_access::touch_input_supported);
    handlers.file_drop_supported = capability_closure(delivery, "file_drop_supported",
                                                      &Remote_surface_adapter_access::file_drop_supported);
    handlers.render_scale_supported = capability_closure(
        delivery, "render_scale_supported", &Remote_surface_adapter_access::render_scale_supported);
    // The returned function undoes the registration; deactivate_bridge_handlers calls it.
    d->bridge_registration = qvx_corvix_register_ui_surface_handlers(d->session_id, generation,
                                                                     std::move(handlers), d->handler_liveness);
}

void Adapter::deactivate_bridge_handlers()
{
    std::function<void()> registration;
    Ui_surface_handler_token liveness;
    {
        // Both are moved out under the lock and used after it, so the bridge is called without
        // registration_mutex held. A second call finds them empty and does nothing.
        const std::lock_guard lock(d->registration_mutex);
        registration = std::move(d->bridge_registration);
        // A moved-from std::function has unspecified content, and register_bridge_handlers tests
        // this one.
        d->bridge_registration = nullptr;
        liveness = std::move(d->handler_liveness);
    }
    // Deactivated first, so a bridge call that arrives before the handlers are removed is dropped
    // by its token.
    if (liveness)
        liveness->deactivate();
    if (registration)
        registration();
}

bool Adapter::close_callback_delivery_impl(bool for_shutdown)
{
    std::shared_ptr<Owner_thread_call_gate> gate;
    {
        const std::lock_guard lock(d->delivery_mutex);
        d->delivery_closed = true;
        if (for_shutdown)
            d->closed_for_shutdown = true;
        // Takes registration_mutex inside delivery_mutex, as the lock order demands.
        deactivate_bridge_handlers();
        gate = d->call_gate;
    }
    // The gate is closed with delivery_mutex released, as its drained action can emit a signal
    // whose slots use the adapter. A shutdown close returns false in any case; the drain functions
    // finish the work.
    if (for_shutdown) {
        gate->close_for_owner_drain();
        return false;
    }
    return gate->close();
}

bool Adapter::close_callback_delivery()
{
    return close_callback_delivery_impl(false);
}

// Has to come before drain_callback_delivery_for_shutdown, which refuses to run without the flag
// set by this close.
bool Adapter::close_callback_delivery_for_shutdown()
{
    return close_callback_delivery_impl(true);
}

void Adapter::drain_callback_delivery_for_runtime_end()
{
    Context* context = d->callback_context;
    // From inside one of its own callbacks the drain would wait for that very call.
    if (context->active_callbacks != 0)
        return;
    // Closing comes before waiting; otherwise new calls could still be admitted during the wait.
    close_callback_delivery_for_shutdown();
    // The drained signal may delete the adapter, and with it its reference to the gate.
    const std::shared_ptr<Owner_thread_call_gate> gate = d->call_gate;
    // The context can be gone after the wait, so it is used only if still there. When the wait
    // returns false, the drained action's owner-thread step is run here directly.
    const QPointer<Context> alive(context);
    if (!gate->wait_until_drained() && alive)
        remote_surface_delivery::finish_drain(context);
}

// Runs only on an adapter that is wound down: closed for shutdown, with no start generation,
// transport, surface or running callback. False means a condition failed and nothing was waited
// for.
bool Adapter::drain_callback_delivery_for_shutdown()
{
    {
        const std::lock_guard lock(d->delivery_mutex);
        if (!d->closed_for_shutdown || d->start_generation.load() != 0 || d->transport_connected.load())
            return false;
    }
    Context* context = d->callback_context;
    if (d->surface_present.load() || context->active_callbacks != 0)
        return false;
    const QPointer<Context> alive(context);
    if (!d->call_gate->wait_until_drained() && alive)
        remote_surface_delivery::finish_drain(context);
    return true;
}

bool Adapter::callback_delivery_is_drained() const
{
    // Already true when the slots of callback_delivery_drained run, since the flag is set before
    // the signal.
    return d->delivery_drained.load();
}

void Adapter::notify_callback_delivery_drained()
{
    // The exchange lets one caller through, so the signal goes out once even if two paths finish
    // the drain. A slot may delete the adapter, so nothing follows it.
    if (!d->delivery_drained.exchange(true))
        Q_EMIT callback_delivery_drained();
}

}
