// frame_ready through the remote UI bridge to a registered callback, against as many one-way calls to an
// empty export, both written into this process's own request ring and served by its reader (the process
// founds a swarm alone). Usage: ui_bridge_dispatch_benchmark [calls] [rounds]; prints one JSON line.

#include "dispatch_ratio.h"

#include "remote/qvx_corvix_ui_bridge.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

std::atomic<std::uint64_t> s_arrived{0};

class Empty_export : public corvix::Derived_transceiver<Empty_export> {
public:
    Empty_export()
    {
        construct("", 0);
        m_withdraw = export_rpc_impl<call>();
    }
    ~Empty_export() override
    {
        m_withdraw();
        destroy();
    }

    void nothing(std::uint64_t, std::uint64_t, std::uint64_t) { s_arrived.fetch_add(1); }

    using call =
        corvix::Transceiver::RPCTC_d<decltype(&Empty_export::nothing), &Empty_export::nothing, 0, true, true>;

private:
    std::function<void()> m_withdraw;
};

// Calls written but not yet served: a writer that runs a ring ahead of its reader evicts it.
constexpr std::uint64_t in_flight_limit = 1024;

// Nanoseconds per call from the first write until the reader served the last one.
template <typename Request> double ns_per_call(std::uint64_t target, std::uint64_t calls)
{
    s_arrived.store(0);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t call = 0; call < calls; ++call) {
        while (call - s_arrived.load() >= in_flight_limit)
            std::this_thread::yield();
        corvix::write_outbound_request<Request>(corvix::s_mproc_id, target, 0, std::uint64_t{1},
                                                std::uint64_t{1}, call);
    }
    while (s_arrived.load() < calls)
        std::this_thread::yield();
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(calls);
}

}

int main(int argc, char** argv)
{
    const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const char* runtime_argv[] = {"ui_bridge_dispatch_benchmark"};
    corvix::init(1, runtime_argv);
    if (!qvx::qvx_corvix_ui_bridge_init("qvx_ui_bridge_benchmark")) {
        std::fprintf(stderr, "bridge name refused\n");
        return 1;
    }
    const std::uint64_t bridge = corvix::get_instance_id("qvx_ui_bridge_benchmark");
    qvx::QVX_Ui_surface_handlers handlers;
    handlers.frame_ready = [](std::uint64_t) { s_arrived.fetch_add(1); };
    const auto unregister = qvx::qvx_corvix_register_ui_surface_handlers(1, 1, std::move(handlers), nullptr);
    Empty_export empty;

    std::vector<double> frames;
    std::vector<double> empties;
    for (int round = 0; round < rounds; ++round) {
        frames.push_back(ns_per_call<qvx::ui_bridge_rpc::frame_ready::request_message>(bridge, calls));
        empties.push_back(ns_per_call<Empty_export::call::request_message>(empty.instance_id(), calls));
    }
    qvx::benchmark::print_dispatch_ratio(calls, frames, empties);

    unregister();
    qvx::qvx_corvix_ui_bridge_finalize();
    corvix::detail::finalize_impl();
    return 0;
}
