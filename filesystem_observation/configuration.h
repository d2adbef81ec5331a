#pragma once

#include <chrono>

class QSettings;

namespace qvx::filesystem_observation {

// The two delivery intervals read from the profile settings at start-up.
struct Configuration {
    std::chrono::milliseconds general_interval{4000};
    std::chrono::milliseconds document_interval{2000};

    // Throws std::invalid_argument for a value that is not a number or lies outside 1 ms to 24 hours.
    static Configuration from_settings(const QSettings& settings);
    // Throws std::invalid_argument unless both intervals lie in 1 ms to 24 hours.
    void validate() const;
};

// Every resource bound of one observation service; the caller supplies all values.
struct limits_t {
    unsigned long long subscription_limit = 0;
    unsigned long long batch_event_limit = 0;
    unsigned long long batch_text_limit = 0;
    unsigned long long batch_scope_limit = 0;
    unsigned long long interest_text_limit = 0;
    unsigned long long native_registration_limit = 0;
    unsigned long long native_memory_limit = 0;
    unsigned long long scan_worker_limit = 0;
    unsigned long long plan_memory_limit = 0;
    bool unbounded = false;
};

namespace detail {

// The service's construction check: throws std::invalid_argument when a batch limit is zero, or,
// unless unbounded, the subscription or interest text limit is zero.
void validate_limits(const limits_t& limits);

}

}
