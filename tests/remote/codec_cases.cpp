/*
 * Builds the messages, events and byte helpers that the codec tests share. The samples start from
 * a default message and overwrite fields with values that a narrowed, swapped or dropped field
 * would change, so an encode and decode pair can be compared whole. Touch and file drop events are
 * built on their own and then wrapped into an otherwise default message. Decoding goes through
 * decode_exact, which hands the decoder a heap block of the payload's own size.
 */
#include "codec_cases.h"

#include <cstdio>

namespace qvx {

// googletest finds this through argument-dependent lookup, so it has to stay in qvx, the namespace
// of the enum. A value outside the four enumerators falls past the switch and prints as its
// number.
void PrintTo(Remote_ui_input_status status, std::ostream* out)
{
    switch (status) {
    case Remote_ui_input_status::ok:
        *out << "ok";
        return;
    case Remote_ui_input_status::unsupported_version:
        *out << "unsupported_version";
        return;
    case Remote_ui_input_status::invalid:
        *out << "invalid";
        return;
    case Remote_ui_input_status::too_large:
        *out << "too_large";
        return;
    }
    *out << "status " << static_cast<int>(status);
}

}

namespace qvx::codec_test {

namespace {

qvx_ui_input_message_t of_kind(Remote_ui_input_kind kind)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(kind);
    return message;
}

// The timestamp has eight different bytes, so a wrong byte order shows, and y does not fit in 16
// bits. x is negative to exercise the sign.
qvx_ui_input_message_t pointer(Remote_ui_input_kind kind, std::uint32_t button)
{
    qvx_ui_input_message_t message = of_kind(kind);
    message.x = -17;
    message.y = 2'000'000;
    message.button = button;
    message.buttons = remote_button::left | remote_button::middle;
    message.modifiers = remote_modifier::shift | remote_modifier::meta;
    message.timestamp = 0x0123'4567'89ab'cdefULL;
    return message;
}

// The text is one two-byte UTF-8 character, which gives the record a text length of 2; the decode
// tests rely on that when they write 1 or 3 over it. 0xffff is the largest 16-bit value, and
// native_modifiers has its top bit set.
qvx_ui_input_message_t key(Remote_ui_input_kind kind)
{
    qvx_ui_input_message_t message = of_kind(kind);
    message.key = 0x41;
    message.modifiers = remote_modifier::control | remote_modifier::group_switch;
    message.text = "\xc3\xa9";
    message.timestamp = 0xffff'ffff'ffff'fffeULL;
    message.scan_code = 38;
    message.native_virtual_key = 0x61;
    message.native_modifiers = 0x8000'0014;
    message.auto_repeat = true;
    message.repeat_count = 0xffff;
    return message;
}

}

std::vector<Named_message> plain_samples()
{
    qvx_ui_input_message_t move = pointer(Remote_ui_input_kind::move, 0);
    qvx_ui_input_message_t scroll = pointer(Remote_ui_input_kind::scroll, 0);
    scroll.buttons = 0;
    scroll.delta_x = -1.5f;
    // Below the smallest normal float, about 1.2e-38, so a codec that flushed subnormals to zero
    // would be caught.
    scroll.delta_y = 1.0e-40f;
    qvx_ui_input_message_t text = of_kind(Remote_ui_input_kind::text);
    // Holds UTF-8 sequences of one, two, three and four bytes.
    text.text = "caf\xc3\xa9 \xe6\x96\x87 \xf0\x9f\x98\x80";
    qvx_ui_input_message_t enter = of_kind(Remote_ui_input_kind::enter);
    enter.x = 12;
    enter.y = -3;
    enter.timestamp = 99;
    qvx_ui_input_message_t leave = enter;
    leave.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::leave);
    // The key fields of a pointer cancel are not checked and travel as they are.
    qvx_ui_input_message_t cancel = of_kind(Remote_ui_input_kind::pointer_cancel);
    cancel.timestamp = 7;
    cancel.scan_code = 1;
    cancel.native_virtual_key = 2;
    cancel.native_modifiers = 3;
    cancel.auto_repeat = true;
    cancel.repeat_count = 0;
    return {
        {"move", move},
        {"press", pointer(Remote_ui_input_kind::press, remote_button::right)},
        {"release", pointer(Remote_ui_input_kind::release, remote_button::middle)},
        {"scroll", scroll},
        {"key_press", key(Remote_ui_input_kind::key_press)},
        {"key_release", key(Remote_ui_input_kind::key_release)},
        {"text", text},
        {"enter", enter},
        {"leave", leave},
        {"double_click", pointer(Remote_ui_input_kind::double_click, remote_button::left)},
        {"pointer_cancel", cancel},
    };
}

qvx_ui_input_message_t key_press_sample()
{
    return key(Remote_ui_input_kind::key_press);
}

// x depends on the id, so swapped points are noticed: id 0 gives 10.25 and id 1 gives 11.25. The
// coordinates are exact in binary and compare equal after a trip through JSON.
remote_ui_touch_point_t touch_point(std::int32_t id, std::uint32_t state)
{
    return {id, state, 10.25 + id, -4.5, 0.5};
}

Remote_ui_touch_event touch_begin_sample()
{
    Remote_ui_touch_event event;
    event.kind = 1;
    event.gesture_id = 0x8000'0000'0000'0001ULL;
    event.timestamp = 1234;
    event.modifiers = remote_modifier::alt;
    event.points = {touch_point(0, 1), touch_point(1, 1)};
    return event;
}

Remote_ui_file_drop_event file_drop_of(std::vector<std::string> paths)
{
    Remote_ui_file_drop_event event;
    event.kind = 1;
    event.paths = std::move(paths);
    return event;
}

// Assigning the event makes touch present even when the event is all zero, which is the probe. The
// other fields must keep their defaults, or validation refuses the message.
qvx_ui_input_message_t touch_message(Remote_ui_touch_event event)
{
    qvx_ui_input_message_t message;
    message.touch = std::move(event);
    return message;
}

qvx_ui_input_message_t file_drop_message(Remote_ui_file_drop_event event)
{
    qvx_ui_input_message_t message;
    message.file_drop = std::move(event);
    return message;
}

// Reads two digits per byte and leaves out a last odd digit: "515" gives the single byte 0x51. A
// pair such as "zz" makes std::stoi throw.
std::string from_hex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

std::string to_hex(std::string_view bytes)
{
    std::string hex;
    for (const char c : bytes) {
        char pair[3];
        // Without the cast a negative char would be sign-extended: 0xc3 would print as ffffffc3
        // and be cut to "ff" by the three-byte buffer.
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex;
}

Remote_ui_input_status decode_exact(std::string_view payload, qvx_ui_input_message_t& out)
{
    return on_exact_copy(payload,
                         [&](std::string_view copy) { return decode_remote_ui_input_payload(copy, out); });
}

}
