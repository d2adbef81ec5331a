#include "git/concurrent_runs.h"

#include <memory>
#include <mutex>
#include <thread>

namespace sorvane {

void run_concurrently(const std::vector<std::function<void()>>& steps)
{
    std::vector<std::thread> others;
    others.reserve(steps.size());
    for (std::size_t i = 1; i < steps.size(); ++i)
        others.emplace_back(steps[i]);
    if (!steps.empty())
        steps.front()();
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
