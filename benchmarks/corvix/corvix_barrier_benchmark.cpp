// Hand-run benchmark: one barrier cycle of a swarm of 16 processes (this
// program and 15 branches of it) against 16 sequential resolve_instance round
// trips from one member to the coordinator; p50 and p99 of both as that
// member sees them, interleaved in blocks so that a change in the machine's
// load hits both, and the ratio of the medians.
// Usage: corvix_barrier_benchmark [cycles], 2000 by default.

#include "../../tests/corvix/support/call_timing.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace corvix;

constexpr int members = 16;
constexpr int blocks = 5;

// The branch that times; the others only meet it.
bool s_timing = false;

int timing_branch()
{
    s_timing = true;
    return 0;
}

int meeting_branch()
{
    return 0;
}

bool meet(const char* barrier_name)
{
    return Transceiver::rpc_impl<process_group_rpc::barrier>(s_mproc->all_processes_group_id,
                                                             std::string(barrier_name), std::int32_t{0}) != 0;
}

void print_timing(const char* name, const test::Call_timing& timing)
{
    std::printf("%-40s p50 %8lld ns  p99 %8lld ns\n", name, static_cast<long long>(timing.p50_ns),
                static_cast<long long>(timing.p99_ns));
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cycles_text = argc > 1 ? argv[1] : "2000";
    const std::uint64_t cycles = std::strtoull(cycles_text.c_str(), nullptr, 10);
    std::vector<Process_descriptor> descriptors(members - 1);
    for (Process_descriptor& descriptor : descriptors) {
        descriptor.entry = &descriptor == &descriptors.front() ? timing_branch : meeting_branch;
        descriptor.args = {cycles_text};
    }
    // The branches find their swarm options after the cycles.
    corvix::init(argc, argv, std::move(descriptors));

    const std::string own_name = "corvix_process_" + std::to_string(getpid());
    const auto cycle = [](std::uint64_t) { return meet("cycle"); };
    const auto sixteen_resolves = [&own_name](std::uint64_t) {
        for (int call = 0; call < members; ++call)
            if (Transceiver::rpc_impl<coordinator_rpc::resolve_instance>(s_coord_id, own_name) != s_mproc_id)
                return false;
        return true;
    };
    std::vector<test::Call_timing> cycle_blocks;
    std::vector<test::Call_timing> resolve_blocks;
    // A first block warms both paths and is not counted.
    for (int block = 0; block <= blocks; ++block) {
        const test::Call_timing cycle_timing = test::time_calls(cycles / blocks, 0, cycle);
        if (s_timing) {
            const test::Call_timing resolve_timing = test::time_calls(cycles / blocks, 0, sixteen_resolves);
            if (block > 0) {
                cycle_blocks.push_back(cycle_timing);
                resolve_blocks.push_back(resolve_timing);
            }
        }
        // The others wait here while the timing branch resolves.
        meet("resolved");
    }
    if (s_timing) {
        const test::Call_timing cycle_timing = test::median_block(cycle_blocks);
        const test::Call_timing resolve_timing = test::median_block(resolve_blocks);
        print_timing("one barrier cycle of 16 members", cycle_timing);
        print_timing("16 sequential resolve_instance calls", resolve_timing);
        if (cycle_timing.p50_ns != 0 && resolve_timing.p50_ns != 0)
            std::printf("ratio of medians (cycle / 16 resolves): %.2f\n",
                        static_cast<double>(cycle_timing.p50_ns) /
                            static_cast<double>(resolve_timing.p50_ns));
        std::fflush(stdout);
    }
    meet("done");
    // Tearing the swarm down is a later step's work.
    _exit(0);
}
