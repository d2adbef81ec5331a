#pragma once

// Stands in for the hosted worker sessions' lifecycle admission that the runtime reopens and drains.

#include <atomic>
#include <functional>
#include <vector>

namespace remote_runtime_test {

struct Lifecycle_admission_double {
    std::vector<unsigned long long> reset_tickets;
    // Thrown from the next reset, once.
    bool throw_on_next_reset = false;
    // What the drain answers after it began the runtime's drain; none drains at once.
    std::function<bool()> drain;
    std::atomic<int> drains{0};
};

Lifecycle_admission_double& lifecycle_admission();

}
