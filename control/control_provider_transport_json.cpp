#include "control/control_provider_boundary.h"

#include "control/control_json.h"

namespace qvx {

using namespace remote_control_internal;

namespace {

// 64-bit numbers cross processes as decimal text; a JSON number is read too.
quint64 unsigned_from_json(const QJsonValue& value)
{
    if (value.isString()) {
        bool parsed = false;
        const quint64 number = value.toString().toULongLong(&parsed, 10);
        return parsed ? number : 0;
    }
    if (value.isDouble())
        return quint64(value.toInteger());
    return 0;
}

bool is_revision_one(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == 1.0;
}

}

std::string qvx_provider_transport_call_context_json(const QVX_control_call_context& context,
                                                     const QString& request_id, quint64 deadline_ns_from_now,
                                                     QVX_provider_request_deadline_policy policy)
{
    QJsonObject object{
        {"caller_session_id", context.caller_session_id},
        {"caller_worker_generation", QString::number(context.caller_worker_generation)},
        {"caller_package_id", context.caller_package_id},
        {"caller_family_id", context.caller_family_id},
        {"caller_lease_handle", QString::number(context.caller_lease_handle)},
        {"caller_lease_generation", QString::number(context.caller_lease_generation)},
        {"request_id", request_id},
    };
    if (policy == external_cancellation)
        object.insert("request_policy",
                      QJsonObject{{"revision", 1}, {"deadline_policy", "external_cancellation"}});
    else
        object.insert("deadline_ns_from_now", QString::number(deadline_ns_from_now));
    return compact_json_string(object);
}

QVX_provider_transport_call_context qvx_provider_transport_call_context_from_json(const std::string& text,
                                                                                  bool* ok)
{
    if (ok)
        *ok = false;
    QVX_provider_transport_call_context context;
    bool parsed = false;
    const QJsonObject object = qvx_control_json_object_from_string(text, empty_is_object, &parsed);
    if (!parsed)
        return context;
    context.caller_session_id = object.value("caller_session_id").toString();
    context.caller_worker_generation = unsigned_from_json(object.value("caller_worker_generation"));
    context.caller_package_id = object.value("caller_package_id").toString();
    context.caller_family_id = object.value("caller_family_id").toString();
    context.caller_lease_handle = unsigned_from_json(object.value("caller_lease_handle"));
    context.caller_lease_generation = quint32(unsigned_from_json(object.value("caller_lease_generation")));
    context.request_id = object.value("request_id").toString();
    if (object.contains("request_policy")) {
        const QJsonValue policy = object.value("request_policy");
        const bool valid =
            policy.isObject() && is_revision_one(policy.toObject().value("revision")) &&
            policy.toObject().value("deadline_policy") == QJsonValue("external_cancellation") &&
            !object.contains("deadline_ns_from_now");
        if (valid) {
            context.external_cancellation = 1;
            if (ok)
                *ok = true;
        }
        return context;
    }
    if (object.contains("deadline_ns_from_now")) {
        const bool valid = qvx_provider_deadline_ns_from_variant(
            object.value("deadline_ns_from_now").toVariant(), &context.deadline_ns_from_now);
        if (ok)
            *ok = valid;
    }
    return context;
}

std::string qvx_provider_transport_response_json(const QVX_provider_transport_response& response)
{
    QJsonObject object{{"host_code", response.host_code}, {"message", response.message}};
    // An undefined value leaves the member out.
    object.insert("payload", qvx_control_json_value(response.payload, as_undefined));
    if (!response.error_code.isEmpty())
        object.insert("error_code", response.error_code);
    return compact_json_string(object);
}

QVX_provider_transport_response qvx_provider_transport_response_from_json(const std::string& text, bool* ok)
{
    if (ok)
        *ok = false;
    QVX_provider_transport_response response;
    bool parsed = false;
    const QJsonObject object = qvx_control_json_object_from_string(text, require_object, &parsed);
    if (!parsed)
        return response;
    const QJsonValue host_code = object.value("host_code");
    const bool integral = host_code.isDouble() && host_code.toDouble() == double(host_code.toInteger()) &&
                          host_code.toInteger() >= std::numeric_limits<int>::min() &&
                          host_code.toInteger() <= std::numeric_limits<int>::max();
    response.host_code = integral ? int(host_code.toInteger()) : 7;
    response.payload = object.contains("payload") ? object.value("payload").toVariant() : QVariant();
    response.error_code = object.value("error_code").toString();
    response.message = object.value("message").toString();
    if (ok)
        *ok = true;
    return response;
}

}
