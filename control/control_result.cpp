#include "control/control_result.h"

#include <array>

namespace qvx {
namespace {

constexpr std::array<const char*, 20> error_code_names = {
    "unknown_class",     "unknown_action",       "unknown_state",       "unknown_instance",
    "expired_instance",  "stale_target",         "duplicate_namespace", "duplicate_class",
    "duplicate_action",  "duplicate_state",      "duplicate_instance",  "target_scope_mismatch",
    "payload_too_large", "provider_unavailable", "provider_error",      "bad_arguments",
    "handler_failed",    "unsupported_version",  "backpressure",        "unknown_subscription",
};

}

QVX_control_result QVX_control_result::success(QVariant payload)
{
    QVX_control_result result;
    result.ok = true;
    result.payload = std::move(payload);
    return result;
}

QVX_control_result QVX_control_result::failure(QVX_control_error_code code, QString message, QVariant payload)
{
    QVX_control_result result;
    result.error_code = qvx_control_error_code_name(code);
    result.message = std::move(message);
    result.payload = std::move(payload);
    return result;
}

QVX_control_result QVX_control_result::failure(QString message, QVariant payload)
{
    QVX_control_result result;
    result.message = std::move(message);
    result.payload = std::move(payload);
    return result;
}

QString qvx_control_error_code_name(QVX_control_error_code code)
{
    // Compared as unsigned, so negative values fall outside the table too.
    const auto index = static_cast<std::uint32_t>(code);
    if (index >= error_code_names.size())
        return QStringLiteral("provider_error");
    return QString::fromLatin1(error_code_names[index]);
}

QString qvx_control_target_scope_name(QVX_control_target_scope scope)
{
    switch (scope) {
    case QVX_control_target_scope::class_scope:
        return QStringLiteral("class");
    case QVX_control_target_scope::instance_scope:
        return QStringLiteral("instance");
    }
    return QStringLiteral("unknown");
}

QString qvx_control_thread_policy_name(QVX_control_thread_policy policy)
{
    if (policy == QVX_control_thread_policy::direct)
        return QStringLiteral("direct");
    return QStringLiteral("unsupported");
}

QVX_control_target qvx_control_class_target(const QString& provider_class, int lease_generation)
{
    QVX_control_target target;
    target.scope = QVX_control_target_scope::class_scope;
    target.provider_class = provider_class;
    target.lease_generation = lease_generation;
    return target;
}

QVX_control_target qvx_control_instance_target(const QString& provider_class, const QString& instance_id,
                                               int lease_generation)
{
    QVX_control_target target;
    target.scope = QVX_control_target_scope::instance_scope;
    target.provider_class = provider_class;
    target.instance_id = instance_id;
    target.lease_generation = lease_generation;
    return target;
}

QString QVX_control_registration_result::error_code() const
{
    return failures.isEmpty() ? QString() : failures.first().error_code;
}

QString QVX_control_registration_result::message() const
{
    return failures.isEmpty() ? QString() : failures.first().message;
}

}
