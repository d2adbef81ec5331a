#pragma once

#include "control/control_router_state.h"

namespace qvx::remote_control_internal {

// The registrations a group handle and its class builders share; each fails with provider_unavailable,
// unrecorded, when the group is not available, and records every other failure on the group.
QVX_control_result register_provider_class(const std::shared_ptr<QVX_control_router_state>& state,
                                           const std::shared_ptr<QVX_control_provider_group_state>& group,
                                           const QVX_control_provider_class_descriptor& descriptor);
QVX_control_result update_provider_class(const std::shared_ptr<QVX_control_router_state>& state,
                                         const std::shared_ptr<QVX_control_provider_group_state>& group,
                                         const QVX_control_provider_class_descriptor& descriptor);
QVX_control_result
register_callable(const std::shared_ptr<QVX_control_router_state>& state,
                  const std::shared_ptr<QVX_control_provider_group_state>& group, const QString& class_id,
                  const QVX_control_routed_callable_descriptor& descriptor, QVX_control_handler handler,
                  QVX_control_deferred_handler deferred_handler, std::function<void()>* withdrawal);
QVX_control_result
register_instance_enumerator(const std::shared_ptr<QVX_control_router_state>& state,
                             const std::shared_ptr<QVX_control_provider_group_state>& group,
                             const QString& class_id, QVX_control_instance_enumerator enumerator);

}
