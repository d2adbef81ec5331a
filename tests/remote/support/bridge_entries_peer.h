#pragma once

// A worker host's side of the application's three bridges in a test swarm node: it calls every blocking entry
// of the UI bridge's, the worker-family event bridge's and the provider bridge's exports once, as a worker
// host would, and answers what each brought back.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvx::test {

// The session and start the calls name.
inline constexpr std::uint64_t bridge_entries_session = 7;
inline constexpr std::uint64_t bridge_entries_generation = 3;

class Bridge_entries_peer : public corvix::Derived_transceiver<Bridge_entries_peer> {
public:
    explicit Bridge_entries_peer(const std::string& name);
    ~Bridge_entries_peer() override;

    // The bridges by name; the provider calls carry the token and the provider tests' worker context. A JSON
    // object with each entry's reply under its
    // name ("" for a one-way call), "error: " and the text for a call that threw, in the order of the calls:
    // the UI bridge's seven, the event bridge's three (the receipt under the capability "cap"), then the
    // provider bridge's six, the unsubscription for the subscription made just before.
    std::string call_bridge_entries(const std::string& ui_bridge, const std::string& event_bridge,
                                    const std::string& provider_bridge, const std::string& token);

private:
    std::vector<std::function<void()>> m_withdrawals;
};

namespace bridge_entries_peer_rpc {
inline constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x7657f400;
// clang-format off
using call_bridge_entries = corvix::Transceiver::RPCTC_d<decltype(&Bridge_entries_peer::call_bridge_entries), &Bridge_entries_peer::call_bridge_entries, base + 1, true, false>;
// clang-format on
} // namespace bridge_entries_peer_rpc

// The name a swarm node with this process index publishes its peer under.
std::string bridge_entries_peer_name(std::uint64_t index);

} // namespace qvx::test
