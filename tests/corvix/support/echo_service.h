#pragma once

// The exported methods of a swarm node, published as "echo.<index>": echoes,
// failures of every transported kind, slow and dying calls, deferral
// waiters, peer calls and the node's own mixed-call load.

#include <corvix/detail/ipc/ring_writer.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/transceiver.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {

// Kinds of throw_kind beyond the reserved ids 19 to 31 (which throw the class of that id).
inline constexpr std::uint64_t throw_system_error = 100;
inline constexpr std::uint64_t throw_future_error = 101;
inline constexpr std::uint64_t throw_int = 102;

// The broadcast event of send_event, and the payload that makes a listener throw.
inline constexpr std::uint64_t echo_event_type = (std::uint64_t{1} << 63) + 100;
struct Echo_event_body {
    std::uint64_t code;
};
using Echo_event = Message<Echo_event_body, echo_event_type>;

// Publishes a frame with a bad magic in the ring, which makes its reader throw.
void publish_corrupt_frame(Ring_W<char>& ring);

class Echo_service : public Derived_transceiver<Echo_service> {
public:
    explicit Echo_service(const std::string& name);
    ~Echo_service() override;

    std::uint64_t echo_u64(std::uint64_t value) { return value; }
    std::string echo_text(const std::string& text) { return text; }
    std::uint64_t echo_strict(std::uint64_t value) { return value; }
    std::string make_text(std::uint64_t length) { return std::string(length, 'x'); }
    std::uint64_t throw_kind(std::uint64_t kind, const std::string& text);
    std::uint64_t sleep_then(std::uint64_t milliseconds);
    // Reserves and half fills a reply frame, then kills its own process.
    std::uint64_t die_mid_frame();
    // Two threads of this process wait for the name at the coordinator; the id when both got the same.
    std::uint64_t wait_twice(const std::string& name);
    // Publishes a transceiver under the name; its instance id.
    std::uint64_t publish_name(const std::string& name);
    std::uint64_t call_peer(std::uint64_t target, std::uint64_t value);
    // Publishes a frame with a bad magic in this process's request ring.
    std::uint64_t corrupt_own_ring();
    // For the time given, a thread of this process rewrites its own rings' bytes at random.
    std::uint64_t turn_hostile(std::uint64_t milliseconds);
    std::uint64_t send_event(std::uint64_t code);
    // From now on an echo event makes this process's handler throw.
    std::uint64_t listen_throwing();
    std::uint64_t start_pending_call(std::uint64_t target, std::uint64_t milliseconds);
    void count_unicast(std::uint64_t value) { m_unicasts += value; }
    std::uint64_t unicast_count() { return m_unicasts.load(); }
    // Starts `calls` mixed calls on a thread of this process, to the named peers and to itself.
    std::uint64_t start_mixed(std::uint64_t calls, const std::string& peer_names);
    // The load's counters as JSON once it finished, else an empty text.
    std::string mixed_report();
    // The calls the load has made so far.
    std::uint64_t mixed_progress() { return m_mixed_done.load(); }

    // Times `calls` echoes of a u64 (bytes 0) or of a text of `bytes` to the target, one every interval
    // (0: back to back): {"p50_ns","p99_ns","calls_per_s"}.
    std::string measure_echoes(std::uint64_t target, std::uint64_t calls, std::uint64_t bytes,
                               std::uint64_t interval_us);

    // What start_pending_call left: the outcome of get() and of a new call, after the coordinator went.
    std::string pending_outcome();

private:
    void run_mixed(std::uint64_t calls, std::vector<std::uint64_t> peers);

