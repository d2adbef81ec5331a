#pragma once

// The calls between the application's provider bridge and a worker host, as both programs must declare them:
// the bridge's six reply-bearing calls, each led by the bridge token, and the host's receiver of subscribed
// provider events. Every call has a fixed id, so both sides agree on it without the coordinator. Standard C++
// and corvix only, so that the worker host includes the same declarations.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvx {

struct QVX_Corvix_provider_bridge_config;

// One hosted worker's way into the application's control router. Until configured, and again after clear,
// every call is refused with "provider bridge token is invalid". Every call answers one compact JSON object
// with "ok", "error_code", "error" and "payload".
class QVX_Corvix_provider_bridge : public corvix::Derived_transceiver<QVX_Corvix_provider_bridge> {
public:
    // Every process knows the bridge's type by this id, without asking the coordinator.
    static constexpr std::uint64_t explicit_type_id = (std::uint64_t{1} << 63) + 0x76575000;

    // Unnamed and unconfigured; its six calls exported. The owner names it after configuring it.
    QVX_Corvix_provider_bridge();
    // Clears, then withdraws the transceiver before the state goes.
    ~QVX_Corvix_provider_bridge() override;

    // The blocking calls of the six exports below on the bridge `target`: carried out directly when it lives
    // in this process, else sent and waited for without a bound.
    static std::string rpc_resolve_provider_lease(std::uint64_t target, const std::string& token,
                                                  const std::string& provider_namespace,
                                                  const std::string& class_id);
    static std::string rpc_emit_provider_event(std::uint64_t target, const std::string& token,
                                               const std::string& provider_namespace,
                                               const std::string& class_id, const std::string& instance_id,
                                               std::uint32_t lease_generation, std::uint64_t emitter,
                                               const std::string& event_type, const std::string& payload_json,
                                               const std::string& correlation_id);
    static std::string rpc_call_provider_route(std::uint64_t target, const std::string& token,
                                               const std::string& route_kind,
                                               const std::string& provider_namespace,
                                               const std::string& class_id, const std::string& instance_id,
                                               std::uint32_t lease_generation, const std::string& callable,
                                               const std::string& arguments_json,
                                               const std::string& context_json);
    static std::string rpc_enumerate_provider_instances(std::uint64_t target, const std::string& token,
                                                        const std::string& provider_namespace,
                                                        const std::string& class_id, std::int32_t limit,
                                                        const std::string& cursor,
                                                        const std::string& context_json);
    static std::string
    rpc_subscribe_provider_events(std::uint64_t target, const std::string& token,
                                  const std::string& provider_namespace, const std::string& class_id,
                                  const std::string& instance_id, const std::string& event_type,
                                  const std::string& filter_json, std::uint32_t lease_generation);
    static std::string rpc_unsubscribe_provider_events(std::uint64_t target, const std::string& token,
                                                       std::uint64_t subscription_id);

    void configure(QVX_Corvix_provider_bridge_config config);
    // Withdraws the configuration and removes the subscriptions this bridge made from its router.
    void clear();

    std::string resolve_provider_lease(const std::string& token, const std::string& provider_namespace,
                                       const std::string& class_id);
    std::string emit_provider_event(const std::string& token, const std::string& provider_namespace,
                                    const std::string& class_id, const std::string& instance_id,
                                    std::uint32_t lease_generation, std::uint64_t emitter,
                                    const std::string& event_type, const std::string& payload_json,
                                    const std::string& correlation_id);
    std::string call_provider_route(const std::string& token, const std::string& route_kind,
                                    const std::string& provider_namespace, const std::string& class_id,
                                    const std::string& instance_id, std::uint32_t lease_generation,
                                    const std::string& callable, const std::string& arguments_json,
                                    const std::string& context_json);
    std::string enumerate_provider_instances(const std::string& token, const std::string& provider_namespace,
                                             const std::string& class_id, std::int32_t limit,
                                             const std::string& cursor, const std::string& context_json);
    std::string subscribe_provider_events(const std::string& token, const std::string& provider_namespace,
                                          const std::string& class_id, const std::string& instance_id,
                                          const std::string& event_type, const std::string& filter_json,
                                          std::uint32_t lease_generation);
    std::string unsubscribe_provider_events(const std::string& token, std::uint64_t subscription_id);

