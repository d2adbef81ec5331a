#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace sorvane {

// Runs independent steps (each mostly waiting for its own git) at the same time and returns when every one
// has ended, at most at_most of them at once (0: all), the calling thread taking its share. Steps must not
// share unguarded state.
void run_concurrently(const std::vector<std::function<void()>>& steps, std::size_t at_most = 0);

// A predicate that concurrent steps may ask together: the given one is asked by one of them at a time.
std::function<bool()> serialized_predicate(std::function<bool()> predicate);

}
