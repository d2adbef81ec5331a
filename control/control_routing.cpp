#include "control/control_router.h"

#include "control/control_json.h"

#include <exception>
#include <optional>

namespace qvx {

using namespace remote_control_internal;

namespace {

using Clock = std::chrono::steady_clock;
using Code = QVX_control_error_code;
using Kind = QVX_control_callable_kind;

const qvx_control_instance_enumeration_limits_t enumeration_limits;

struct Route_request {
    Kind kind;
    const QVX_control_target& target;
    const QString& name;
    const QVariantMap& arguments;
    const QString& request_id;
    const QVX_control_call_context& context;
    quint64 deadline_ns_from_now;
    QVX_control_completion completion;
    std::shared_ptr<QVX_control_deferred_reply>* reply_place;
};

// What routing copies out of the tables under the lock.
struct Route_plan {
    QVX_control_handler handler;
    QVX_control_deferred_handler deferred_handler;
    QVX_control_instance_enumerator enumerator;
    std::shared_ptr<QVX_control_provider_group_state> group;
    QString provider_namespace;
};

Clock::time_point saturated_deadline(Clock::time_point start, quint64 deadline_ns)
{
    const auto budget = std::chrono::nanoseconds(static_cast<long long>(deadline_ns));
    if (budget > Clock::time_point::max() - start)
        return Clock::time_point::max();
    return start + std::chrono::duration_cast<Clock::duration>(budget);
}

QVX_control_result normalize_callable_result(QVX_control_result result, const QString& kind,
                                             const QString& name)
{
    const QString subject = QStringLiteral("%1 '%2' ").arg(kind, name);
    const bool failed = !result.ok;
    if (failed) {
        if (result.error_code.isEmpty())
            result.error_code = qvx_control_error_code_name(Code::handler_failed);
        if (result.message.isEmpty())
            result.message = subject + "handler failed";
        if (!is_valid_text_field(result.message))
            return coded_failure(Code::payload_too_large, subject + "returned an oversized failure error");
    }
    const QString what = failed ? QStringLiteral("failure payload") : QStringLiteral("payload");
    if (!qvx_control_json_is_valid_payload(result.payload))
        return coded_failure(Code::provider_error, subject + "returned a non-JSON-compatible " + what);
    if (!is_encoded_json_size_within(result.payload, max_call_payload_bytes))
        return coded_failure(Code::payload_too_large, subject + "returned an oversized " + what);
    return result;
}

std::optional<QVX_control_result> request_breach(const Route_request& request)
{
    const QString kind = callable_kind_name(request.kind);
    if (!is_valid_provider_path(request.target.provider_class))
        return coded_failure(
            Code::bad_arguments,
            QStringLiteral("invalid provider class id '%1'").arg(request.target.provider_class));
    if (!is_valid_control_name(request.name))
        return coded_failure(Code::bad_arguments,
                             QStringLiteral("invalid %1 name '%2'").arg(kind, request.name));
    if (!qvx_control_json_is_valid_payload(request.arguments))
        return coded_failure(
            Code::bad_arguments,
            QStringLiteral("%1 '%2' received non-JSON-compatible arguments").arg(kind, request.name));
    if (!is_encoded_json_size_within(request.arguments, max_call_payload_bytes))
        return coded_failure(Code::payload_too_large,
                             QStringLiteral("%1 '%2' received oversized arguments").arg(kind, request.name));
    if (request.target.scope == QVX_control_target_scope::instance_scope &&
        !is_valid_instance_id(request.target.instance_id))
        return coded_failure(Code::bad_arguments,
                             QStringLiteral("invalid instance id '%1'").arg(request.target.instance_id));
    return std::nullopt;
}

QVX_control_result missing_callable(const QVX_control_class_entry& entry, const Route_request& request)
{
    const QString& class_id = request.target.provider_class;
    const Kind other_kind = opposite_callable_kind(request.kind);
    if (entry.callables.contains(callable_key(other_kind, request.target.scope, request.name)))
        return coded_failure(Code::target_scope_mismatch,
                             QStringLiteral("'%1' is %2, not %3, on '%4'")
                                 .arg(request.name, callable_kind_indefinite_name(other_kind),
                                      callable_kind_indefinite_name(request.kind), class_id));
    if (!entry.callables.contains(
            callable_key(request.kind, opposite_scope(request.target.scope), request.name)))
        return coded_failure(unknown_callable_code(request.kind),
                             QStringLiteral("%1 '%2' is not registered for provider class '%3'")
                                 .arg(callable_kind_name(request.kind), request.name, class_id));
    return coded_failure(Code::target_scope_mismatch,
                         QStringLiteral("%1 '%2' is not registered for %3 targets on '%4'")
                             .arg(callable_kind_name(request.kind), request.name,
                                  qvx_control_target_scope_name(request.target.scope), class_id));
}

// Links a new reply into the callable's token, dropping references to replies that are gone or finished.
std::shared_ptr<QVX_control_deferred_reply> make_reply(QVX_control_callable_entry& callable,
                                                       const Route_request& request, Clock::time_point start)
{
    QVX_control_completion completion = [caller = request.completion,
                                         name = request.name](QVX_control_result result) {
        caller(normalize_callable_result(std::move(result), QStringLiteral("action"), name));
    };
    auto reply = std::make_shared<QVX_control_deferred_reply>(
        saturated_deadline(start, request.deadline_ns_from_now), std::move(completion));
    QList<std::weak_ptr<QVX_control_deferred_reply>>& replies = callable.pending_replies->replies;
    replies.removeIf([](const std::weak_ptr<QVX_control_deferred_reply>& weak) {
        const auto alive = weak.lock();
        return !alive || alive->finished();
    });
    replies.append(reply);
    return reply;
}

// Steps under the router lock: class, availability, generation, callable, deferred requirements, enumerator.
std::optional<QVX_control_result> plan_route(QVX_control_router_state& state,
                                             const std::shared_ptr<QVX_control_router_state>& shared_state,
                                             const Route_request& request, Clock::time_point start,
                                             std::optional<Active_provider_route>& route, Route_plan& plan)
{
    const QString& class_id = request.target.provider_class;
    const auto entry = state.classes.find(class_id);
    if (entry == state.classes.end())
        return coded_failure(Code::unknown_class,
                             QStringLiteral("provider class '%1' is not registered").arg(class_id));
    if (!entry->group || !entry->group->available())
        return coded_failure(Code::provider_unavailable,
                             QStringLiteral("provider class '%1' is not available").arg(class_id));
    const int generation = request.target.lease_generation;
    if (generation < 0)
        return coded_failure(Code::bad_arguments,
                             QStringLiteral("invalid lease generation %1 for provider class '%2'")
                                 .arg(generation)
                                 .arg(class_id));
    if (generation != 0 && quint32(generation) != entry->group->lease_generation)
        return coded_failure(Code::stale_target,
                             QStringLiteral("target for provider class '%1' has stale lease generation %2")
                                 .arg(class_id)
                                 .arg(generation));
    const auto callable =
        entry->callables.find(callable_key(request.kind, request.target.scope, request.name));
    if (callable == entry->callables.end())
        return missing_callable(*entry, request);
    route.emplace(shared_state, entry->group, Active_route_kind::provider_call);
    plan.handler = callable->handler;
    plan.deferred_handler = callable->deferred_handler;
    plan.group = entry->group;
    if (plan.deferred_handler) {
        if (!request.reply_place || !request.completion)
            return coded_failure(
                Code::provider_error,
                QStringLiteral("action '%1' requires asynchronous dispatch").arg(request.name));
        if (static_cast<long long>(request.deadline_ns_from_now) <= 0)
            return coded_failure(Code::bad_arguments,
                                 QStringLiteral("deferred action requires a valid positive deadline"));
        *request.reply_place = make_reply(*callable, request, start);
    }
    if (request.target.scope == QVX_control_target_scope::instance_scope) {
        if (!entry->enumerator)
            return coded_failure(
                Code::provider_error,
                QStringLiteral("provider class '%1' has instance-scoped routes but no enumerator")
                    .arg(class_id));
        plan.enumerator = entry->enumerator;
    }
    plan.provider_namespace = entry->namespace_;
    return std::nullopt;
}

std::optional<QVX_control_result> validate_instance(QVX_control_router_state& state,
                                                    const Route_request& request, const Route_plan& plan)
{
    const QString& class_id = request.target.provider_class;
    const QString& instance_id = request.target.instance_id;
    QVX_control_deadline_budget budget{request.deadline_ns_from_now, std::nullopt};
    QVX_control_result found = find_instance(plan.enumerator, class_id, instance_id, request.request_id,
                                             request.context, budget, enumeration_limits);
    if (!found.ok)
        return found;
    if (!found.payload.toBool())
        return coded_failure(Code::unknown_instance,
                             QStringLiteral("No live %1 instance has id %2.").arg(class_id, instance_id));
    std::lock_guard lock(state.lock);
    if (!plan.group->available())
        return coded_failure(Code::provider_unavailable,
                             QStringLiteral("provider class '%1' was cleared while validating instance '%2'")
                                 .arg(class_id, instance_id));
    return std::nullopt;
}

QVX_control_result run_provider(const Route_request& request, const Route_plan& plan,
                                const QVX_control_call& call)
{
    const QString kind = callable_kind_name(request.kind);
    const QString subject = QStringLiteral("%1 '%2' handler threw").arg(kind, request.name);
    try {
        if (plan.deferred_handler) {
            plan.deferred_handler(call, *request.reply_place);
            return QVX_control_result::success(QVariant());
        }
        return normalize_callable_result(plan.handler(call), kind, request.name);
    } catch (const std::exception& exception) {
        return coded_failure(Code::handler_failed, subject + ": " + QString::fromUtf8(exception.what()));
    } catch (...) {
        return coded_failure(Code::handler_failed, subject);
    }
}

QVX_control_result route_named_callable(const std::shared_ptr<QVX_control_router_state>& state,
                                        const Route_request& request)
{
    const Clock::time_point start = Clock::now();
    if (auto breach = request_breach(request))
        return *breach;
    std::optional<Active_provider_route> route;
    Route_plan plan;
    {
        std::lock_guard lock(state->lock);
        if (auto refusal = plan_route(*state, state, request, start, route, plan))
            return *refusal;
    }
    if (request.target.scope == QVX_control_target_scope::instance_scope) {
        if (auto refusal = validate_instance(*state, request, plan))
            return *refusal;
    }
    QVX_control_call call;
    call.request_id = request.request_id;
    call.provider_namespace = plan.provider_namespace;
    call.name = request.name;
    call.target = request.target;
    call.arguments = request.arguments;
    call.context = request.context;
    call.deadline_ns_from_now = request.deadline_ns_from_now;
    return run_provider(request, plan, call);
}

}

QVX_control_result QVX_control_router::call_action(const QVX_control_target& target, const QString& name,
                                                   const QVariantMap& arguments, const QString& request_id,
                                                   const QVX_control_call_context& context,
                                                   quint64 deadline_ns_from_now) const
{
    return route_named_callable(
        m_state,
        {Kind::action, target, name, arguments, request_id, context, deadline_ns_from_now, {}, nullptr});
}

QVX_control_result QVX_control_router::read_state(const QVX_control_target& target, const QString& name,
                                                  const QVariantMap& arguments, const QString& request_id,
                                                  const QVX_control_call_context& context,
                                                  quint64 deadline_ns_from_now) const
{
    return route_named_callable(
        m_state,
        {Kind::state, target, name, arguments, request_id, context, deadline_ns_from_now, {}, nullptr});
}

std::shared_ptr<QVX_control_deferred_reply>
QVX_control_router::call_action_async(const QVX_control_target& target, const QString& name,
                                      const QVariantMap& arguments, const QString& request_id,
                                      const QVX_control_call_context& context, quint64 deadline_ns_from_now,
                                      QVX_control_completion completion) const
{
    if (!completion)
        return nullptr;
    std::shared_ptr<QVX_control_deferred_reply> reply;
    const QVX_control_result result =
        route_named_callable(m_state, {Kind::action, target, name, arguments, request_id, context,
                                       deadline_ns_from_now, completion, &reply});
    if (!reply) {
        completion(result);
        return nullptr;
    }
    if (!result.ok)
        reply->complete(result);
    return reply;
}

}
