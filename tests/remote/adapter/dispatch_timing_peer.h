#pragma once

// A worker host's stand-in in a test swarm node that times one-way calls into the application: frame notices
// to the UI bridge against calls to an empty export. Each count of calls is written back to back, with a
// round trip after every 1,024 so that the writer never laps the application's reader, and is timed until the
// answer to a last round trip, when the application has served every call. Answers nanoseconds, or 0 when a
// call failed.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvx::test {

class Dispatch_timing_peer : public corvix::Derived_transceiver<Dispatch_timing_peer> {
public:
    explicit Dispatch_timing_peer(const std::string& name);
    ~Dispatch_timing_peer() override;

    // frame_ready to the bridge of that name, with cursor_changed as the round trip.
    std::uint64_t time_frame_notices(const std::string& bridge, std::uint64_t session_id,
                                     std::uint64_t start_generation, std::uint64_t count);
    // Empty_one_way_export's two calls to the export of that name.
    std::uint64_t time_empty_calls(const std::string& export_name, std::uint64_t count);

private:
    std::vector<std::function<void()>> m_withdrawals;
};

inline std::string dispatch_timing_peer_name(std::uint64_t node_index)
{
    return "dispatch_timing." + std::to_string(node_index);
}

namespace dispatch_timing_peer_rpc {
inline constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x7657f300;
// clang-format off
using time_frame_notices = corvix::Transceiver::RPCTC_d<decltype(&Dispatch_timing_peer::time_frame_notices), &Dispatch_timing_peer::time_frame_notices, base + 1, true, false>;
using time_empty_calls = corvix::Transceiver::RPCTC_d<decltype(&Dispatch_timing_peer::time_empty_calls), &Dispatch_timing_peer::time_empty_calls, base + 2, true, false>;
// clang-format on
}

}
