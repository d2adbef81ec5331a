/*
 * Converts plain input, touch and file-drop messages to byte records and back, holding both
 * directions to the same rules. An encoder validates first, throws on a bad message, then appends
 * fields through Writer in a fixed order. A decoder checks magic, version and sizes, reads the
 * fields at the matching offsets into a local object, runs the same validator and only then moves
 * the result to the caller. Field order, offsets and header sizes form one format, so a change to
 * one has to be made in the encoder and decoder together.
 */
#include "remote/qvx_remote_ui_messages.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qvx {

namespace {

constexpr std::string_view input_magic = "QUIE";
constexpr std::string_view touch_magic = "QIUT";
constexpr std::string_view file_drop_magic = "QUIF";
// Encoders write these versions widened to 32 bits. Version 2 becomes the bytes 02 00 00 00, so
// decoders read 16 bits at offset 4 and require the 16 bits at offset 6 to be zero.
constexpr std::uint16_t input_version = 2;
constexpr std::uint16_t touch_version = 1;
constexpr std::uint16_t file_drop_version = 1;
// The text starts right after this header, whose last four bytes, at offset 68, hold the text's
// length.
constexpr std::size_t input_header_size = 72;
constexpr std::size_t touch_header_size = 36;
// Two 32-bit integers and three doubles: 4 + 4 + 3 * 8 = 32.
constexpr std::size_t touch_point_size = 32;
constexpr std::size_t file_drop_header_size = 16;
constexpr std::size_t file_drop_entry_header_size = 4;
constexpr std::size_t input_record_limit = input_header_size + remote_ui_text_limit;
// 36 + 32 * 20 = 676 bytes.
constexpr std::size_t touch_packet_limit = touch_header_size + touch_point_size * remote_ui_touch_point_limit;

constexpr std::uint32_t pointer_cancel = static_cast<std::uint32_t>(Remote_ui_input_kind::pointer_cancel);
constexpr std::uint32_t touch_probe = 0;
constexpr std::uint32_t touch_begin = 1;
constexpr std::uint32_t touch_update = 2;
constexpr std::uint32_t touch_end = 3;
constexpr std::uint32_t touch_cancel = 4;
constexpr std::uint32_t point_pressed = 1;
constexpr std::uint32_t point_released = 8;
constexpr std::uint32_t file_drop_probe = 0;
constexpr std::uint32_t file_drop_drop = 1;

// Appends little-endian fields to an output reserved to its exact size.
class Writer {
public:
    explicit Writer(std::size_t size) { m_bytes.reserve(size); }

    void bytes(std::string_view bytes) { m_bytes.append(bytes); }
    // The size of T is the field's size in the record, so the declared types of the message fields
    // are part of the format: widening one would shift the fields after it away from the offsets
    // the decoders read. The bytes go out in host order, which the header asserts to be
    // little-endian.
    template <typename T> void number(T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        m_bytes.append(raw, sizeof(T));
    }
    // Moves the buffer out, so this is the last call made on a Writer.
    std::string take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

// Little-endian fields at offsets the caller has checked against the payload's length.
template <typename T> T field_at(std::string_view payload, std::size_t offset)
{
    T value;
    // Copied rather than read through a cast pointer, because fields need not be aligned: a touch
    // packet has its 64-bit gesture id at offset 12.
    std::memcpy(&value, payload.data() + offset, sizeof(T));
    return value;
}

bool valid_touch_point_state(std::uint32_t state)
{
    return state == 1 || state == 2 || state == 4 || state == 8;
}

// Coordinates only have to be finite and may be negative; pressure must also lie between 0 and 1,
// both included.
bool valid_touch_point(const remote_ui_touch_point_t& point)
{
    return point.id >= 0 && std::isfinite(point.x) && std::isfinite(point.y) &&
           std::isfinite(point.pressure) && point.pressure >= 0.0 && point.pressure <= 1.0 &&
           valid_touch_point_state(point.state);
}

bool points_valid_and_distinct(const std::vector<remote_ui_touch_point_t>& points)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!valid_touch_point(points[i]))
            return false;
        // Compares each point with those before it. The caller has already capped the list at 20
        // points, so this is at most 190 pairs.
        for (std::size_t j = 0; j < i; ++j) {
            if (points[j].id == points[i].id)
                return false;
        }
    }
    return true;
}

// Gives true for an empty list, so the caller has to rule that case out first.
bool all_points_in_state(const std::vector<remote_ui_touch_point_t>& points, std::uint32_t state)
{
    for (const remote_ui_touch_point_t& point : points) {
        if (point.state != state)
            return false;
    }
    return true;
}

