// Hand-run benchmark: the collective shutdown of a coordinator with 8
// cooperating managed children (corvix_swarm_node child --shutdown) against
// the leave of a lone coordinator, each timed from the call to its return.
// The rounds alternate so that a change in the machine's load hits both.
//
// corvix_teardown_benchmark [ROUNDS]

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/collective_shutdown.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>
#include <corvix/shutdown.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Called twice a round, each time after the previous runtime has been torn down. The argument list
// holds a bare program name, so none of the benchmark's own arguments reach init.
void found_swarm()
{
    const char* const argv[] = {"corvix_teardown_benchmark"};
    corvix::init(1, argv);
}

// Microseconds the call took; negative when it did not tear the runtime down.
double timed(const std::function<bool()>& teardown)
{
    // Only the call itself lies between the two clock readings; founding the swarm and launching
    // children stay outside.
    const Clock::time_point start = Clock::now();
    const bool done = teardown();
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return done ? micros : -1;
}

// Eight children that enter the shutdown once "node-shutdown" is published, all members of the group.
bool launch_cooperating_children()
{
    // The set starts with the coordinator's own process id, so that it belongs to the group along
    // with its children.
    std::unordered_set<std::uint64_t> members{corvix::s_mproc_id};
    std::vector<corvix::Managed_child_custody> children;
    for (int index = 0; index < 8; ++index) {
        corvix::Spawn_options options;
        options.binary_path = CORVIX_SWARM_NODE;
        // The first argument repeats the binary's path, as argv[0] by convention. The index gives
        // each child its own instance name, node-0 to node-7, which the launch options name as the
        // one to wait for.
        options.args = {CORVIX_SWARM_NODE, "child", "--index=" + std::to_string(index), "--shutdown"};
        options.wait_for_instance_name = "node-" + std::to_string(index);
        children.push_back(corvix::spawn_swarm_process(options));
    }
    // Waiting begins only after all eight have been launched. The 30 s limit is computed anew for
    // each child, so it does not bound the whole loop; the first child that is not ready ends the
    // launch.
    for (const corvix::Managed_child_custody& custody : children) {
        if (custody.wait_for_readiness_until(Clock::now() + std::chrono::seconds(30)).readiness !=
            corvix::Managed_child_readiness_state::ready)
            return false;
        // The snapshot is read under the record's mutex, which is released at the end of each
        // turn, before the wait for the next child. An id that turns up twice enters the set once.
        const std::lock_guard<std::mutex> lock(custody.record()->mutex);
        for (const auto& status : corvix::detail::child_native_snapshot_locked(*custody.record()))
            members.insert(status.process_instance_id);
    }
    // The order matters: publishing "node-shutdown" sends the children into the shutdown, so the
    // group must exist by then. When the group cannot be made, the result is 0 and nothing is
    // published.
    return corvix::s_coord->make_process_group(corvix::detail::all_processes_group, members) != 0 &&
           corvix::detail::publish_at_coordinator(corvix::get_type_id("corvix::swarm_node::Child_node"),
                                                  corvix::make_instance_id(), "node-shutdown") != 0;
}

// Sorts its own copy, so the caller's round order is kept. With 30 values, q = 0.9 gives 0.9 * 29
// = 26.1, so index 26 is taken; at least one value is needed.
double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
    std::vector<double> shutdowns;
    std::vector<double> leaves;
    // Rounds -2 and -1 are a warm-up: they do the full work and must succeed, but their times are
    // dropped.
    for (int round = -2; round < rounds; ++round) {
        found_swarm();
        if (!launch_cooperating_children()) {
            std::fprintf(stderr, "the children did not get ready\n");
            return 1;
        }
        const double shutdown = timed([] { return corvix::shutdown(); });
        // The shutdown has ended the first swarm, so the leave gets a fresh one, to which no
        // children are added.
        found_swarm();
        const double leave = timed([] { return corvix::leave(); });
        // Checked before anything is stored, so both series keep the same number of rounds.
        if (shutdown < 0 || leave < 0) {
            std::fprintf(stderr, "a teardown failed\n");
            return 1;
        }
        if (round >= 0) {
            shutdowns.push_back(shutdown);
            leaves.push_back(leave);
        }
    }
    std::printf("%d rounds, call to return (us)\n", rounds);
    std::printf("shutdown, 8 children  p50 %9.0f  p90 %9.0f  min %9.0f\n", quantile(shutdowns, 0.5),
                quantile(shutdowns, 0.9), quantile(shutdowns, 0.0));
    std::printf("leave, lone           p50 %9.0f  p90 %9.0f  min %9.0f\n", quantile(leaves, 0.5),
                quantile(leaves, 0.9), quantile(leaves, 0.0));
    // Above 1 means that the shutdown with eight children takes longer than the lone leave.
    std::printf("p50 ratio %.1f\n", quantile(shutdowns, 0.5) / quantile(leaves, 0.5));
    return 0;
}
