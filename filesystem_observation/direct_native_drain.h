#pragma once

#include "filesystem_observation/direct_change.h"

#include <QString>

#include <chrono>
#include <memory>

namespace qvx::filesystem_observation::detail {

struct Native_drain_counts {
    unsigned long long retained_bytes = 0;
    unsigned long long peak_retained_bytes = 0;
    unsigned long long retained_changes = 0;
    unsigned long long dropped_events = 0;
    unsigned long long overflowed_callbacks = 0;
    unsigned long long handoff_overflows = 0;
};

// Takes native changes from the backend on its own thread as soon as they exist and retains
// them per registration within a byte budget until the registry's worker collects them.
class Direct_native_drain {
public:
    // Throws std::system_error when the worker thread cannot be started.
    explicit Direct_native_drain(unsigned long byte_budget);
    ~Direct_native_drain();
    Direct_native_drain(const Direct_native_drain&) = delete;
    Direct_native_drain& operator=(const Direct_native_drain&) = delete;

    bool arm(unsigned long long registration_id, const QString& directory, QString& error);
    void retire(unsigned long long registration_id);
    bool identity_matches(unsigned long long registration_id) const;
    // milliseconds::max() waits without a timeout; an empty result means a timeout or a bare wake.
    Native_wait_result wait(std::chrono::milliseconds timeout);
    void wake();
    unsigned long allocated_registrations() const;
    unsigned long allocated_bytes() const;
    Native_drain_counts resource_counts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