    // subscribe_provider_events with a hook that runs after the router accepted and before the bridge
    // records the id: the window in which a clear or a reconfiguration can slip in.
    std::string subscribe_provider_events_impl(const std::string& token, const std::string& provider_namespace,
                                               const std::string& class_id, const std::string& instance_id,
                                               const std::string& event_type, const std::string& filter_json,
                                               std::uint32_t lease_generation,
                                               const std::function<void()>& after_accept);

    struct Impl;

private:
    // Declared in export order; released in the reverse.
    std::function<void()> m_withdraw_resolve;
    std::function<void()> m_withdraw_emit;
    std::function<void()> m_withdraw_route;
    std::function<void()> m_withdraw_enumerate;
    std::function<void()> m_withdraw_subscribe;
    std::function<void()> m_withdraw_unsubscribe;
    std::unique_ptr<Impl> m_impl;
};

// A worker host's receiver of the provider events its worker subscribed to, defined and published by the
// worker host. The reply is {"host_code":N,"unsubscribe_after_delivery":B}. Construct it only after the
// process's corvix runtime; the most derived class names it and withdraws it (destroy()) before its own
// members go.
class QVX_Corvix_provider_event_receiver
    : public corvix::Derived_transceiver<QVX_Corvix_provider_event_receiver> {
public:
    QVX_Corvix_provider_event_receiver(const QVX_Corvix_provider_event_receiver&) = delete;
    QVX_Corvix_provider_event_receiver& operator=(const QVX_Corvix_provider_event_receiver&) = delete;

    // The blocking call of the export below on the receiver `target`: carried out directly when it lives in
    // this process, else sent and waited for without a bound.
    static std::string rpc_deliver_provider_event(
        std::uint64_t target, const std::string& token, const std::string& provider_namespace,
        const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
        std::uint64_t subscription_id, std::uint64_t emitter, const std::string& event_type,
        const std::string& payload_json, const std::string& correlation_id);

    virtual std::string deliver_provider_event(const std::string& token, const std::string& provider_namespace,
                                               const std::string& class_id, const std::string& instance_id,
                                               std::uint32_t lease_generation, std::uint64_t subscription_id,
                                               std::uint64_t emitter, const std::string& event_type,
                                               const std::string& payload_json,
                                               const std::string& correlation_id) = 0;

protected:
    // Takes an instance id of its own, unnamed, and exports the call.
    QVX_Corvix_provider_event_receiver();
    ~QVX_Corvix_provider_event_receiver() override;

private:
    std::function<void()> m_withdraw_delivery;
};

namespace provider_bridge_rpc {
inline constexpr std::uint64_t base = std::uint64_t{1} << 63;
using Bridge = QVX_Corvix_provider_bridge;
// clang-format off
using resolve_provider_lease = corvix::Transceiver::RPCTC_d<decltype(&Bridge::resolve_provider_lease), &Bridge::resolve_provider_lease, base + 0x76575001, true, false>;
using emit_provider_event = corvix::Transceiver::RPCTC_d<decltype(&Bridge::emit_provider_event), &Bridge::emit_provider_event, base + 0x76575002, true, false>;
using call_provider_route = corvix::Transceiver::RPCTC_d<decltype(&Bridge::call_provider_route), &Bridge::call_provider_route, base + 0x76575003, true, false>;
using enumerate_provider_instances = corvix::Transceiver::RPCTC_d<decltype(&Bridge::enumerate_provider_instances), &Bridge::enumerate_provider_instances, base + 0x76575004, true, false>;
using subscribe_provider_events = corvix::Transceiver::RPCTC_d<decltype(&Bridge::subscribe_provider_events), &Bridge::subscribe_provider_events, base + 0x76575005, true, false>;
using unsubscribe_provider_events = corvix::Transceiver::RPCTC_d<decltype(&Bridge::unsubscribe_provider_events), &Bridge::unsubscribe_provider_events, base + 0x76575006, true, false>;
// clang-format on
} // namespace provider_bridge_rpc

namespace provider_event_rpc {
using Receiver = QVX_Corvix_provider_event_receiver;
inline constexpr std::uint64_t deliver_provider_event_id = 0x8000000076574b06;
// clang-format off
using deliver_provider_event = corvix::Transceiver::RPCTC_d<decltype(&Receiver::deliver_provider_event), &Receiver::deliver_provider_event, deliver_provider_event_id, true, false>;
// clang-format on
} // namespace provider_event_rpc

} // namespace qvx
