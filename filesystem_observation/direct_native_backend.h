#pragma once

#include "filesystem_observation/direct_change.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

namespace qvx::filesystem_observation::detail {

// One native registration per watched directory on shared event streams; at most one pending
// change per registration until the drain collects it.
class Direct_native_backend {
public:
    struct Loss_counts {
        unsigned long long dropped_events = 0;
        unsigned long long overflowed_callbacks = 0;
    };

    Direct_native_backend();
    ~Direct_native_backend();
    Direct_native_backend(const Direct_native_backend&) = delete;
    Direct_native_backend& operator=(const Direct_native_backend&) = delete;

    // Called only from the registry's worker thread, like retire and identity_matches.
    bool arm(unsigned long long id, const QString& directory, QString& error);
    void retire(unsigned long long id);
    bool identity_matches(unsigned long long id) const;
    // milliseconds::max() waits without a timeout.
    Native_wait_result wait(std::chrono::milliseconds timeout);
    void wake();
    unsigned long allocated_registrations() const;
    unsigned long allocated_bytes() const;
    static unsigned long registration_bytes(const QString& directory);
    Loss_counts loss_counts() const;
    // Identifies the stream serving a registration (0 for none), so that sharing can be observed.
    std::uintptr_t serving_stream(unsigned long long id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
