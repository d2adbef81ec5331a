#pragma once

// A point where a test build (CORVIX_TEST_HOOKS) can run a test's function on
// the thread that passes it, so that a test can hold a step open or make it
// come late. Other builds have no such points.

#if defined(CORVIX_TEST_HOOKS)

#include <functional>
#include <mutex>
#include <utility>

namespace corvix::detail {

class Test_hold {
public:
    void set(std::function<void()> hold)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = std::move(hold);
    }

    // Runs outside the lock, so the held function may itself wait long.
    void run()
    {
        std::function<void()> hold;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            hold = m_hold;
        }
        if (hold)
            hold();
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_hold;
};

} // namespace corvix::detail

#endif
