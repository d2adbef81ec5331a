/*
 * Admits or refuses calls that a worker makes into the provider bridge. admit_call checks the
 * token and copies the bridge's state under its mutex, then judges router and grant on the copies
 * with the mutex released. check_call_context separately compares the caller's JSON context with
 * the bridge identity, and control_context_of turns an accepted context into the router's form.
 * Refusals travel as ready reply strings in an optional, which callers must test before using the
 * other fields.
 */
#include "remote/provider_bridge_admission.h"

#include "remote/provider_bridge_replies.h"

#include <sodium.h>

namespace qvx::provider_bridge_detail {
namespace {

bool caller_identity_matches_bridge(const QVX_provider_transport_call_context& context,
                                    const Bridge_identity& identity)
{
    return context.caller_session_id == identity.caller_session_id &&
           context.caller_package_id == identity.caller_package_id &&
           context.caller_family_id == identity.caller_family_id &&
           context.caller_worker_generation == identity.caller_worker_generation;
}

} // namespace

// An empty stored token matches nothing, not even an empty given one. The sizes must agree first,
// because sodium_memcmp reads stored.size() bytes from both buffers.
bool token_matches(const std::string& stored, const std::string& given)
{
    // The token is the worker's only credential: no byte of it may show in the time a refusal takes.
    return !stored.empty() && given.size() == stored.size() &&
           sodium_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

// Locks before reading the token, which is part of the state the mutex guards. On a mismatch the
// returned lock owns nothing, so callers must test owns_lock() before touching impl.
std::unique_lock<std::mutex> admit(QVX_Corvix_provider_bridge::Impl& impl, const std::string& token)
{
    std::unique_lock<std::mutex> lock(impl.mutex);
    if (!token_matches(impl.token, token))
        lock.unlock();
    return lock;
}

Admitted_call admit_call(QVX_Corvix_provider_bridge::Impl& impl, const std::string& token,
                         const std::string& provider_namespace, Grant grant)
{
    Admitted_call call;
    auto lock = admit(impl, token);
    if (!lock.owns_lock()) {
        call.refusal = invalid_token_reply();
        return call;
    }
    // Copying the shared pointer keeps the router alive for the call even if the bridge lets go of
    // it after the unlock.
    call.router = impl.router;
    call.identity = impl.identity;
    call.host_receiver_name = impl.host_receiver_name;
    // A reference into impl, so the lookup has to finish before the unlock below.
    const std::set<std::string>& grants = grant == Grant::routes ? impl.route_grants : impl.emission_grants;
    const bool granted = grants.count(provider_namespace) > 0;
    lock.unlock();
    // The missing router is reported first: a call with neither router nor grant gets the router
    // reply. The two grants differ only in wording, since both refuse with bad_arguments.
    if (!call.router)
        call.refusal = no_router_reply();
    else if (!granted && grant == Grant::routes)
        call.refusal = not_granted_reply(provider_namespace);
    else if (!granted)
        call.refusal = failure_string(QVX_control_error_code::bad_arguments,
                                      QStringLiteral("provider namespace '%1' is not granted for event emission")
                                          .arg(QString::fromStdString(provider_namespace)));
    return call;
}

std::string invalid_token_reply()
{
    return failure_string(QVX_control_error_code::provider_unavailable,
                          QStringLiteral("provider bridge token is invalid"));
}

std::string no_router_reply()
{
    return failure_string(QVX_control_error_code::provider_unavailable,
                          QStringLiteral("provider router is not available"));
}

std::string not_granted_reply(const std::string& provider_namespace)
{
    return failure_string(QVX_control_error_code::bad_arguments,
                          QStringLiteral("provider namespace '%1' is not granted to this worker")
                              .arg(QString::fromStdString(provider_namespace)));
}

// Tests run from parsing to policy to identity, and the first failure sets the refusal. The
// context field is filled in even then, so a present refusal is what marks it unusable.
Checked_context check_call_context(const std::string& context_json, const Bridge_identity& identity)
{
    Checked_context checked;
    bool ok = false;
    checked.context = qvx_provider_transport_call_context_from_json(context_json, &ok);
    if (!ok)
        checked.refusal = failure_string(QVX_control_error_code::bad_arguments,
                                         QStringLiteral("provider request context is invalid"));
    else if (checked.context.external_cancellation)
        checked.refusal =
            failure_string(QVX_control_error_code::bad_arguments,
                           QStringLiteral("provider request policy is unavailable for worker callbacks"));
    else if (!caller_identity_matches_bridge(checked.context, identity))
        checked.refusal = failure_string(QVX_control_error_code::bad_arguments,
                                         QStringLiteral("provider request context identity does not match bridge"));
    return checked;
}

// Carries over the caller's identity and lease fields only. external_cancellation is left behind;
// check_call_context refuses contexts that set it.
QVX_control_call_context control_context_of(const QVX_provider_transport_call_context& context)
{
    QVX_control_call_context call_context;
    call_context.caller_session_id = context.caller_session_id;
    call_context.caller_worker_generation = context.caller_worker_generation;
    call_context.caller_package_id = context.caller_package_id;
    call_context.caller_family_id = context.caller_family_id;
    call_context.caller_lease_handle = context.caller_lease_handle;
    call_context.caller_lease_generation = context.caller_lease_generation;
    return call_context;
}

} // namespace qvx::provider_bridge_detail