bool valid_path(std::string_view path)
{
    if (path.empty() || !is_valid_utf8(path))
        return false;
    for (const char c : path) {
        // Where char is signed, bytes from 0x80 up are negative and would fall below 0x20, which
        // would refuse every non-ASCII path.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// Compares against the defaults of the message struct, including a repeat count of 1 rather than
// 0, so a default message with just its touch or file drop set passes. A new plain field needs its
// own test here, or it could travel unnoticed beside a touch event and be lost in encoding.
bool neutral_plain_part(const qvx_ui_input_message_t& message)
{
    return message.kind == 0 && message.modifiers == 0 && message.x == 0 && message.y == 0 &&
           message.button == 0 && message.buttons == 0 && message.key == 0 && message.timestamp == 0 &&
           message.scan_code == 0 && message.native_virtual_key == 0 && message.native_modifiers == 0 &&
           message.delta_x == 0.0f && message.delta_y == 0.0f && message.text.empty() &&
           message.repeat_count == 1 && !message.auto_repeat;
}

bool starts_with_magic(std::string_view payload, std::string_view magic)
{
    return payload.size() >= magic.size() && payload.substr(0, magic.size()) == magic;
}

}

Remote_ui_input_status validate_remote_ui_input(const qvx_ui_input_message_t& message)
{
    // Tested first so that an oversized text reports too_large even when other fields are wrong
    // too; the encoder picks its exception type from this status.
    if (message.text.size() > remote_ui_text_limit)
        return Remote_ui_input_status::too_large;
    if (message.touch || message.file_drop)
        return Remote_ui_input_status::invalid;
    if (message.kind < 1 || message.kind > pointer_cancel)
        return Remote_ui_input_status::invalid;
    // The mask 63 has all six low bits set, so one comparison refuses any higher bit: 63 passes,
    // 64 does not.
    if (message.modifiers > remote_modifier::all || message.key < 0)
        return Remote_ui_input_status::invalid;
    if (!std::isfinite(message.delta_x) || !std::isfinite(message.delta_y))
        return Remote_ui_input_status::invalid;
    if (!is_valid_utf8(message.text))
        return Remote_ui_input_status::invalid;
    // A cancel carries no position, buttons, key, modifiers, scrolling or text. Its timestamp,
    // native key fields and repeat values are not restricted here.
    if (message.kind == pointer_cancel &&
        (message.x != 0 || message.y != 0 || message.button != 0 || message.buttons != 0 ||
         message.key != 0 || message.modifiers != 0 || message.delta_x != 0.0f || message.delta_y != 0.0f ||
         !message.text.empty()))
        return Remote_ui_input_status::invalid;
    return Remote_ui_input_status::ok;
}

Remote_ui_input_status validate_remote_ui_input_payload(const qvx_ui_input_message_t& message)
{
    if (!message.touch && !message.file_drop)
        return validate_remote_ui_input(message);
    // One message carries one event: a touch event or file drop excludes the other as well as any
    // plain input. Past this test exactly one of the two optionals is set, which makes the
    // dereferences below valid.
    if (!neutral_plain_part(message) || (message.touch && message.file_drop))
        return Remote_ui_input_status::invalid;
    const bool valid =
        message.touch ? valid_remote_ui_touch(*message.touch) : valid_remote_ui_file_drop(*message.file_drop);
    return valid ? Remote_ui_input_status::ok : Remote_ui_input_status::invalid;
}

bool valid_remote_ui_touch(const Remote_ui_touch_event& event)
{
    if (event.kind > touch_cancel || event.modifiers > remote_modifier::all ||
        event.points.size() > remote_ui_touch_point_limit)
        return false;
    // A probe has to be blank in every field but its kind, so it returns before the non-zero
    // gesture id rule.
    if (event.kind == touch_probe)
        return event.points.empty() && event.gesture_id == 0 && event.timestamp == 0 && event.modifiers == 0;
    if (event.gesture_id == 0)
        return false;
    if (event.kind == touch_cancel)
        return event.points.empty();
    // The empty test also protects the state checks below, since an empty list would count as both
    // all pressed and all released.
    if (event.points.empty() || !points_valid_and_distinct(event.points))
        return false;
    const bool all_pressed = all_points_in_state(event.points, point_pressed);
    const bool all_released = all_points_in_state(event.points, point_released);
    // The point states have to agree with the kind. States {1, 1} fit only a begin and {8, 8} only
    // an end, while {4, 1}, a second point pressed while the first rests, fits only an update.
    switch (event.kind) {
    case touch_begin:
        return all_pressed;
    case touch_end:
        return all_released;
    case touch_update:
        return !all_pressed && !all_released;
    }
    return false;
}

bool valid_remote_ui_file_drop(const Remote_ui_file_drop_event& event)
{
    if (event.kind == file_drop_probe)
        return event.paths.empty();
    if (event.kind != file_drop_drop || event.paths.empty() ||
        event.paths.size() > remote_ui_file_drop_path_limit)
        return false;
    // The highest packet size at which another length prefix still fits: 65536 - 4 = 65532. With
    // 16 header bytes used, a single path can therefore take up to 65516 bytes. Once used exceeds
    // room, the subtraction below would wrap, so that case is tested first.
    constexpr std::size_t room = remote_ui_file_drop_packet_limit - file_drop_entry_header_size;
    std::size_t used = file_drop_header_size;
    for (const std::string& path : event.paths) {
        if (!valid_path(path))
            return false;
        // Compared without adding to the path's length, so that no length can wrap the sum.
        if (used > room || path.size() > room - used)
            return false;
        used += file_drop_entry_header_size + path.size();
    }
    return true;
}

// Walks one sequence at a time: the lead byte gives the number of continuation bytes and the
// permitted range of the first one. For E2 82 AC the lead asks for two, both lie in 80-BF, and the
// index moves on by three. Empty input is valid.
bool is_valid_utf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t continuation = 0;
        // The range of the first continuation byte excludes overlong forms, surrogates and code points above
        // U+10FFFF; the later ones are plain 0x80-0xBF.
        unsigned char first_low = 0x80;
        unsigned char first_high = 0xBF;
        if (lead <= 0x7F) {
            continuation = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // C0 and C1 fall through to the refusal below, because they could only start overlong
            // forms of ASCII characters.
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0)
                first_low = 0xA0;
            // ED A0 80 would encode the surrogate U+D800; capping the second byte at 9F refuses
            // it.
            if (lead == 0xED)
                first_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0)
                first_low = 0x90;
            if (lead == 0xF4)
                first_high = 0x8F;
        } else {
            return false;
        }
        // The index is below the size here, so the subtraction cannot wrap. A lone E2 at the end
        // needs two bytes where none remain and is refused before the loop reads past the view.
        if (continuation > bytes.size() - i - 1)
            return false;
        for (std::size_t k = 1; k <= continuation; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char low = k == 1 ? first_low : 0x80;
            const unsigned char high = k == 1 ? first_high : 0xBF;
            if (byte < low || byte > high)
                return false;
        }
        i += continuation + 1;
    }
    return true;
}

