#pragma once

#include "hosted_worker/qvx_bounded_rpc_queue.h"
#include "hosted_worker/qvx_neutral_event_transport.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qvx {

// Carries one started worker's events to the application's worker-family event bridge: JSON events and
// native receipts as blocking calls, binary events through a window of at most 8 calls and 524288 bytes in
// flight. A binary event whose reply was not empty makes the next binary event fail (7) unsent. A JSON event
// waiting for its answer holds up no event of another thread.
class Corvix_worker_event_transport : public Qvx_neutral_event_transport {
public:
    // `bridge_instance_id` 0: the bridge is resolved by name again for every event.
    Corvix_worker_event_transport(std::string bridge_name, std::uint64_t bridge_instance_id,
                                  std::uint64_t session_id, std::uint64_t generation);
    ~Corvix_worker_event_transport() override;

    int emit_event_json(const Qvx_neutral_worker_event& event) override;
    int emit_event_binary(const QVX_Neutral_worker_binary_event& event) override;
    int request_event_binary_credit(unsigned long bytes, std::function<void(int)> on_credit) override;
    void cancel_event_binary_credit() override;

private:
    std::uint64_t bridge_id() const;

    const std::string bridge_name;
    const std::uint64_t bridge_instance_id;
    const std::uint64_t session_id;
    const std::uint64_t generation;
    // Serialises the binary emits, so that a failure flag is consumed by the one event that follows it; never
    // held across a wait for the application.
    std::mutex emit_mutex;
    std::atomic<bool> binary_delivery_failed{false};
    QVX_Bounded_rpc_queue queue;
};

// Milliseconds since the Unix epoch at `now` + `timeout`, rounded up; 0 before the epoch.
std::uint64_t hosted_worker_request_deadline_unix_ms(std::chrono::nanoseconds timeout,
                                                     std::chrono::system_clock::time_point now);

}
