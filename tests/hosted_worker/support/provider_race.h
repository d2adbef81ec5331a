#pragma once

#include <vector>

namespace hosted_worker_test {

struct Provider_race_result {
    int rounds = 0;
    double max_return_ms = 0;
    int drain_skipped_logs = 0;
    std::vector<int> late_subscribe_codes;
    int subscriptions_left = 0;
};

// Per round, against a router through the local transport: subscription A's delivery removes subscription B
// while B's delivery waits on another thread for the plug-in; then teardown runs while a subscribe waits in
// the transport. Reports the slowest removal, the drain-skipped lines, each overtaken subscribe's code and
// the subscriptions the router still holds afterwards.
Provider_race_result run_provider_race(int rounds);

}
