#pragma once

#include "control/control_provider_class_export.h"
#include "control/control_router_state.h"

namespace qvx::remote_control_internal {

// One complete class entry, ready to enter the class table.
using Prepared_forwarded_class = QVX_control_class_entry;

QVX_control_result
validate_provider_class_descriptor(const QVX_control_provider_class_descriptor& descriptor);
QVX_control_result validate_callable_descriptor(const QVX_control_routed_callable_descriptor& descriptor);
QVariantMap callable_descriptor_payload(const QVX_control_routed_callable_descriptor& descriptor);

QVX_control_routed_callable_descriptor routed_action(const QVX_control_action_descriptor& action);
QVX_control_routed_callable_descriptor routed_state(const QVX_control_state_descriptor& state);

// Collects every breach of the whole export; the caller holds the router lock.
QList<QVX_control_result> prepare_forwarded_classes_unlocked(
    const QVX_control_router_state& state, const std::shared_ptr<QVX_control_provider_group_state>& group,
    const QVX_control_forwarded_provider_export& provider_export,
    const QVX_control_forwarded_provider_callbacks& callbacks, int max_router_classes,
    int max_callables_per_kind, QList<Prepared_forwarded_class>* prepared);

}
