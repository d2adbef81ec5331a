#include "git/concurrent_runs.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace sorvane {

void run_concurrently(const std::vector<std::function<void()>>& steps, std::size_t at_most)
{
    const std::size_t runners = at_most == 0 ? steps.size() : std::min(at_most, steps.size());
    std::atomic<std::size_t> next{0};
    const auto run_steps = [&steps, &next] {
        for (std::size_t i = next++; i < steps.size(); i = next++)
            steps[i]();
    };
    std::vector<std::thread> others;
    others.reserve(runners);
    for (std::size_t i = 1; i < runners; ++i)
        others.emplace_back(run_steps);
    run_steps();
    for (std::thread& other : others)
        other.join();
}

std::function<bool()> serialized_predicate(std::function<bool()> predicate)
{
    if (!predicate)
        return {};
    auto mutex = std::make_shared<std::mutex>();
    return [mutex, predicate = std::move(predicate)] {
        const std::lock_guard lock(*mutex);
        return predicate();
    };
}

}
