#pragma once

// A worker host's side of the event bridge in a test swarm node: it resolves the bridge by name and sends
// JSON events, binary events and native receipts the way a host does, answering with the bridge's replies.
// A failure of the call itself is answered as "error: " and its text.

#include <corvix/detail/rpc_descriptor.h>
#include <corvix/detail/transceiver.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvx::test {

class Worker_event_peer : public corvix::Derived_transceiver<Worker_event_peer> {
public:
    explicit Worker_event_peer(const std::string& name);
    ~Worker_event_peer() override;

    std::string emit_json(const std::string& bridge, std::uint64_t session_id, std::uint64_t generation,
                          const std::string& payload);
    // The deadline is the wall clock's now plus the offset, in milliseconds since the epoch.
    std::string emit_binary(const std::string& bridge, std::uint64_t session_id, std::uint64_t generation,
                            const std::string& payload, std::int64_t deadline_offset_ms);
    std::string publish_receipt(const std::string& bridge, std::uint64_t session_id, std::uint64_t generation,
                                const std::string& capability_id, const std::string& payload);

    // Starts `count` binary events on a thread of this process: the first alone, then the others all at once;
    // each payload of `payload_bytes` (at least 8) is led by its index, little-endian; the deadline is 5 s
    // ahead, or 1 s ago when `expired` is set. Answers "" at once.
    std::string start_binary_series(const std::string& bridge, std::uint64_t session_id,
                                    std::uint64_t generation, std::uint64_t count,
                                    std::uint64_t payload_bytes, std::uint64_t expired);
    // Waits for the series and answers its replies as a JSON array of texts, by index.
    std::string binary_series_replies();

    // Times `calls` JSON (binary 0) or binary events of `bytes` each, one every interval (0: back to back),
    // from the call to its reply: {"p50_ns","p99_ns","calls_per_s"}, all 0 when a reply was not the success
    // "".
    std::string measure_events(const std::string& bridge, std::uint64_t session_id, std::uint64_t generation,
                               std::uint64_t binary, std::uint64_t calls, std::uint64_t bytes,
                               std::uint64_t interval_us);

private:
    std::vector<std::function<void()>> m_withdrawals;
    std::thread m_series;
    std::mutex m_mutex;
    std::vector<std::string> m_series_replies;
};

namespace worker_event_peer_rpc {
inline constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x7657f000;
// clang-format off
using emit_json = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::emit_json), &Worker_event_peer::emit_json, base + 1, true, false>;
using emit_binary = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::emit_binary), &Worker_event_peer::emit_binary, base + 2, true, false>;
using publish_receipt = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::publish_receipt), &Worker_event_peer::publish_receipt, base + 3, true, false>;
using start_binary_series = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::start_binary_series), &Worker_event_peer::start_binary_series, base + 4, true, false>;
using binary_series_replies = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::binary_series_replies), &Worker_event_peer::binary_series_replies, base + 5, true, false>;
using measure_events = corvix::Transceiver::RPCTC_d<decltype(&Worker_event_peer::measure_events), &Worker_event_peer::measure_events, base + 6, true, false>;
// clang-format on
} // namespace worker_event_peer_rpc

// The wall clock in milliseconds since the epoch, as hosts give deadlines.
std::uint64_t wall_clock_ms();
// The index that leads a series payload.
std::uint64_t series_index_of(const std::string& payload);

} // namespace qvx::test
