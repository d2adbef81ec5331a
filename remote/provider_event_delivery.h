#pragma once

// Carries the events of one worker subscription from the router to the worker host: one call of the host's
// deliver_provider_event per event, its answer read back into a result for the router.

#include "control/control_event_rules.h"

#include <exception>
#include <memory>
#include <string>

namespace qvx {
class QVX_control_router;
}

namespace qvx::provider_bridge_detail {

// Fixed when the subscription is made; the bridge itself is not held, so a delivery outlives its changes.
struct Provider_delivery_context {
    std::string host_receiver_name;
    std::string token;
    std::shared_ptr<QVX_control_router> router;
};

// What the host's reply says; a reply that is not an object, or a member of another type, means failure (7).
struct Host_answer {
    int host_code = 7;
    bool unsubscribe_after_delivery = false;
};
Host_answer read_host_answer(const std::string& reply);

// Never throws; waits for the host's answer at most the default provider wait.
QVX_control_result deliver_provider_event_to_host(const Provider_delivery_context& context,
                                                  const QVX_control_provider_delivered_event& event);
QVX_control_provider_event_callback make_provider_delivery_callback(Provider_delivery_context context);

QVX_control_result delivery_rpc_exception_result(const std::exception& error);
QVX_control_result delivery_rpc_unknown_exception_result();

} // namespace qvx::provider_bridge_detail
