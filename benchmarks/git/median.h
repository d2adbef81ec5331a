#pragma once

#include <algorithm>
#include <vector>

namespace sorvane::benchmarks {

// The middle of the rounds' figures: one slow round on a busy machine does not move it.
template <typename Value>
Value median(std::vector<Value> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}
