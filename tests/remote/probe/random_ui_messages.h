#pragma once

// Seeded random valid remote UI messages: plain input of every kind, touch events, file drops and states.
// The same seed gives the same messages.

#include "remote/qvx_remote_ui_messages.h"

#include <cstdint>
#include <random>
#include <string>

namespace qvx::test {

class Random_ui_messages {
public:
    explicit Random_ui_messages(std::uint64_t seed) : m_random(seed) {}

    // One in eight a touch event, one in eight a file drop, else plain input.
    qvx_ui_input_message_t next();
    // Any kind, size and finite value, the flag 0 or 1.
    qvx_ui_state_message_t next_state();
    std::uint64_t bits() { return m_random(); }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(bits() % bound); }

private:
    float finite_float();
    double coordinate();
    std::string utf8(std::size_t most_code_points);
    qvx_ui_input_message_t plain();
    Remote_ui_touch_event touch();
    Remote_ui_file_drop_event file_drop();

    std::mt19937_64 m_random;
};

}
