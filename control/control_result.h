#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

namespace qvx {

// The value is the position in the closed list of router codes; the name is what `error_code` carries.
enum class QVX_control_error_code : std::int32_t {
    unknown_class = 0,
    unknown_action = 1,
    unknown_state = 2,
    unknown_instance = 3,
    expired_instance = 4,
    stale_target = 5,
    duplicate_namespace = 6,
    duplicate_class = 7,
    duplicate_action = 8,
    duplicate_state = 9,
    duplicate_instance = 10,
    target_scope_mismatch = 11,
    payload_too_large = 12,
    provider_unavailable = 13,
    provider_error = 14,
    bad_arguments = 15,
    handler_failed = 16,
    unsupported_version = 17,
    backpressure = 18,
    unknown_subscription = 19,
};

enum class QVX_control_target_scope : std::int32_t { class_scope = 0, instance_scope = 1 };

// Handlers always run on the calling thread; any other policy is refused at registration.
enum class QVX_control_thread_policy : std::int32_t { direct = 0 };

struct QVX_control_result {
    bool ok = false;
    QString error_code;
    QString message;
    QVariant payload;

    static QVX_control_result success(QVariant payload);
    static QVX_control_result failure(QVX_control_error_code code, QString message, QVariant payload);
    // For codes outside the enumeration: the caller sets `error_code` afterwards.
    static QVX_control_result failure(QString message, QVariant payload);
};

QString qvx_control_error_code_name(QVX_control_error_code code);
QString qvx_control_target_scope_name(QVX_control_target_scope scope);
QString qvx_control_thread_policy_name(QVX_control_thread_policy policy);

struct QVX_control_target {
    QVX_control_target_scope scope = QVX_control_target_scope::class_scope;
    QString provider_class;
    QString instance_id;
    int lease_generation = 0;
};

QVX_control_target qvx_control_class_target(const QString& provider_class, int lease_generation);
QVX_control_target qvx_control_instance_target(const QString& provider_class, const QString& instance_id,
                                               int lease_generation);

struct QVX_control_call_context {
    QString caller_session_id;
    quint64 caller_worker_generation = 0;
    QString caller_package_id;
    QString caller_family_id;
    quint64 caller_lease_handle = 0;
    quint32 caller_lease_generation = 0;
};

struct QVX_control_call {
    QString request_id;
    QString provider_namespace;
    QString name;
    QVX_control_target target;
    QVariantMap arguments;
    QVX_control_call_context context;
    quint64 deadline_ns_from_now = 0;
};

struct QVX_control_usage_example {
    QString command;
    QString description;
};

struct QVX_control_action_descriptor {
    QString name;
    QString label;
    QString description;
    QVariantMap argument_schema;
    QString side_effect;
    QVX_control_target_scope target = QVX_control_target_scope::class_scope;
    QVX_control_thread_policy thread_policy = QVX_control_thread_policy::direct;
};

// Same fields as an action: actions and state providers together are the callables.
struct QVX_control_state_descriptor {
    QString name;
    QString label;
    QString description;
    QVariantMap argument_schema;
    QString side_effect;
    QVX_control_target_scope target = QVX_control_target_scope::class_scope;
    QVX_control_thread_policy thread_policy = QVX_control_thread_policy::direct;
};

struct QVX_control_provider_class_descriptor {
    QString id;
    QString label;
    QString description;
    QString category;
    QStringList tags;
    QList<QVX_control_usage_example> usage;
    bool instances_enumerable = false;
};

struct QVX_control_instance_descriptor {
    QString id;
    QString label;
    QString description;
    QString lifecycle;
    QVariantMap metadata;
};

struct QVX_control_instance_page {
    QString provider_class;
    QList<QVX_control_instance_descriptor> instances;
    QString next_cursor;
    bool failed = false;
    QVX_control_result failure;
};

struct QVX_control_instance_page_request {
    QString request_id;
    QString provider_class;
    int limit = 0;
    QString cursor;
    QVX_control_call_context context;
    quint64 deadline_ns_from_now = 0;
};

struct QVX_control_provider_event {
    QString namespace_;
    QString provider_class;
    QString instance_id;
    QString target_session_id;
    int lease_generation = 0;
    quint64 sequence = 0;
    QString event_type;
    QVariantMap payload;
    QString correlation_id;
};

struct QVX_control_provider_event_subscription {
    QString namespace_;
    QString provider_class;
    QString instance_id;
    QString event_type;
    QVariantMap filter;
    QVX_control_call_context subscriber;
    int lease_generation = 0;
};

struct QVX_control_provider_delivered_event {
    QString namespace_;
    QString provider_class;
    QString instance_id;
    int lease_generation = 0;
    quint64 subscription_id = 0;
    quint64 sequence = 0;
    QString event_type;
    QVariantMap payload;
    QString correlation_id;
};

// The failures a provider group recorded, oldest first; successes are never recorded.
struct QVX_control_registration_result {
    QList<QVX_control_result> failures;

    bool ok() const { return failures.isEmpty(); }
    QString error_code() const;
    QString message() const;
};

}