// Accepts plain messages only; one with a touch event or file drop fails validation and throws, as
// those have their own encoders.
std::string encode_remote_ui_input(const qvx_ui_input_message_t& message)
{
    switch (validate_remote_ui_input(message)) {
    case Remote_ui_input_status::ok:
        break;
    case Remote_ui_input_status::too_large:
        throw std::length_error("Remote UI input exceeds the 64 KiB text budget");
    default:
        throw std::invalid_argument("Invalid remote UI input");
    }
    // Validation has capped the text at 65536 bytes, so its length also fits the 32-bit field
    // written below.
    Writer out(input_header_size + message.text.size());
    out.bytes(input_magic);
    out.number(std::uint32_t{input_version});
    out.number(message.kind);
    out.number(message.modifiers);
    out.number(message.x);
    out.number(message.y);
    out.number(message.button);
    out.number(message.buttons);
    out.number(message.key);
    out.number(message.delta_x);
    out.number(message.delta_y);
    out.number(message.timestamp);
    out.number(message.scan_code);
    out.number(message.native_virtual_key);
    out.number(message.native_modifiers);
    out.number(message.repeat_count);
    out.number(static_cast<std::uint8_t>(message.auto_repeat));
    // Fills offset 67 so that the text length lands at offset 68; the decoder refuses any other
    // value here.
    out.number(std::uint8_t{0});
    out.number(static_cast<std::uint32_t>(message.text.size()));
    out.bytes(message.text);
    return out.take();
}

