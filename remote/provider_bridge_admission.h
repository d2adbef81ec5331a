#pragma once

// The first steps of every bridge call: the token under the bridge mutex, the namespace grants and the call
// context of a worker's route or enumeration.

#include "remote/qvx_corvix_provider_bridge.h"

#include "control/control_provider_boundary.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qvx::provider_bridge_detail {

// Locked when the token passed; the caller copies what it needs and lets go before it calls out.
std::unique_lock<std::mutex> admit(QVX_Corvix_provider_bridge::Impl& impl, const std::string& token);

enum class Grant { routes, emission };

// What a call copied under the bridge mutex once the token passed, or the reply that refuses the call: the
// token, then the router, then the namespace's grant for its use.
struct Admitted_call {
    std::shared_ptr<QVX_control_router> router;
    Bridge_identity identity;
    std::string host_receiver_name;
    std::optional<std::string> refusal;
};
Admitted_call admit_call(QVX_Corvix_provider_bridge::Impl& impl, const std::string& token,
                         const std::string& provider_namespace, Grant grant);

std::string invalid_token_reply();
std::string no_router_reply();
std::string not_granted_reply(const std::string& provider_namespace);

// The call context of a route or an enumeration, or the reply that refuses it.
struct Checked_context {
    QVX_provider_transport_call_context context;
    std::optional<std::string> refusal;
};
Checked_context check_call_context(const std::string& context_json, const Bridge_identity& identity);

QVX_control_call_context control_context_of(const QVX_provider_transport_call_context& context);

} // namespace qvx::provider_bridge_detail
