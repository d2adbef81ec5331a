#include "control/control_instance_pages.h"

#include "control/control_json.h"
#include "control/control_names.h"

#include <QSet>

#include <exception>
#include <optional>

namespace qvx::remote_control_internal {
namespace {

using Code = QVX_control_error_code;

QString enumerator_subject(const QString& class_id)
{
    return QStringLiteral("instance enumerator for '%1'").arg(class_id);
}

// Runs the provider's enumerator; an exception becomes the failure that is returned instead of a page.
std::optional<QVX_control_result> invoke_enumerator(const QVX_control_instance_enumerator& enumerator,
                                                    const QVX_control_instance_page_request& request,
                                                    const QString& class_id, QVX_control_instance_page* page)
{
    try {
        *page = enumerator(request);
    } catch (const std::exception& exception) {
        return instance_enumeration_failure(Code::handler_failed, enumerator_subject(class_id) + " threw: " +
                                                                      QString::fromUtf8(exception.what()));
    } catch (...) {
        return instance_enumeration_failure(Code::handler_failed, enumerator_subject(class_id) + " threw");
    }
    return std::nullopt;
}

std::optional<QVX_control_result> instance_breach(const QVX_control_instance_descriptor& instance,
                                                  const QString& class_id, QSet<QString>& seen,
                                                  const qvx_control_instance_enumeration_limits_t& limits)
{
    if (!is_valid_instance_id(instance.id))
        return instance_enumeration_failure(
            Code::provider_error, enumerator_subject(class_id) +
                                      QStringLiteral(" returned invalid instance id '%1'").arg(instance.id));
    if (seen.contains(instance.id))
        return instance_enumeration_failure(
            Code::duplicate_instance,
            enumerator_subject(class_id) +
                QStringLiteral(" returned duplicate instance id '%1'").arg(instance.id));
    seen.insert(instance.id);
    const QString subject = QStringLiteral("instance '%1:%2'").arg(class_id, instance.id);
    if (!is_valid_text_field(instance.label) || !is_valid_text_field(instance.description) ||
        !is_valid_text_field(instance.lifecycle))
        return instance_enumeration_failure(Code::payload_too_large,
                                            subject + " descriptor text is too large");
    if (!qvx_control_json_is_valid_payload(instance.metadata))
        return instance_enumeration_failure(Code::provider_error,
                                            subject + " metadata is not JSON-compatible");
    if (!is_encoded_json_size_within(QVariant(instance.metadata), limits.max_metadata_bytes))
        return instance_enumeration_failure(Code::payload_too_large, subject + " metadata is too large");
    return std::nullopt;
}

QVariantMap page_map(const QVX_control_instance_page& page, const QString& class_id, int lease_generation)
{
    QVariantList instances;
    instances.reserve(page.instances.size());
    for (const QVX_control_instance_descriptor& instance : page.instances)
        instances.append(instance_payload(class_id, instance, lease_generation));
    QVariantMap map;
    map.insert(QStringLiteral("provider_class"), class_id);
    map.insert(QStringLiteral("instances"), instances);
    map.insert(QStringLiteral("next_cursor"),
               page.next_cursor.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(page.next_cursor));
    return map;
}

QVX_control_result oversized_page(const QString& class_id)
{
    return instance_enumeration_failure(Code::payload_too_large,
                                        QStringLiteral("instance page for '%1' is too large").arg(class_id));
}

}

int effective_page_limit(int requested, const qvx_control_instance_enumeration_limits_t& limits)
{
    if (requested < 1)
        return limits.default_page_size;
    return std::min(requested, limits.max_page_size);
}

QVX_control_result validate_instance_page_contract(QVX_control_instance_page page, const QString& class_id,
                                                   int limit,
                                                   const qvx_control_instance_enumeration_limits_t& limits)
{
    if (!page.provider_class.isEmpty() && page.provider_class != class_id)
        return instance_enumeration_failure(
            Code::provider_error,
            enumerator_subject(class_id) +
                QStringLiteral(" returned provider class '%1'").arg(page.provider_class));
    if (page.instances.size() > limit)
        return instance_enumeration_failure(Code::provider_error,
                                            enumerator_subject(class_id) +
                                                QStringLiteral(" returned %1 instances above limit %2")
                                                    .arg(page.instances.size())
                                                    .arg(limit));
    if (page.next_cursor.size() > limits.max_cursor_length)
        return instance_enumeration_failure(Code::provider_error,
                                            enumerator_subject(class_id) + " returned an oversized cursor");
    QSet<QString> seen;
    for (const QVX_control_instance_descriptor& instance : page.instances) {
        if (auto breach = instance_breach(instance, class_id, seen, limits))
            return *breach;
    }
    if (!is_encoded_json_size_within(QVariant(page_map(page, class_id, 0)), limits.max_page_bytes))
        return oversized_page(class_id);
    return QVX_control_result::success(QVariant());
}

QVariantMap instance_payload(const QString& class_id, const QVX_control_instance_descriptor& instance,
                             int lease_generation)
{
    QVariantMap map;
    map.insert(QStringLiteral("id"), instance.id);
    map.insert(QStringLiteral("address"), QString(class_id + u':' + instance.id));
    map.insert(QStringLiteral("lease_generation"), lease_generation);
    map.insert(QStringLiteral("label"), instance.label);
    map.insert(QStringLiteral("description"), instance.description);
    map.insert(QStringLiteral("lifecycle"), instance.lifecycle);
    map.insert(QStringLiteral("metadata"), instance.metadata);
    return map;
}

QVX_control_result instance_page_result(QVX_control_instance_page page, const QString& class_id, int limit,
                                        int lease_generation,
                                        const qvx_control_instance_enumeration_limits_t& limits)
{
    QVX_control_result contract = validate_instance_page_contract(page, class_id, limit, limits);
    if (!contract.ok)
        return contract;
    QVariantMap map = page_map(page, class_id, lease_generation);
    map.insert(QStringLiteral("lease_generation"), lease_generation);
    if (!is_encoded_json_size_within(QVariant(map), limits.max_page_bytes))
        return oversized_page(class_id);
    return QVX_control_result::success(QVariant(map));
}

QVX_control_result
normalize_enumerator_failure_result(QVX_control_result failure, const QString& class_id,
                                    const qvx_control_instance_enumeration_limits_t& limits)
{
    failure.ok = false;
    if (failure.error_code.isEmpty())
        failure.error_code = qvx_control_error_code_name(Code::handler_failed);
    if (failure.message.isEmpty())
        failure.message = enumerator_subject(class_id) + " failed";
    if (!is_valid_text_field(failure.message))
        return instance_enumeration_failure(
            Code::payload_too_large, enumerator_subject(class_id) + " returned an oversized failure error");
    if (!qvx_control_json_is_valid_payload(failure.payload))
        return instance_enumeration_failure(Code::provider_error,
                                            enumerator_subject(class_id) +
                                                " returned a non-JSON-compatible failure payload");
    if (!is_encoded_json_size_within(failure.payload, limits.max_failure_payload_bytes))
        return instance_enumeration_failure(
            Code::payload_too_large, enumerator_subject(class_id) + " returned an oversized failure payload");
    return failure;
}

QVX_control_result call_enumerator(const QVX_control_instance_enumerator& enumerator,
                                   const QVX_control_instance_page_request& request, int lease_generation,
                                   const qvx_control_instance_enumeration_limits_t& limits)
{
    QVX_control_instance_page page;
    if (auto thrown = invoke_enumerator(enumerator, request, request.provider_class, &page))
        return *thrown;
    if (page.failed)
        return normalize_enumerator_failure_result(page.failure, request.provider_class, limits);
    return instance_page_result(std::move(page), request.provider_class, request.limit, lease_generation,
                                limits);
}

QVX_control_result find_instance(const QVX_control_instance_enumerator& enumerator, const QString& class_id,
                                 const QString& instance_id, const QString& request_id,
                                 const QVX_control_call_context& context, QVX_control_deadline_budget& budget,
                                 const qvx_control_instance_enumeration_limits_t& limits)
{
    const QVX_control_result page_limit_exceeded = instance_enumeration_failure(
        Code::provider_error, enumerator_subject(class_id) + " exceeded lookup page limit");
    if (limits.max_lookup_pages < 1)
        return page_limit_exceeded;
    QString cursor;
    QSet<QString> seen_cursors;
    for (int page_number = 0; page_number < limits.max_lookup_pages; ++page_number) {
        QVX_control_instance_page_request request;
        request.request_id = request_id;
        request.provider_class = class_id;
        request.limit = limits.max_page_size;
        request.cursor = cursor;
        request.context = context;
        unsigned long long granted_ns = 0;
        if (!budget.grant_next_page_deadline(&granted_ns))
            return instance_enumeration_failure(
                Code::provider_unavailable,
                QStringLiteral("instance lookup for '%1:%2' exceeded the request deadline")
                    .arg(class_id, instance_id));
        request.deadline_ns_from_now = granted_ns;
        QVX_control_instance_page page;
        if (auto thrown = invoke_enumerator(enumerator, request, class_id, &page))
            return *thrown;
        if (page.failed)
            return normalize_enumerator_failure_result(page.failure, class_id, limits);
        QVX_control_result contract = validate_instance_page_contract(page, class_id, request.limit, limits);
        if (!contract.ok)
            return contract;
        for (const QVX_control_instance_descriptor& instance : page.instances) {
            if (instance.id == instance_id)
                return QVX_control_result::success(QVariant(true));
        }
        if (page.next_cursor.isEmpty())
            return QVX_control_result::success(QVariant(false));
        if (seen_cursors.contains(page.next_cursor))
            return instance_enumeration_failure(
                Code::provider_error,
                enumerator_subject(class_id) + QStringLiteral(" repeated cursor '%1'").arg(page.next_cursor));
        seen_cursors.insert(page.next_cursor);
        cursor = page.next_cursor;
    }
    return page_limit_exceeded;
}

}