    std::atomic<std::uint64_t> m_unicasts{0};
    std::atomic<std::uint64_t> m_mixed_done{0};
    std::vector<std::function<void()>> m_withdrawals;
    std::vector<std::unique_ptr<Transceiver>> m_published;
    std::function<void()> m_listener;
    std::mutex m_mutex;
    std::unique_ptr<Rpc_handle<std::uint64_t>> m_pending;
    std::uint64_t m_pending_target = 0;
    std::thread m_load;
    // Set when the service goes: mixed calls stop then, as their peers may be gone with the swarm.
    std::atomic<bool> m_ending{false};
    std::thread m_hostile;
    std::string m_report;
};

namespace echo_rpc {
constexpr std::uint64_t base = std::uint64_t{1} << 63;
// clang-format off
using echo_u64 = Transceiver::RPCTC_d<decltype(&Echo_service::echo_u64), &Echo_service::echo_u64, base + 1, true, false>;
using echo_text = Transceiver::RPCTC_d<decltype(&Echo_service::echo_text), &Echo_service::echo_text, base + 2, true, false>;
using echo_strict = Transceiver::RPCTC_d<decltype(&Echo_service::echo_strict), &Echo_service::echo_strict, base + 3, false, false>;
using make_text = Transceiver::RPCTC_d<decltype(&Echo_service::make_text), &Echo_service::make_text, base + 4, true, false>;
using throw_kind = Transceiver::RPCTC_d<decltype(&Echo_service::throw_kind), &Echo_service::throw_kind, base + 5, true, false>;
using sleep_then = Transceiver::RPCTC_d<decltype(&Echo_service::sleep_then), &Echo_service::sleep_then, base + 6, true, false>;
using die_mid_frame = Transceiver::RPCTC_d<decltype(&Echo_service::die_mid_frame), &Echo_service::die_mid_frame, base + 7, true, false>;
using wait_twice = Transceiver::RPCTC_d<decltype(&Echo_service::wait_twice), &Echo_service::wait_twice, base + 8, true, false>;
using publish_name = Transceiver::RPCTC_d<decltype(&Echo_service::publish_name), &Echo_service::publish_name, base + 9, true, false>;
using call_peer = Transceiver::RPCTC_d<decltype(&Echo_service::call_peer), &Echo_service::call_peer, base + 10, true, false>;
using corrupt_own_ring = Transceiver::RPCTC_d<decltype(&Echo_service::corrupt_own_ring), &Echo_service::corrupt_own_ring, base + 11, true, false>;
using send_event = Transceiver::RPCTC_d<decltype(&Echo_service::send_event), &Echo_service::send_event, base + 12, true, false>;
using listen_throwing = Transceiver::RPCTC_d<decltype(&Echo_service::listen_throwing), &Echo_service::listen_throwing, base + 13, true, false>;
using start_pending_call = Transceiver::RPCTC_d<decltype(&Echo_service::start_pending_call), &Echo_service::start_pending_call, base + 14, true, false>;
using count_unicast = Transceiver::RPCTC_d<decltype(&Echo_service::count_unicast), &Echo_service::count_unicast, base + 15, false, true>;
using unicast_count = Transceiver::RPCTC_d<decltype(&Echo_service::unicast_count), &Echo_service::unicast_count, base + 16, true, false>;
using start_mixed = Transceiver::RPCTC_d<decltype(&Echo_service::start_mixed), &Echo_service::start_mixed, base + 17, true, false>;
using mixed_report = Transceiver::RPCTC_d<decltype(&Echo_service::mixed_report), &Echo_service::mixed_report, base + 18, true, false>;
using measure_echoes = Transceiver::RPCTC_d<decltype(&Echo_service::measure_echoes), &Echo_service::measure_echoes, base + 19, true, false>;
using turn_hostile = Transceiver::RPCTC_d<decltype(&Echo_service::turn_hostile), &Echo_service::turn_hostile, base + 20, true, false>;
using mixed_progress = Transceiver::RPCTC_d<decltype(&Echo_service::mixed_progress), &Echo_service::mixed_progress, base + 21, true, false>;
// clang-format on
} // namespace echo_rpc

} // namespace corvix::test
