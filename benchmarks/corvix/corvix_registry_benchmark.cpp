// Hand-run benchmark: resolve_instance in a coordinator's process alone, as
// a strict call through its own rings (request ring, its reader thread, the
// coordinator, reply ring, its reply reader) against the direct call that
// the non-strict export makes on the calling thread; p50 and p99 of both,
// interleaved in blocks so that a change in the machine's load hits both,
// and the ratio of the medians.
// Usage: corvix_registry_benchmark [calls], 20000 by default.

#include "../../tests/corvix/support/call_timing.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/instance_id.h>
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

// The same export as a strict call: its request travels as a message, also to this process.
using strict_resolve_instance = Transceiver::RPCTC_d<std::uint64_t (Coordinator::*)(const std::string&),
                                                     &Coordinator::resolve_instance, 2, false, false>;

void print_timing(const char* name, const test::Call_timing& timing)
{
    std::printf("%-28s p50 %8lld ns  p99 %8lld ns  %9lld calls/s\n", name,
                static_cast<long long>(timing.p50_ns), static_cast<long long>(timing.p99_ns),
                static_cast<long long>(timing.calls_per_s));
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t calls = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    char* init_argv[] = {argv[0], nullptr};
    corvix::init(1, init_argv);
    const std::string name = "corvix_process_" + std::to_string(getpid());
    const std::uint64_t expected = s_coord->resolve_instance(name);
    if (expected == 0)
        return 1;
    const std::string asked = name;
    const auto strict = [&](std::uint64_t) {
        return Transceiver::rpc_impl<strict_resolve_instance>(s_coord_id, asked) == expected;
    };
    const auto direct = [&](std::uint64_t) {
        return Transceiver::rpc_impl<coordinator_rpc::resolve_instance>(s_coord_id, asked) == expected;
    };
    // Warm both paths, then alternate blocks.
    test::time_calls(1000, 0, strict);
    test::time_calls(1000, 0, direct);
    constexpr int blocks = 5;
    std::vector<test::Call_timing> strict_blocks;
    std::vector<test::Call_timing> direct_blocks;
    for (int block = 0; block < blocks; ++block) {
        strict_blocks.push_back(test::time_calls(calls / blocks, 0, strict));
        direct_blocks.push_back(test::time_calls(calls / blocks, 0, direct));
    }
    const test::Call_timing strict_timing = test::median_block(strict_blocks);
    const test::Call_timing direct_timing = test::median_block(direct_blocks);
    if (strict_timing.p50_ns == 0 || direct_timing.p50_ns == 0)
        return 1;
    print_timing("strict, through own rings", strict_timing);
    print_timing("direct, non-strict", direct_timing);
    std::printf("ratio of medians (strict / direct): %.1f\n",
                static_cast<double>(strict_timing.p50_ns) / static_cast<double>(direct_timing.p50_ns));
    return 0;
}
