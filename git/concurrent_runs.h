#pragma once

#include <functional>
#include <vector>

namespace sorvane {

// Runs independent steps (each mostly waiting for its own git) at the same time and returns when every one
// has ended: the first on the calling thread, each other on a thread of its own. Steps must not share
// unguarded state.
void run_concurrently(const std::vector<std::function<void()>>& steps);

// A predicate that concurrent steps may ask together: the given one is asked by one of them at a time.
std::function<bool()> serialized_predicate(std::function<bool()> predicate);

}
