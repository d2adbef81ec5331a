#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace control_test {

// Bounds an event-driven wait; a deadlock ends the test program instead of hanging the run.
template <typename T> T wait_or_abort(std::future<T>& future, const char* what)
{
    if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not finish within 5 s\n", what);
        std::abort();
    }
    return future.get();
}

// Spins until the condition holds, bounded the same way.
inline void wait_until_or_abort(const std::function<bool()>& condition, const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "watchdog: %s did not happen within 5 s\n", what);
            std::abort();
        }
        std::this_thread::yield();
    }
}

}
