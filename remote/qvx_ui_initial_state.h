#pragma once

#include <cstdint>

namespace qvx {

// The user interface's state a worker host learns at start: bit 0 of `flags` marks a valid size, bit 1 a
// valid scale.
struct qvx_ui_initial_state_t {
    std::uint32_t flags = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float scale = 0.0f;
};

}
