#pragma once

// The messages the application sends to a worker's remote UI, their rules and their byte encodings. Standard
// C++ only: the worker host links the same validators and decoders. Nothing here keeps state; every function
// may run on any thread.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx {

// Input kinds of a plain input message.
enum class Remote_ui_input_kind : std::uint32_t {
    move = 1,
    press = 2,
    release = 3,
    scroll = 4,
    key_press = 5,
    key_release = 6,
    text = 7,
    enter = 8,
    leave = 9,
    double_click = 10,
    pointer_cancel = 11,
};

// Modifier bits of plain input and touch events.
namespace remote_modifier {
inline constexpr std::uint32_t shift = 1;
inline constexpr std::uint32_t control = 2;
inline constexpr std::uint32_t alt = 4;
inline constexpr std::uint32_t keypad = 8;
inline constexpr std::uint32_t group_switch = 16;
inline constexpr std::uint32_t meta = 32;
inline constexpr std::uint32_t all = 63;
}

// Button codes, also the bits of the held-buttons mask.
namespace remote_button {
inline constexpr std::uint32_t left = 1;
inline constexpr std::uint32_t right = 2;
inline constexpr std::uint32_t middle = 4;
}

inline constexpr std::size_t remote_ui_text_limit = 65536;
inline constexpr std::size_t remote_ui_touch_point_limit = 20;
inline constexpr std::size_t remote_ui_file_drop_path_limit = 13104;
inline constexpr std::size_t remote_ui_file_drop_packet_limit = 65536;

struct remote_ui_touch_point_t {
    std::int32_t id = 0;
    // Exactly one of 1 pressed, 2 updated, 4 stationary, 8 released.
    std::uint32_t state = 0;
    double x = 0.0;
    double y = 0.0;
    double pressure = 0.0;

    bool operator==(const remote_ui_touch_point_t&) const = default;
};

struct Remote_ui_touch_event {
    // 0 capability probe, 1 begin, 2 update, 3 end, 4 cancel.
    std::uint32_t kind = 0;
    // One non-zero number for every event of a touch sequence; 0 only in a probe.
    std::uint64_t gesture_id = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t modifiers = 0;
    std::vector<remote_ui_touch_point_t> points;

    bool operator==(const Remote_ui_touch_event&) const = default;
};

struct Remote_ui_file_drop_event {
    // 0 capability probe, 1 drop.
    std::uint32_t kind = 0;
    // Absolute local file paths, UTF-8.
    std::vector<std::string> paths;

    bool operator==(const Remote_ui_file_drop_event&) const = default;
};

// A key event as the surface item hands it to its session.
struct Remote_key_event {
    std::int32_t key = 0;
    std::uint32_t modifiers = 0;
    std::string text;
    std::uint32_t scan_code = 0;
    std::uint32_t native_virtual_key = 0;
    std::uint32_t native_modifiers = 0;
    bool auto_repeat = false;
    std::uint16_t repeat_count = 1;
    std::uint64_t timestamp = 0;

    bool operator==(const Remote_key_event&) const = default;
};

// One input event: plain input (kind 1 to 11), or kind 0 with a touch event or a file drop.
struct qvx_ui_input_message_t {
    std::uint32_t kind = 0;
    std::uint32_t modifiers = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t button = 0;
    std::uint32_t buttons = 0;
    std::int32_t key = 0;
    float delta_x = 0.0f;
    float delta_y = 0.0f;
    std::string text;
    std::uint64_t timestamp = 0;
    std::uint32_t scan_code = 0;
    std::uint32_t native_virtual_key = 0;
    std::uint32_t native_modifiers = 0;
    bool auto_repeat = false;
    std::uint16_t repeat_count = 1;
    std::optional<Remote_ui_touch_event> touch;
    std::optional<Remote_ui_file_drop_event> file_drop;

    bool operator==(const qvx_ui_input_message_t&) const = default;
};

enum class Remote_ui_state_kind : std::uint32_t {
    resize = 1,
    focus = 2,
    visible = 3,
    scale_factor = 4,
    dark_mode = 5,
    render_scale = 6,
    transport_ready = 7,
    presentation_cadence = 8,
};

// One state change; travels as exactly these 20 bytes, so the layout is fixed and the host little-endian.
struct qvx_ui_state_message_t {
    std::uint32_t kind = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float value = 0.0f;
    std::uint8_t flag = 0;
    std::uint8_t padding[3] = {0, 0, 0};
};

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(float) == 4 && sizeof(double) == 8);
static_assert(sizeof(qvx_ui_state_message_t) == 20);
static_assert(offsetof(qvx_ui_state_message_t, width) == 4);
static_assert(offsetof(qvx_ui_state_message_t, height) == 8);
static_assert(offsetof(qvx_ui_state_message_t, value) == 12);
static_assert(offsetof(qvx_ui_state_message_t, flag) == 16);

// Shared by the validators and the host's decoders.
enum class Remote_ui_input_status : int {
    ok = 0,
    // Decoders only: a record of another version.
    unsupported_version = 1,
    invalid = 2,
    too_large = 3,
};

// A plain input message (no touch event, no file drop).
Remote_ui_input_status validate_remote_ui_input(const qvx_ui_input_message_t& message);
// Any input message; a touch or file-drop message gives ok or invalid.
Remote_ui_input_status validate_remote_ui_input_payload(const qvx_ui_input_message_t& message);
bool valid_remote_ui_touch(const Remote_ui_touch_event& event);
bool valid_remote_ui_file_drop(const Remote_ui_file_drop_event& event);
// Well-formed UTF-8 (RFC 3629); the byte 0x00 is allowed.
bool is_valid_utf8(std::string_view bytes);

// The "QUIE" record of a plain message. Throws std::invalid_argument for an invalid message and
// std::length_error for a text over the budget.
std::string encode_remote_ui_input(const qvx_ui_input_message_t& message);
// The "QIUT" packet; throws std::invalid_argument for an invalid event.
std::string encode_remote_ui_touch(const Remote_ui_touch_event& event);
// The "QUIF" packet; throws std::invalid_argument for an invalid event.
std::string encode_remote_ui_file_drop(const Remote_ui_file_drop_event& event);

// Any of the three encodings; on ok `out` is replaced by the decoded message, else left untouched.
Remote_ui_input_status decode_remote_ui_input_payload(std::string_view payload, qvx_ui_input_message_t& out);
// A "QUIE" record only; `out` is written only on ok.
Remote_ui_input_status decode_remote_ui_input(std::string_view payload, qvx_ui_input_message_t& out);
// `out` is written only when the packet is accepted.
bool decode_remote_ui_touch(std::string_view payload, Remote_ui_touch_event& out);
bool decode_remote_ui_file_drop(std::string_view payload, Remote_ui_file_drop_event& out);

}
