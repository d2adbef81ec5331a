/*
 * Runs ten short steps under several limits. Atomic counters record the runs of each step and the
 * highest number running together, while a plain int counts the predicate's calls.
 */
#include "git/concurrent_runs.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

namespace sorvane {
namespace {

// Every step runs exactly once, and never more at a time than allowed; the predicate's callers take turns.
TEST(Concurrent_runs, each_step_runs_once_within_the_limit)
{
    for (const std::size_t limit : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
        std::array<std::atomic<int>, 10> runs{};
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        int asked = 0; // unguarded: only the serialized predicate touches it
        const std::function<bool()> predicate = serialized_predicate([&asked] {
            ++asked;
            return false;
        });
        std::vector<std::function<void()>> steps;
        for (std::size_t i = 0; i < runs.size(); ++i)
            steps.emplace_back([&, i] {
                const int now = ++running;
                // Raises peak to now unless another thread has stored more; a failed exchange
                // reloads seen, so the comparison is made afresh.
                for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
                }
                for (int n = 0; n < 100; ++n)
                    predicate();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --running;
                ++runs[i];
            });
        run_concurrently(steps, limit);
        for (const std::atomic<int>& count : runs)
            EXPECT_EQ(count.load(), 1) << "limit " << limit;
        EXPECT_LE(peak.load(), limit == 0 ? 10 : int(limit));
        // Ten steps of 100 calls each make 1000; overlapping calls could lose increments.
        EXPECT_EQ(asked, 1000);
    }
    // An empty list of steps simply returns, and wrapping an empty predicate gives an empty one.
    run_concurrently({});
    EXPECT_FALSE(serialized_predicate({}));
}

}
}
