#pragma once

// Threads hand every kind of owner-thread work to one hosted worker session (phase publications that publish
// a start terminal, close continuations, crash deliveries, provider results, timeout retirements) while slots
// on phase_changed now and then move the session between two owner threads; the count of delivery events
// queued at once, work taken out of its kind's order, lost or taken twice, and the moves.

#include <chrono>
#include <cstdint>
#include <functional>

namespace hosted_worker_test {

struct Delivery_flood_options {
    int threads = 8;
    std::chrono::milliseconds duration{2000};
    std::uint64_t seed = 1;
    // Around each decision a producer takes (the work made ready and its event posted), on that thread.
    std::function<void()> decision_begins;
    std::function<void()> decision_ends;
};

struct Delivery_flood_report {
    int max_queued_events = 0;
    int order_violations = 0;
    int lost = 0;
    int twice = 0;
    int moves = 0;
    // Work handed over and taken, of every kind.
    int delivered = 0;
};

Delivery_flood_report run_delivery_flood(const Delivery_flood_options& options);

}
