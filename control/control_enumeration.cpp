#include "control/control_router.h"

#include "control/control_json.h"

#include <optional>

namespace qvx {

using namespace remote_control_internal;

namespace {

using Code = QVX_control_error_code;

const qvx_control_instance_enumeration_limits_t enumeration_limits;

}

QVX_control_result
QVX_control_router::enumerate_instances(const QVX_control_instance_page_request& request) const
{
    const QString& class_id = request.provider_class;
    if (!is_valid_provider_path(class_id))
        return coded_failure(Code::bad_arguments,
                             QStringLiteral("invalid provider class id '%1'").arg(class_id));
    if (request.cursor.size() > enumeration_limits.max_cursor_length)
        return coded_failure(Code::bad_arguments, QStringLiteral("instance enumeration cursor is too large"));
    QVX_control_instance_page_request page_request = request;
    page_request.limit = effective_page_limit(request.limit, enumeration_limits);

    std::optional<Active_provider_route> route;
    QVX_control_instance_enumerator enumerator;
    std::shared_ptr<QVX_control_provider_group_state> group;
    {
        std::lock_guard lock(m_state->lock);
        const auto entry = m_state->classes.constFind(class_id);
        if (entry == m_state->classes.constEnd())
            return coded_failure(Code::unknown_class,
                                 QStringLiteral("provider class '%1' is not registered").arg(class_id));
        if (!entry->group || !entry->group->available())
            return coded_failure(Code::provider_unavailable,
                                 QStringLiteral("provider class '%1' is not available").arg(class_id));
        if (!entry->enumerator)
            return coded_failure(
                Code::provider_error,
                QStringLiteral("provider class '%1' does not support instance enumeration").arg(class_id));
        route.emplace(m_state, entry->group, Active_route_kind::provider_call);
        enumerator = entry->enumerator;
        group = entry->group;
    }
    QVX_control_result result =
        call_enumerator(enumerator, page_request, int(group->lease_generation), enumeration_limits);
    if (!result.ok)
        return result;
    std::lock_guard lock(m_state->lock);
    if (!group->available())
        return coded_failure(
            Code::provider_unavailable,
            QStringLiteral("provider class '%1' was cleared during instance enumeration").arg(class_id));
    return result;
}

}
