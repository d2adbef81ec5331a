#pragma once

// A worker host's provider side in a test swarm node: the transport to the application's bridge, driven one
// step at a time, and the host's receiver of subscribed events, whose answers the test sets.

#include "remote/qvx_corvix_provider_rpc.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvx::test {

class Provider_peer : public QVX_Corvix_provider_event_receiver {
public:
    // Published as `name`, the host receiver name the application's bridge is given.
    explicit Provider_peer(const std::string& name);
    ~Provider_peer() override;

    // Runs one step ({"rpc":NAME,"args":[…]}, the arguments without the token) through a transport made for
    // the bridge name and token: {"ok","error_code","error","payload"}, with "lease_generation" for a lease
    // and "subscription_id" (decimal text) for a subscription; {"error":…} for a step it does not know.
    std::string transport_step(const std::string& bridge, const std::string& token, const std::string& step);

    // How deliveries are answered from now on: "reply" with the text, "silent" (never), or "echo" (each sent
    // on as a JSON worker event of (1, 1) to the event bridge named by the text, then success).
    std::string set_delivery_answer(const std::string& mode, const std::string& text);
    // Times `calls` "echo" actions of "t.x" through one transport, back to back: {"p50_ns","p99_ns",
    // "calls_per_s"}, all 0 when a call did not succeed.
    std::string measure_actions(const std::string& bridge, const std::string& token, std::uint64_t calls);
    // {"count":N,"last":{…the last delivery's arguments…}}
    std::string deliveries();

    std::string deliver_provider_event(const std::string& token, const std::string& provider_namespace,
                                       const std::string& class_id, const std::string& instance_id,
                                       std::uint32_t lease_generation, std::uint64_t subscription_id,
                                       std::uint64_t emitter, const std::string& event_type,
                                       const std::string& payload_json, const std::string& correlation_id) override;

private:
    std::vector<std::function<void()>> m_withdrawals;
    std::mutex m_mutex;
    std::string m_mode = "reply";
    std::string m_text = "{\"host_code\":0,\"unsubscribe_after_delivery\":false}";
    std::uint64_t m_count = 0;
    std::string m_last = "null";
};

namespace provider_peer_rpc {
inline constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x7657f200;
// clang-format off
using transport_step = corvix::Transceiver::RPCTC_d<decltype(&Provider_peer::transport_step), &Provider_peer::transport_step, base + 1, true, false>;
using set_delivery_answer = corvix::Transceiver::RPCTC_d<decltype(&Provider_peer::set_delivery_answer), &Provider_peer::set_delivery_answer, base + 2, true, false>;
using deliveries = corvix::Transceiver::RPCTC_d<decltype(&Provider_peer::deliveries), &Provider_peer::deliveries, base + 3, true, false>;
using measure_actions = corvix::Transceiver::RPCTC_d<decltype(&Provider_peer::measure_actions), &Provider_peer::measure_actions, base + 4, true, false>;
// clang-format on
} // namespace provider_peer_rpc

// The name a swarm node with this process index publishes its provider peer under.
std::string provider_peer_name(std::uint64_t index);

} // namespace qvx::test
