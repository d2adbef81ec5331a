/*
 * Connects a C table of function pointers to the methods of one services object. callback_table
 * stores that object as the table's context, and each static function gets it back as its first
 * argument and forwards the call. All but the credit cancellation go through run_callback, which
 * keeps the outputs defined and turns exceptions into a result code. Functions with out-parameters
 * hand it a clear step of their own; the cancellation returns nothing and does its own null check
 * and catch.
 */
#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

#include <cstring>

namespace qvx {

namespace {

using Services = Qvx_neutral_worker_host_services;

// A clear step that does nothing, so that functions without out-parameters can share the same
// run_callback.
struct No_out_parameters {
    void operator()(int) const {}
};

// The calling rules of every table function: out-parameters cleared first (and again after an exception),
// a null context answers 3, an exception answers 7; nothing crosses into the plug-in.
template <typename Clear, typename Operation>
int run_callback(void* context, const Clear& clear, const Operation& operation) noexcept
{
    // Runs before the context is looked at, so a null context leaves no stale outputs either. The
    // code is for clear steps that use it, as the provider response's does.
    clear(QVX_HOST_INVALID_ARGUMENTS);
    if (!context)
        return QVX_HOST_INVALID_ARGUMENTS;
    try {
        // The cast is unchecked: the context must be the pointer that callback_table stored. The
        // operation's own code goes out unchanged, so a 7 may come from it or from an exception.
        return operation(*static_cast<Services*>(context));
    } catch (...) {
        // The operation may have written some outputs before it threw. The function is noexcept,
        // so a clear step that threw would end the process.
        clear(QVX_HOST_FAILURE);
        return QVX_HOST_FAILURE;
    }
}

template <typename Operation> int run_callback(void* context, const Operation& operation) noexcept
{
    return run_callback(context, No_out_parameters{}, operation);
}

}

// The table holds a bare pointer and keeps nothing alive: the services must outlast every call
// made through it.
qvx_host_services_t Services::callback_table(Services* services)
{
    // Value-initialised, so a field not set below reads as zero or null.
    qvx_host_services_t table{};
    table.struct_size = sizeof(qvx_host_services_t);
    table.context = services;
    table.log = log_callback;
    table.request_wake_after = request_wake_after_callback;
    table.cancel_wake = cancel_wake_callback;
    table.resolve_provider_lease = resolve_provider_lease_callback;
    table.get_provider_lease = get_provider_lease_callback;
    table.emit_provider_event = emit_provider_event_callback;
    // One template serves three entries. The route is a template argument because a plain function
    // pointer cannot carry it as data.
    table.call_provider_action = provider_route_callback<Provider_route::action>;
    table.read_provider_state = provider_route_callback<Provider_route::state>;
    table.enumerate_provider_instances = provider_route_callback<Provider_route::enumerate>;
    table.subscribe_provider_events = subscribe_provider_events_callback;
    table.unsubscribe_provider_events = unsubscribe_provider_events_callback;
    table.emit_event_json = emit_event_json_callback;
    table.emit_event_binary = emit_event_binary_callback;
    table.request_event_binary_credit = request_event_binary_credit_callback;
    table.cancel_event_binary_credit = cancel_event_binary_credit_callback;
    return table;
}

int Services::log_callback(void* context, int level, const char* message)
{
    // Capturing by reference is enough here and in the functions below, because run_callback calls
    // the lambda before it returns.
    return run_callback(context, [&](Services& services) { return services.log(level, message); });
}

int Services::request_wake_after_callback(void* context, std::int64_t delay_ns, std::uint64_t cookie)
{
    return run_callback(context, [&](Services& services) { return services.request_wake_after(delay_ns, cookie); });
}

int Services::cancel_wake_callback(void* context, std::uint64_t cookie)
{
    return run_callback(context, [&](Services& services) { return services.cancel_wake(cookie); });
}

int Services::resolve_provider_lease_callback(void* context, const char* provider_namespace,
                                              const char* provider_class_id, const char* instance_id,
                                              std::uint64_t* out_lease_handle)
{
    // A null pointer is only skipped here; it still reaches the services, which get to judge it.
    const auto clear = [&](int) {
        if (out_lease_handle)
            *out_lease_handle = 0;
    };
    return run_callback(context, clear, [&](Services& services) {
        return services.resolve_provider_lease(provider_namespace, provider_class_id, instance_id,
                                               out_lease_handle);
    });
}

int Services::get_provider_lease_callback(void* context, std::uint64_t lease_handle,
                                          qvx_provider_lease_t* out_lease)
{
    // The size field stays: it is the plug-in's statement of how much it gave.
    const auto clear = [&](int) {
        // A structure that states a smaller size is left untouched, since clearing the full size
        // would write past the plug-in's memory. The offset relies on struct_size being the first
        // member.
        if (out_lease && out_lease->struct_size >= sizeof(qvx_provider_lease_t))
            std::memset(reinterpret_cast<unsigned char*>(out_lease) + sizeof out_lease->struct_size, 0,
                        sizeof(qvx_provider_lease_t) - sizeof out_lease->struct_size);
    };
    return run_callback(context, clear,
                        [&](Services& services) { return services.get_provider_lease(lease_handle, out_lease); });
}

int Services::emit_provider_event_callback(void* context, const qvx_provider_event_t* event)
{
    return run_callback(context, [&](Services& services) { return services.emit_provider_event(event); });
}

template <Services::Provider_route route>
int Services::provider_route_callback(void* context, const qvx_provider_request_t* request,
                                      qvx_provider_response_t* response)
{
    // The one clear step that uses its code: 3 before the operation, 7 after an exception.
    const auto clear = [&](int code) {
        if (response)
            qvx_clear_provider_response(code, *response);
    };
    // The operation therefore starts from a response already cleared with code 3, not from what
    // the plug-in left in it.
    return run_callback(context, clear, [&](Services& services) {
        return services.call_provider_route(request, response, route);
    });
}

int Services::subscribe_provider_events_callback(void* context, const qvx_provider_subscription_t* subscription,
                                                 std::uint64_t* out_subscription_id,
                                                 std::uint64_t* out_lease_handle)
{
    // The two outputs are tested separately, so a null one does not stop the other from being
    // cleared. subscribe_provider_events then answers 3 if either is null.
    const auto clear = [&](int) {
        if (out_subscription_id)
            *out_subscription_id = 0;
        if (out_lease_handle)
            *out_lease_handle = 0;
    };
    return run_callback(context, clear, [&](Services& services) {
        return services.subscribe_provider_events(subscription, out_subscription_id, out_lease_handle);
    });
}

int Services::unsubscribe_provider_events_callback(void* context, std::uint64_t subscription_id)
{
    return run_callback(context,
                        [&](Services& services) { return services.unsubscribe_provider_events(subscription_id); });
}

int Services::emit_event_json_callback(void* context, const char* source, const char* stream, int stream_index,
                                       double timestamp, const unsigned char* payload, unsigned int payload_size)
{
    // The payload goes on as pointer and size without being read or copied here.
    return run_callback(context, [&](Services& services) {
        return services.emit_event_json(source, stream, stream_index, timestamp, payload, payload_size);
    });
}

int Services::emit_event_binary_callback(void* context, const char* source, const char* stream, int stream_index,
                                         double timestamp, const unsigned char* payload, unsigned int payload_size)
{
    return run_callback(context, [&](Services& services) {
        return services.emit_event_binary(source, stream, stream_index, timestamp, payload, payload_size);
    });
}

int Services::request_event_binary_credit_callback(void* context, unsigned int bytes, qvx_on_credit_fn on_credit,
                                                   void* user_data)
{
    // Hands the function and its user_data on together and touches neither. The catch in
    // run_callback covers only the request, not a run of on_credit after it has returned.
    return run_callback(context, [&](Services& services) {
        return services.request_event_binary_credit(bytes, on_credit, user_data);
    });
}

void Services::cancel_event_binary_credit_callback(void* context)
{
    // With no result to return, a null context is simply ignored.
    if (!context)
        return;
    // An exception is dropped, as there is no code to carry it and it must not cross into the
    // plug-in.
    try {
        static_cast<Services*>(context)->cancel_event_binary_credit();
    } catch (...) {
    }
}

}
