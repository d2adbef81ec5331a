// frame_ready from a worker host's stand-in in another process through the remote UI bridge to a registered
// callback, against as many one-way calls from the same peer to an empty export of this process, same run.
// This process is the application's, the coordinator of a test swarm; the peer is a remote_probe swarm node
// that times each series until the answer to a round trip behind its last call.
// Usage: ui_bridge_peer_dispatch_benchmark [calls] [rounds], 100000 and 5 by default; prints one JSON line.

#include "dispatch_ratio.h"

#include "remote/qvx_corvix_ui_bridge.h"
#include "tests/corvix/support/test_swarm.h"
#include "tests/remote/adapter/dispatch_timing_peer.h"
#include "tests/remote/adapter/empty_one_way_export.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/rpc_call.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

template <typename Descriptor, typename... Args> std::uint64_t call(std::uint64_t target, Args&&... args)
{
    return corvix::Transceiver::rpc_async_impl<Descriptor>(target, std::forward<Args>(args)...)
        .get_until(std::chrono::steady_clock::now() + std::chrono::minutes(5));
}

}

int main(int argc, char** argv)
{
    using namespace qvx;
    const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    corvix::test::Test_swarm swarm(REMOTE_PROBE, 1, corvix::test::swarm_process_id(2));
    if (!swarm.ready()) {
        std::fprintf(stderr, "%s\n", swarm.why().c_str());
        return 1;
    }
    const std::string bridge = "qvx_ui_bridge_peer_benchmark";
    const std::string empty_name = "qvx_ui_bridge_peer_benchmark_empty";
    if (!qvx_corvix_ui_bridge_init(bridge)) {
        std::fprintf(stderr, "bridge name refused\n");
        return 1;
    }
    std::atomic<std::uint64_t> frames_arrived{0};
    QVX_Ui_surface_handlers handlers;
    handlers.frame_ready = [&frames_arrived](std::uint64_t) {
        frames_arrived.fetch_add(1, std::memory_order_relaxed);
    };
    const auto unregister = qvx_corvix_register_ui_surface_handlers(1, 1, std::move(handlers), nullptr);
    test::Empty_one_way_export empty(empty_name);
    const std::uint64_t peer =
        corvix::get_instance_id(test::dispatch_timing_peer_name(swarm.node(0).index()));

    using namespace test::dispatch_timing_peer_rpc;
    std::vector<double> frames;
    std::vector<double> empties;
    for (int round = 0; round < rounds; ++round) {
        frames.push_back(static_cast<double>(call<time_frame_notices>(peer, bridge, std::uint64_t{1},
                                                                      std::uint64_t{1}, calls)) /
                         static_cast<double>(calls));
        empties.push_back(static_cast<double>(call<time_empty_calls>(peer, empty_name, calls)) /
                          static_cast<double>(calls));
    }
    const std::uint64_t expected = calls * static_cast<std::uint64_t>(rounds);
    if (frames_arrived.load() != expected || empty.arrived.load() != expected ||
        std::count(frames.begin(), frames.end(), 0.0) + std::count(empties.begin(), empties.end(), 0.0) > 0) {
        std::fprintf(stderr, "calls lost: %llu frame notices and %llu empty calls of %llu arrived\n",
                     static_cast<unsigned long long>(frames_arrived.load()),
                     static_cast<unsigned long long>(empty.arrived.load()),
                     static_cast<unsigned long long>(expected));
        return 1;
    }
    benchmark::print_dispatch_ratio(calls, frames, empties);
    unregister();
    qvx_corvix_ui_bridge_finalize();
    return 0;
}
