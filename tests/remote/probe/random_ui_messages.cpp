/*
 * Makes random input and state messages out of two kinds of draw: bits() for raw patterns and
 * below(n) for a choice among n values. next() settles on a touch, a file drop or a plain message,
 * and the maker of each fills only the fields that go with the kind it drew, leaving the others at
 * their defaults. next_state() stands apart and fills every field it names for any kind.
 */
#include "random_ui_messages.h"

#include <bit>
#include <cmath>

namespace qvx::test {

qvx_ui_input_message_t Random_ui_messages::next()
{
    qvx_ui_input_message_t message;
    // 0 gives a touch and 1 a file drop; the six other values give a plain message.
    switch (below(8)) {
    case 0:
        message.touch = touch();
        return message;
    case 1:
        message.file_drop = file_drop();
        return message;
    default:
        return plain();
    }
}

// Any finite float, subnormals and both zeros included.
float Random_ui_messages::finite_float()
{
    // Draws bit patterns, not a range, so that tiny and huge values come up too. Patterns with all
    // exponent bits set are infinities or NaN and are drawn again.
    for (;;) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
        if (std::isfinite(value))
            return value;
    }
}

// The same method as finite_float with 64 bits, so a coordinate may be negative or far beyond any
// screen.
double Random_ui_messages::coordinate()
{
    for (;;) {
        const double value = std::bit_cast<double>(bits());
        if (std::isfinite(value))
            return value;
    }
}

// Code points of every UTF-8 length, surrogates left out; NUL included.
std::string Random_ui_messages::utf8(std::size_t most_code_points)
{
    std::string text;
    // The + 1 makes the limit itself possible: 40 gives 0 to 40 code points, which is up to 160
    // bytes.
    const std::size_t count = below(static_cast<std::uint32_t>(most_code_points + 1));
    for (std::size_t i = 0; i < count; ++i) {
        // The three-byte range is split in two to leave out the surrogates 0xd800 to 0xdfff, which
        // UTF-8 can't hold. Picking a range first keeps the short forms from being swamped by the
        // far larger last range.
        static constexpr std::uint32_t ranges[][2] = {
            {0, 0x7f}, {0x80, 0x7ff}, {0x800, 0xd7ff}, {0xe000, 0xffff}, {0x10000, 0x10ffff}};
        const auto& range = ranges[below(5)];
        // Both ends are included: for 0x80 to 0x7ff the draw is below 0x780.
        const std::uint32_t code = range[0] + below(range[1] - range[0] + 1);
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xc0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            // The top four bits, then six and six: 0x20ac becomes e2 82 ac.
            text += static_cast<char>(0xe0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    return text;
}

qvx_ui_input_message_t Random_ui_messages::plain()
{
    qvx_ui_input_message_t message;
    message.kind = 1 + below(11);
    const auto kind = static_cast<Remote_ui_input_kind>(message.kind);
    // This kind and text are handled before the timestamp line below because they differ from the
    // rest: a cancel has no position, and text carries nothing but its string.
    if (kind == Remote_ui_input_kind::pointer_cancel) {
        message.timestamp = bits();
        message.scan_code = static_cast<std::uint32_t>(bits());
        message.repeat_count = static_cast<std::uint16_t>(bits());
        message.auto_repeat = below(2) == 1;
        return message;
    }
    if (kind == Remote_ui_input_kind::text) {
        message.text = utf8(40);
        return message;
    }
    message.timestamp = bits();
    if (kind == Remote_ui_input_kind::key_press || kind == Remote_ui_input_kind::key_release) {
        // Stays below 2^31, so the signed key never turns negative.
        message.key = static_cast<std::int32_t>(below(0x8000'0000u));
        message.modifiers = below(64);
        message.text = utf8(4);
        message.scan_code = static_cast<std::uint32_t>(bits());
        message.native_virtual_key = static_cast<std::uint32_t>(bits());
        message.native_modifiers = static_cast<std::uint32_t>(bits());
        message.auto_repeat = below(2) == 1;
        message.repeat_count = static_cast<std::uint16_t>(bits());
        return message;
    }
    message.x = static_cast<std::int32_t>(bits());
    message.y = static_cast<std::int32_t>(bits());
    if (kind == Remote_ui_input_kind::enter || kind == Remote_ui_input_kind::leave)
        return message;
    message.modifiers = below(64);
    if (kind == Remote_ui_input_kind::scroll) {
        message.delta_x = finite_float();
        message.delta_y = finite_float();
        return message;
    }
    message.buttons = below(8);
    // Exactly one button bit, 1, 2 or 4, while buttons above may combine them; a move names no
    // single button.
    if (kind != Remote_ui_input_kind::move)
        message.button = 1u << below(3);
    return message;
}

Remote_ui_touch_event Random_ui_messages::touch()
{
    Remote_ui_touch_event event;
    event.kind = 1 + below(4);
    // Setting the lowest bit keeps the id from being 0.
    event.gesture_id = bits() | 1;
    event.timestamp = bits();
    event.modifiers = below(64);
    // Kind 4 carries no points; the other kinds get 1 to 20.
    if (event.kind == 4)
        return event;
    const std::uint32_t count = 1 + below(20);
    for (std::uint32_t i = 0; i < count; ++i) {
        remote_ui_touch_point_t point;
        // Each point draws from its own block of a thousand, so ids can't repeat within an event:
        // the third point gets 2000 to 2999.
        point.id = static_cast<std::int32_t>(i * 1000 + below(1000));
        // All points are 1 for kind 1 and 8 for kind 3; an update mixes 1, 2, 4 and 8.
        point.state = event.kind == 1 ? 1 : event.kind == 3 ? 8 : 1u << below(4);
        point.x = coordinate();
        point.y = coordinate();
        // 53 random bits over 2^53 give a value from 0 up to but not including 1, with no
        // rounding.
        point.pressure = static_cast<double>(bits() >> 11) / static_cast<double>(1ULL << 53);
        event.points.push_back(point);
    }
    // An update may not be all pressed or all released: one stationary point settles it.
    if (event.kind == 2)
        event.points[below(count)].state = 4;
    return event;
}

Remote_ui_file_drop_event Random_ui_messages::file_drop()
{
    Remote_ui_file_drop_event event;
    event.kind = 1;
    const std::uint32_t count = 1 + below(8);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The slash makes each path absolute and never empty, even when no characters follow.
        std::string path = "/";
        // Control characters become underscores. The cast keeps the bytes of longer UTF-8 forms,
        // all 0x80 or more, from counting as negative and being replaced.
        for (const char c : utf8(30))
            path += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
        event.paths.push_back(path);
    }
    return event;
}

qvx_ui_state_message_t Random_ui_messages::next_state()
{
    qvx_ui_state_message_t state;
    state.kind = 1 + below(8);
    // Any 32-bit pattern, so sizes may be zero or negative.
    state.width = static_cast<std::int32_t>(bits());
    state.height = static_cast<std::int32_t>(bits());
    state.value = finite_float();
    state.flag = static_cast<std::uint8_t>(below(2));
    return state;
}

}
