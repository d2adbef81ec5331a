/*
 * Holds the state that admits one worker's calls, and answers its lease, route and enumeration
 * requests from the control router. configure fills that state and clear empties it, both under
 * the mutex in Impl. The request methods begin with admit_call, which checks token and namespace
 * grant, and then work with the router and identity it returned. The constructor exports the
 * calls; the destructor clears, stops the transceiver and only then frees the state.
 */
#include "remote/qvx_corvix_provider_bridge.h"

#include "remote/provider_bridge_admission.h"
#include "remote/provider_bridge_replies.h"

#include <corvix/detail/rpc_target.h>

#include <exception>
#include <vector>

namespace qvx {

using namespace provider_bridge_detail;

namespace {

std::string unavailable_reply(const char* message)
{
    return failure_string(QVX_control_error_code::provider_unavailable, QString::fromUtf8(message));
}

// A class counts as available from lease generation 1 upwards, the same line that
// resolve_provider_lease draws.
bool class_available(const std::shared_ptr<QVX_control_router>& router, const QString& class_id,
                     const std::string& provider_namespace)
{
    return qvx_provider_class_lease_generation(router, class_id, QString::fromStdString(provider_namespace)) >
           0;
}

} // namespace

QVX_Corvix_provider_bridge::QVX_Corvix_provider_bridge()
{
    construct("", 0);
    // Each export returns the function that withdraws it again; the destructor calls them in
    // reverse order.
    m_withdraw_resolve = export_rpc_impl<provider_bridge_rpc::resolve_provider_lease>();
    m_withdraw_emit = export_rpc_impl<provider_bridge_rpc::emit_provider_event>();
    m_withdraw_route = export_rpc_impl<provider_bridge_rpc::call_provider_route>();
    m_withdraw_enumerate = export_rpc_impl<provider_bridge_rpc::enumerate_provider_instances>();
    m_withdraw_subscribe = export_rpc_impl<provider_bridge_rpc::subscribe_provider_events>();
    m_withdraw_unsubscribe = export_rpc_impl<provider_bridge_rpc::unsubscribe_provider_events>();
    m_impl = std::make_unique<Impl>();
}

QVX_Corvix_provider_bridge::~QVX_Corvix_provider_bridge()
{
    // Takes the subscriptions out of the router while the state still exists. It also empties the
    // token, and an empty stored token matches no caller, so a call arriving before destroy is
    // refused.
    clear();
    // No call may find the state gone: the transceiver waits for the running ones first.
    destroy();
    m_impl.reset();
    for (auto* withdraw : {&m_withdraw_unsubscribe, &m_withdraw_subscribe, &m_withdraw_enumerate,
                           &m_withdraw_route, &m_withdraw_emit, &m_withdraw_resolve}) {
        // Calling an empty std::function would throw std::bad_function_call, here out of a
        // destructor.
        if (*withdraw)
            (*withdraw)();
    }
}

// Replaces token, receiver name, router, identity and grants in one locked step, so no reader
// under the mutex sees a mixture of old and new. subscription_ids is not touched: clear empties
// it, and does so against the router set at that time, so a change of router belongs after a
// clear.
void QVX_Corvix_provider_bridge::configure(QVX_Corvix_provider_bridge_config config)
{
    const std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->token = std::move(config.token);
    m_impl->host_receiver_name = std::move(config.host_receiver_name);
    m_impl->router = std::move(config.router);
    m_impl->identity.caller_session_id = QString::fromStdString(config.caller_session_id);
    m_impl->identity.caller_package_id = QString::fromStdString(config.caller_package_id);
    m_impl->identity.caller_family_id = QString::fromStdString(config.caller_family_id);
    m_impl->identity.caller_worker_generation = config.caller_worker_generation;
    m_impl->route_grants = std::move(config.route_namespaces);
    m_impl->emission_grants = std::move(config.emission_namespaces);
}

// Empties the state under the lock and calls the router only after releasing it, so a router call
// never waits on or blocks this mutex. A second clear finds no router and returns at once.
void QVX_Corvix_provider_bridge::clear()
{
    std::shared_ptr<QVX_control_router> router;
    std::vector<std::uint64_t> held;
    {
        const std::lock_guard<std::mutex> lock(m_impl->mutex);
        // The move leaves the member null, so later calls find no router, while the local pointer
        // keeps the router alive for the loop below.
        router = std::move(m_impl->router);
        // Copied out before the set is emptied. A subscribe still in progress has not recorded its
        // id yet; it finds the router changed and takes its subscription back itself.
        held.assign(m_impl->subscription_ids.begin(), m_impl->subscription_ids.end());
        m_impl->subscription_ids.clear();
        m_impl->token.clear();
        m_impl->host_receiver_name.clear();
        m_impl->identity = {};
        m_impl->route_grants.clear();
        m_impl->emission_grants.clear();
    }
    if (!router)
        return;
    // An id the router no longer knows fails there, which is all it needs.
    for (const std::uint64_t id : held)
        router->unsubscribe_provider_events(id);
}

// Looks up the present lease generation of a class, the number that the emission, route and
// subscription calls take as lease_generation.
std::string QVX_Corvix_provider_bridge::resolve_provider_lease(const std::string& token,
                                                               const std::string& provider_namespace,
                                                               const std::string& class_id)
{
    try {
        const Admitted_call call = admit_call(*m_impl, token, provider_namespace, Grant::routes);
        if (call.refusal)
            return *call.refusal;
        const int generation = qvx_provider_class_lease_generation(
            call.router, QString::fromStdString(class_id), QString::fromStdString(provider_namespace));
        // 0 or less stands for a class without a lease and is answered as a failure, so a
        // successful reply carries a generation of at least 1.
        if (generation <= 0)
            return unavailable_reply("provider class is not available");
        QJsonObject reply = result_object(QVX_control_result::success(QVariant()));
        // Placed beside "payload", not inside it: for generation 3 the reply has
        // "lease_generation":3 at its top level.
        reply.insert(QStringLiteral("lease_generation"), generation);
        return json_string(reply);
    } catch (const std::exception& error) {
        return rpc_exception_failure_string("resolve_provider_lease", error);
    } catch (...) {
        return rpc_unknown_exception_failure_string("resolve_provider_lease");
    }
}

// The checks run in a fixed order, and the first that fails decides the reply: admission,
// arguments, call context, class, and last the route kind. read_state or call_action is reached
// only when all of them hold.
std::string QVX_Corvix_provider_bridge::call_provider_route(
    const std::string& token, const std::string& route_kind, const std::string& provider_namespace,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    const std::string& callable, const std::string& arguments_json, const std::string& context_json)
{
    const Admitted_call call = admit_call(*m_impl, token, provider_namespace, Grant::routes);
    if (call.refusal)
        return *call.refusal;
    const std::shared_ptr<QVX_control_router>& router = call.router;
    bool is_object = false;
    const QVariantMap arguments = qvx_json_object_from_string(arguments_json, &is_object);
    if (!is_object)
        return failure_string(QVX_control_error_code::bad_arguments,
                              QStringLiteral("provider request payload is not a JSON object"));
    const QString provider_class = QString::fromStdString(class_id);
    const int generation = static_cast<int>(lease_generation);
    // An empty instance id addresses the class itself, any other text one instance of it; both
    // targets carry the caller's lease generation.
    const QVX_control_target target =
        instance_id.empty()
            ? qvx_control_class_target(provider_class, generation)
            : qvx_control_instance_target(provider_class, QString::fromStdString(instance_id), generation);
    // The context is text from the worker, so it is held against the admitted identity before
    // request id, deadline or caller are used from it.
    const Checked_context checked = check_call_context(context_json, call.identity);
    if (checked.refusal)
        return *checked.refusal;
    if (!class_available(router, target.provider_class, provider_namespace))
        return unavailable_reply("provider namespace is not available");
    const QString name = QString::fromStdString(callable);
    const QVX_control_call_context context = control_context_of(checked.context);
    // The kind is compared exactly, so "State" or an empty text falls through to bad_arguments.
    // Both branches pass on the request id and relative deadline of the checked context.
    if (route_kind == "state")
        return result_string(router->read_state(target, name, arguments, checked.context.request_id, context,
                                                checked.context.deadline_ns_from_now));
    if (route_kind == "action")
        return result_string(router->call_action(target, name, arguments, checked.context.request_id, context,
                                                 checked.context.deadline_ns_from_now));
    return failure_string(QVX_control_error_code::bad_arguments, QStringLiteral("provider route kind is invalid"));
}

// Checks the class before the context, the reverse of call_provider_route: a call that fails both
// is answered here with the unavailable namespace.
std::string QVX_Corvix_provider_bridge::enumerate_provider_instances(const std::string& token,
                                                                     const std::string& provider_namespace,
                                                                     const std::string& class_id,
                                                                     std::int32_t limit,
                                                                     const std::string& cursor,
                                                                     const std::string& context_json)
{
    try {
        const Admitted_call call = admit_call(*m_impl, token, provider_namespace, Grant::routes);
        if (call.refusal)
            return *call.refusal;
        const QString provider_class = QString::fromStdString(class_id);
        if (!class_available(call.router, provider_class, provider_namespace))
            return unavailable_reply("provider namespace is not available");
        const Checked_context checked = check_call_context(context_json, call.identity);
        if (checked.refusal)
            return *checked.refusal;
        QVX_control_instance_page_request request;
        // Request id, context and deadline come from the checked context, while limit and cursor
        // are passed on as received, leaving the paging to the router.
        request.request_id = checked.context.request_id;
        request.provider_class = provider_class;
        request.limit = limit;
        request.cursor = QString::fromStdString(cursor);
        request.context = control_context_of(checked.context);
        request.deadline_ns_from_now = checked.context.deadline_ns_from_now;
        return result_string(call.router->enumerate_instances(request));
    } catch (const std::exception& error) {
        return rpc_exception_failure_string("enumerate_provider_instances", error);
    } catch (...) {
        return rpc_unknown_exception_failure_string("enumerate_provider_instances");
    }
}

} // namespace qvx
