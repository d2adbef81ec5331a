#pragma once

#include "control/control_result.h"

#include <functional>

namespace qvx {

using QVX_control_provider_event_callback =
    std::function<QVX_control_result(const QVX_control_provider_delivered_event&)>;

}

namespace qvx::remote_control_internal {

bool is_valid_event_type(const QString& event_type);
QVX_control_result
validate_event_subscription_request(const QVX_control_provider_event_subscription& subscription,
                                    const QVX_control_provider_event_callback& handler,
                                    long long max_filter_bytes);
QVX_control_result validate_provider_event_request(const QVX_control_provider_event& event,
                                                   long long max_payload_bytes);
QVX_control_result validate_event_filter_payload(const QVariantMap& filter, long long max_bytes);
QVX_control_result validate_provider_event_payload(const QVariantMap& payload, const QString& event_type,
                                                   long long max_bytes);
bool provider_event_matches_subscription(const QVX_control_provider_event& event,
                                         const QVX_control_provider_event_subscription& subscription);

}
