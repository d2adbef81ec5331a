#pragma once

#include <cstdint>

namespace hosted_worker_test {

struct Gate_stress_options {
    int threads = 8;
    int calls = 1000; // per round, shared out over the threads
    int rounds = 1;
};

// Totals over all rounds.
struct Gate_stress_totals {
    std::int64_t calls = 0;
    std::int64_t ran = 0;
    std::int64_t refused = 0;
    std::int64_t cancelled = 0;
    std::int64_t drained_action_runs = 0;
    std::int64_t drained_off_owner = 0;
    std::int64_t late_bodies = 0;
    std::int64_t counters_left = 0;
};

// Per round: the threads make blocking calls through a gate onto an owner QThread, which, once half of the
// calls have run, closes the gate for its own drain and drains it.
Gate_stress_totals run_gate_stress(const Gate_stress_options& options);

}
