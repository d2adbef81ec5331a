/*
 * Gathers batches delivered on other threads and lets a test block until one meets a condition.
 * The callback appends under the mutex and wakes waiters; wait_for scans everything kept so far,
 * so a batch that came before the wait still counts. poll_until serves conditions without a
 * notification.
 */
#pragma once

#include "filesystem_observation/native_batch.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::test {

// Keeps every native batch a registry hands over, from whatever thread it calls.
class Batch_collector {
public:
    // The returned function holds a bare this pointer, so the collector must outlive whatever
    // keeps it.
    std::function<void(const qvx::filesystem_observation::Native_batch&)> callback()
    {
        return [this](const qvx::filesystem_observation::Native_batch& batch) {
            std::lock_guard lock(m_mutex);
            m_batches.push_back(batch);
            m_changed.notify_all();
        };
    }

    std::vector<qvx::filesystem_observation::Native_batch> batches() const
    {
        std::lock_guard lock(m_mutex);
        return m_batches;
    }

    // match runs with the non-recursive mutex held, so it must not call back into this collector.
    bool wait_for(const std::function<bool(const qvx::filesystem_observation::Native_batch&)>& match,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] {
            for (const auto& batch : m_batches) {
                if (match(batch))
                    return true;
            }
            return false;
        });
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_batches.clear();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<qvx::filesystem_observation::Native_batch> m_batches;
};

inline bool poll_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once even with a zero limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}