std::string encode_remote_ui_touch(const Remote_ui_touch_event& event)
{
    if (!valid_remote_ui_touch(event))
        throw std::invalid_argument("Invalid remote touchscreen packet");
    Writer out(touch_header_size + touch_point_size * event.points.size());
    out.bytes(touch_magic);
    out.number(std::uint32_t{touch_version});
    out.number(event.kind);
    out.number(event.gesture_id);
    out.number(event.timestamp);
    out.number(event.modifiers);
    out.number(static_cast<std::uint32_t>(event.points.size()));
    // The order id, state, x, y, pressure puts the doubles at offsets 8, 16 and 24 of each point,
    // where the decoder looks for them.
    for (const remote_ui_touch_point_t& point : event.points) {
        out.number(point.id);
        out.number(point.state);
        out.number(point.x);
        out.number(point.y);
        out.number(point.pressure);
    }
    return out.take();
}

std::string encode_remote_ui_file_drop(const Remote_ui_file_drop_event& event)
{
    if (!valid_remote_ui_file_drop(event))
        throw std::invalid_argument("Invalid remote file drop");
    // Adds up the exact packet size. Validation has kept it within 65536 bytes, so neither the sum
    // nor the 32-bit lengths can overflow. One path "/a" gives 16 + 4 + 2 = 22.
    std::size_t size = file_drop_header_size;
    for (const std::string& path : event.paths)
        size += file_drop_entry_header_size + path.size();
    Writer out(size);
    out.bytes(file_drop_magic);
    out.number(std::uint32_t{file_drop_version});
    out.number(event.kind);
    out.number(static_cast<std::uint32_t>(event.paths.size()));
    for (const std::string& path : event.paths) {
        out.number(static_cast<std::uint32_t>(path.size()));
        out.bytes(path);
    }
    return out.take();
}

// Chooses the decoder by the first four bytes. Touch and file-drop failures all become invalid,
// including a wrong version or an oversized packet; the finer statuses come from plain records
// alone.
Remote_ui_input_status decode_remote_ui_input_payload(std::string_view payload, qvx_ui_input_message_t& out)
{
    if (payload.size() < 4)
        return Remote_ui_input_status::invalid;
    if (starts_with_magic(payload, touch_magic)) {
        Remote_ui_touch_event touch;
        if (!decode_remote_ui_touch(payload, touch))
            return Remote_ui_input_status::invalid;
        // Resets the caller's object before setting the event, so nothing from an earlier message
        // survives in its plain fields and the result meets the neutral-part rule of the payload
        // validator.
        out = qvx_ui_input_message_t{};
        out.touch = std::move(touch);
        return Remote_ui_input_status::ok;
    }
    if (starts_with_magic(payload, file_drop_magic)) {
        Remote_ui_file_drop_event file_drop;
        if (!decode_remote_ui_file_drop(payload, file_drop))
            return Remote_ui_input_status::invalid;
        out = qvx_ui_input_message_t{};
        out.file_drop = std::move(file_drop);
        return Remote_ui_input_status::ok;
    }
    // An unknown magic ends up here too and is refused by the plain decoder.
    return decode_remote_ui_input(payload, out);
}

Remote_ui_input_status decode_remote_ui_input(std::string_view payload, qvx_ui_input_message_t& out)
{
    // Tested before the magic, so anything over 72 + 65536 = 65608 bytes is too_large whatever it
    // contains.
    if (payload.size() > input_record_limit)
        return Remote_ui_input_status::too_large;
    // Six bytes are enough to read the version. Checking it before the full header size lets a
    // shorter record of another version report unsupported_version instead of invalid.
    if (!starts_with_magic(payload, input_magic) || payload.size() < 6)
        return Remote_ui_input_status::invalid;
    if (field_at<std::uint16_t>(payload, 4) != input_version)
        return Remote_ui_input_status::unsupported_version;
    if (payload.size() < input_header_size || field_at<std::uint16_t>(payload, 6) != 0)
        return Remote_ui_input_status::invalid;
    const auto auto_repeat = field_at<std::uint8_t>(payload, 66);
    if (auto_repeat > 1 || field_at<std::uint8_t>(payload, 67) != 0)
        return Remote_ui_input_status::invalid;
    // The limit is applied before the length is added to the header size below. The exact size
    // match then refuses both cut-off text and trailing bytes.
    const auto text_size = field_at<std::uint32_t>(payload, 68);
    if (text_size > remote_ui_text_limit)
        return Remote_ui_input_status::too_large;
    if (payload.size() != input_header_size + text_size)
        return Remote_ui_input_status::invalid;
    qvx_ui_input_message_t message;
    message.kind = field_at<std::uint32_t>(payload, 8);
    message.modifiers = field_at<std::uint32_t>(payload, 12);
    message.x = field_at<std::int32_t>(payload, 16);
    message.y = field_at<std::int32_t>(payload, 20);
    message.button = field_at<std::uint32_t>(payload, 24);
    message.buttons = field_at<std::uint32_t>(payload, 28);
    message.key = field_at<std::int32_t>(payload, 32);
    message.delta_x = field_at<float>(payload, 36);
    message.delta_y = field_at<float>(payload, 40);
    message.timestamp = field_at<std::uint64_t>(payload, 44);
    message.scan_code = field_at<std::uint32_t>(payload, 52);
    message.native_virtual_key = field_at<std::uint32_t>(payload, 56);
    message.native_modifiers = field_at<std::uint32_t>(payload, 60);
    message.repeat_count = field_at<std::uint16_t>(payload, 64);
    message.auto_repeat = auto_repeat == 1;
    message.text = std::string(payload.substr(input_header_size));
    // The checks so far cover only the framing; this one applies the field rules, such as the kind
    // range, finite scroll deltas and UTF-8 text. The caller's object stays as it was unless the
    // status is ok.
    const Remote_ui_input_status status = validate_remote_ui_input(message);
    if (status == Remote_ui_input_status::ok)
        out = std::move(message);
    return status;
}

