#pragma once

#include "remote/qvx_remote_ui_messages.h"
#include "probe/payload_encoding.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

void PrintTo(Remote_ui_input_status status, std::ostream* out);

}

namespace qvx::codec_test {

struct Named_message {
    const char* name;
    qvx_ui_input_message_t message;
};

// One valid message per plain input kind, each field the kind fills set away from its default.
std::vector<Named_message> plain_samples();
qvx_ui_input_message_t key_press_sample();

// Two pressed points of ids 0 and 1.
Remote_ui_touch_event touch_begin_sample();
remote_ui_touch_point_t touch_point(std::int32_t id, std::uint32_t state);
Remote_ui_file_drop_event file_drop_of(std::vector<std::string> paths);
qvx_ui_input_message_t touch_message(Remote_ui_touch_event event);
qvx_ui_input_message_t file_drop_message(Remote_ui_file_drop_event event);

using remote_probe::encode_payload;

std::string from_hex(std::string_view hex);
std::string to_hex(std::string_view bytes);

// Runs `decode` on a heap copy of exactly the payload's size, so that a read past its end is caught by the
// address sanitizer.
template <typename Decode> auto on_exact_copy(std::string_view payload, Decode decode)
{
    const auto block = std::make_unique_for_overwrite<char[]>(payload.size());
    std::copy(payload.begin(), payload.end(), block.get());
    return decode(std::string_view(block.get(), payload.size()));
}

// decode_remote_ui_input_payload on an exact copy.
Remote_ui_input_status decode_exact(std::string_view payload, qvx_ui_input_message_t& out);

}