bool decode_remote_ui_touch(std::string_view payload, Remote_ui_touch_event& out)
{
    if (payload.size() > touch_packet_limit || payload.size() < touch_header_size ||
        !starts_with_magic(payload, touch_magic) || field_at<std::uint16_t>(payload, 4) != touch_version ||
        field_at<std::uint16_t>(payload, 6) != 0)
        return false;
    const auto count = field_at<std::uint32_t>(payload, 32);
    // The count is capped before it is multiplied, and the exact size match guarantees that the
    // loop below reads whole points: three points need 36 + 96 = 132 bytes.
    if (count > remote_ui_touch_point_limit || payload.size() != touch_header_size + touch_point_size * count)
        return false;
    Remote_ui_touch_event event;
    event.kind = field_at<std::uint32_t>(payload, 8);
    event.gesture_id = field_at<std::uint64_t>(payload, 12);
    event.timestamp = field_at<std::uint64_t>(payload, 20);
    event.modifiers = field_at<std::uint32_t>(payload, 28);
    event.points.reserve(count);
    for (std::size_t offset = touch_header_size; offset < payload.size(); offset += touch_point_size) {
        remote_ui_touch_point_t point;
        point.id = field_at<std::int32_t>(payload, offset);
        point.state = field_at<std::uint32_t>(payload, offset + 4);
        point.x = field_at<double>(payload, offset + 8);
        point.y = field_at<double>(payload, offset + 16);
        point.pressure = field_at<double>(payload, offset + 24);
        event.points.push_back(point);
    }
    // Raw bytes can hold NaN, repeated ids or states that contradict the kind, so the assembled
    // event has to pass the encoder's rules as well.
    if (!valid_remote_ui_touch(event))
        return false;
    out = std::move(event);
    return true;
}

bool decode_remote_ui_file_drop(std::string_view payload, Remote_ui_file_drop_event& out)
{
    if (payload.size() > remote_ui_file_drop_packet_limit || payload.size() < file_drop_header_size ||
        !starts_with_magic(payload, file_drop_magic) ||
        field_at<std::uint16_t>(payload, 4) != file_drop_version || field_at<std::uint16_t>(payload, 6) != 0)
        return false;
    const auto count = field_at<std::uint32_t>(payload, 12);
    // Every entry takes at least five bytes, which bounds the list before it is reserved.
    if (count > remote_ui_file_drop_path_limit ||
        count > (payload.size() - file_drop_header_size) / (file_drop_entry_header_size + 1))
        return false;
    Remote_ui_file_drop_event event;
    event.kind = field_at<std::uint32_t>(payload, 8);
    event.paths.reserve(count);
    // Stays at or below the payload size throughout the loop, which keeps the subtractions from
    // wrapping.
    std::size_t offset = file_drop_header_size;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (payload.size() - offset < file_drop_entry_header_size)
            return false;
        const auto length = field_at<std::uint32_t>(payload, offset);
        offset += file_drop_entry_header_size;
        // The length is compared with what remains instead of being added to the offset, so even a
        // length of 0xFFFFFFFF cannot wrap past the test.
        if (length > payload.size() - offset)
            return false;
        event.paths.emplace_back(payload.substr(offset, length));
        offset += length;
    }
    // Bytes left after the last path make the packet invalid. The validator then refuses empty
    // paths, control characters, bad UTF-8 and a probe that carries paths.
    if (offset != payload.size() || !valid_remote_ui_file_drop(event))
        return false;
    out = std::move(event);
    return true;
}

}
