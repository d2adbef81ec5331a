/*
 * Pins the validation rules with tables of messages and expected verdicts, without decoding any
 * bytes. Most rows take a valid sample and change one thing, so the row's verdict belongs to that
 * change, and limits are tested on both sides. The tests go from plain messages and UTF-8 to touch
 * events and file drops, then to messages that wrap one of these, and last to the exceptions the
 * encoders throw for the same violations.
 */
#include "codec_cases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace qvx::codec_test {

namespace {

using Status = Remote_ui_input_status;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// Pointer cancel is checked more strictly than the other plain kinds: position, buttons, key,
// modifiers, deltas and text must be neutral, so this starts from defaults and not from a filled
// sample.
qvx_ui_input_message_t pointer_cancel(std::uint64_t timestamp)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::pointer_cancel);
    message.timestamp = timestamp;
    return message;
}

// Takes a std::string so that a row can pass an embedded NUL with an explicit length.
qvx_ui_input_message_t text_event(std::string text)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::text);
    message.text = std::move(text);
    return message;
}

struct Plain_case {
    const char* name;
    // A function and not a message, so each message, some with 64 KiB of text, is built when its
    // row runs.
    std::function<qvx_ui_input_message_t()> make;
    Status expected;
};

}

TEST(remote_codec_validation, plain_messages_follow_the_rules_in_their_order)
{
    // Returns a function that applies the change to a fresh sample when called. The change is
    // captured by copy because the parameter is gone by the time the row runs.
    const auto key_press = [](auto change) {
        return [change] {
            qvx_ui_input_message_t message = key_press_sample();
            change(message);
            return message;
        };
    };
    const auto cancel = [](auto change) {
        return [change] {
            qvx_ui_input_message_t message = pointer_cancel(42);
            change(message);
            return message;
        };
    };
    // The row with 65537 bytes of 0xff and kind 0 breaks the size, UTF-8 and kind rules at once
    // and must give too_large, so size is judged first. Modifiers 63 sets the six low bits and is
    // accepted; 64 is the first value beyond them. A NUL byte in the text is fine, but its
    // overlong form c0 80 is not. A delta of -0.0 compares equal to zero and so counts as neutral
    // in a pointer cancel.
    const Plain_case cases[] = {
        {"text of exactly 65536 bytes", key_press([](auto& m) { m.text.assign(65536, 'a'); }), Status::ok},
        {"text one byte over", key_press([](auto& m) { m.text.assign(65537, 'a'); }), Status::too_large},
        {"size decides before the kind", key_press([](auto& m) { m.text.assign(65537, '\xff'), m.kind = 0; }),
         Status::too_large},
        {"touch present", key_press([](auto& m) { m.touch = touch_begin_sample(); }), Status::invalid},
        {"file drop present", key_press([](auto& m) { m.file_drop = file_drop_of({"/a"}); }),
         Status::invalid},
        {"kind 0", key_press([](auto& m) { m.kind = 0; }), Status::invalid},
        {"kind 12", key_press([](auto& m) { m.kind = 12; }), Status::invalid},
        {"modifiers 63", key_press([](auto& m) { m.modifiers = 63; }), Status::ok},
        {"modifiers 64", key_press([](auto& m) { m.modifiers = 64; }), Status::invalid},
        {"key -1", key_press([](auto& m) { m.key = -1; }), Status::invalid},
        {"key at its maximum", key_press([](auto& m) { m.key = std::numeric_limits<std::int32_t>::max(); }),
         Status::ok},
        {"delta_x NaN", key_press([](auto& m) { m.delta_x = nan_f; }), Status::invalid},
        {"delta_y infinite", key_press([](auto& m) { m.delta_y = inf_f; }), Status::invalid},
        {"delta_x minus infinite", key_press([](auto& m) { m.delta_x = -inf_f; }), Status::invalid},
        {"largest finite delta", key_press([](auto& m) { m.delta_y = std::numeric_limits<float>::max(); }),
         Status::ok},
        {"overlong NUL", [] { return text_event("a\xc0\x80"); }, Status::invalid},
        {"surrogate", [] { return text_event("\xed\xa0\x80"); }, Status::invalid},
        {"sequence cut by the end", [] { return text_event("ok\xe6\x96"); }, Status::invalid},
        {"NUL byte", [] { return text_event(std::string("a\0b", 3)); }, Status::ok},
        {"empty text event", [] { return text_event(""); }, Status::ok},
        {"pointer cancel with a timestamp only", cancel([](auto&) {}), Status::ok},
        {"pointer cancel with x 1", cancel([](auto& m) { m.x = 1; }), Status::invalid},
        {"pointer cancel with y -1", cancel([](auto& m) { m.y = -1; }), Status::invalid},
        {"pointer cancel with a button", cancel([](auto& m) { m.button = 1; }), Status::invalid},
        {"pointer cancel with buttons held", cancel([](auto& m) { m.buttons = 4; }), Status::invalid},
        {"pointer cancel with a key", cancel([](auto& m) { m.key = 1; }), Status::invalid},
        {"pointer cancel with modifiers", cancel([](auto& m) { m.modifiers = 1; }), Status::invalid},
        {"pointer cancel with delta_y 0.5", cancel([](auto& m) { m.delta_y = 0.5f; }), Status::invalid},
        {"pointer cancel with a one-letter text", cancel([](auto& m) { m.text = "a"; }), Status::invalid},
        {"pointer cancel with delta_x -0.0", cancel([](auto& m) { m.delta_x = -0.0f; }), Status::ok},
        {"pointer cancel with key fields", cancel([](auto& m) { m.scan_code = 9, m.repeat_count = 0; }),
         Status::ok},
    };
    for (const Plain_case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvx_ui_input_message_t message = c.make();
        // This is the check for plain messages alone, so a touch or file drop that is present
        // makes the message invalid here even if it is well formed.
        EXPECT_EQ(validate_remote_ui_input(message), c.expected);
    }
}

TEST(remote_codec_validation, utf8_is_checked_as_rfc_3629_defines_it)
{
    // Most rows sit on an edge of the encoding. c2 80 is U+0080, the first two-byte character,
    // while c1 bf would be an overlong 0x7f. e0 a0 80 is U+0800 and e0 9f bf an overlong U+07FF.
    // ed 9f bf is U+D7FF and ed a0 80 the first surrogate. f4 8f bf bf is U+10FFFF, the last code
    // point, and f4 90 80 80 lies one past it. The remaining bad rows have a stray, missing or
    // wrong continuation byte or a byte that can never start a sequence.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {std::string(1, '\0'), true},
        {"\x7f", true},
        {"\xc2\x80", true},
        {"\xc1\xbf", false},
        {"\xdf\xbf", true},
        {"\xe0\xa0\x80", true},
        {"\xe0\x9f\xbf", false},
        {"\xed\x9f\xbf", true},
        {"\xed\xa0\x80", false},
        {"\xed\xbf\xbf", false},
        {"\xee\x80\x80", true},
        {"\xef\xbf\xbf", true},
        {"\xf0\x90\x80\x80", true},
        {"\xf0\x8f\xbf\xbf", false},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xf4\x90\x80\x80", false},
        {"\xf5\x80\x80\x80", false},
        {"\x80", false},
        {"\xc2\x41", false},
        {"\xe6\x96", false},
        {"\xf0\x9f\x98", false},
        {"\xe6\x96\xc3\xa9", false},
        {"\xfe", false},
        {"\xff", false},
    };
    for (const auto& c : cases) {
        // The bytes are often unprintable, so a failing row is named by its hex.
        SCOPED_TRACE(to_hex(c.bytes));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(remote_codec_validation, touch_events_follow_the_rules)
{
    // Replaces the kind and the points but keeps the sample's non-zero gesture id, timestamp and
    // modifiers, so a refusal comes from how kind and points fit together.
    const auto with = [](std::uint32_t kind, std::vector<remote_ui_touch_point_t> points) {
        Remote_ui_touch_event event = touch_begin_sample();
        event.kind = kind;
        event.points = std::move(points);
        return event;
    };
    // Rows that test a bad state also set kind to 2. A begin requires state 1 for its points, so
    // it would refuse them for that reason, whereas an update allows mixed states and leaves the
    // bad value itself as the cause.
    const auto begin_with = [](auto change) {
        Remote_ui_touch_event event = touch_begin_sample();
        change(event);
        return event;
    };
    std::vector<remote_ui_touch_point_t> twenty;
    // The first point is pressed and the others have state 2, a mix an update may carry. The
    // longer list adds one more point with a new id, so the count is what separates the accepted
    // row from the refused one.
    for (int id = 0; id < 20; ++id)
        twenty.push_back(touch_point(id, id == 0 ? 1 : 2));
    std::vector<remote_ui_touch_point_t> twenty_one = twenty;
    twenty_one.push_back(touch_point(20, 2));
    // A point's state must be a single one of 1, 2, 4 or 8: 0, 3 and 16 are refused. A begin needs
    // points, all in state 1 and with different ids; an end needs its points in state 8; a cancel
    // needs none. Kinds 1 to 4 require a non-zero gesture id, while the probe, kind 0, requires
    // everything to be zero and no points. Pressure runs from 0 to 1 inclusive, and -0.0 counts as
    // 0.
    const struct {
        const char* name;
        Remote_ui_touch_event event;
        bool valid;
    } cases[] = {
        {"begin with pressed ids 0 and 1", touch_begin_sample(), true},
        {"begin with ids 3 and 3", with(1, {touch_point(3, 1), touch_point(3, 1)}), false},
        {"begin with a point in state 2", with(1, {touch_point(0, 2)}), false},
        {"begin without points", with(1, {}), false},
        {"update whose only point is released", with(2, {touch_point(0, 8)}), false},
        {"update whose only point is pressed", with(2, {touch_point(0, 1)}), false},
        {"update with a pressed and a released point", with(2, {touch_point(0, 1), touch_point(1, 8)}), true},
        {"update with a pressed and a stationary point", with(2, {touch_point(0, 1), touch_point(1, 4)}),
         true},
        {"end with every point released", with(3, {touch_point(0, 8), touch_point(5, 8)}), true},
        {"end with a pressed point", with(3, {touch_point(0, 8), touch_point(5, 1)}), false},
        {"cancel without points", with(4, {}), true},
        {"cancel with a point", with(4, {touch_point(0, 8)}), false},
        {"kind 5", with(5, {}), false},
        {"begin with gesture id 0", begin_with([](auto& e) { e.gesture_id = 0; }), false},
        {"update with gesture id 0",
         begin_with([](auto& e) { e.kind = 2, e.gesture_id = 0, e.points[1].state = 2; }), false},
        {"end with gesture id 0",
         [&] {
             // Built in a lambda that is called on the spot, because a released point needs the
             // end kind and the begin helper would leave two pressed ones.
             auto e = with(3, {touch_point(0, 8)});
             e.gesture_id = 0;
             return e;
         }(),
         false},
        {"cancel with gesture id 0",
         [&] {
             auto e = with(4, {});
             e.gesture_id = 0;
             return e;
         }(),
         false},
        {"20 points", with(2, twenty), true},
        {"21 points", with(2, twenty_one), false},
        {"modifiers 63", begin_with([](auto& e) { e.modifiers = 63; }), true},
        {"modifiers 64", begin_with([](auto& e) { e.modifiers = 64; }), false},
        {"pressure 1.0", begin_with([](auto& e) { e.points[0].pressure = 1.0; }), true},
        {"pressure 1.0000001", begin_with([](auto& e) { e.points[0].pressure = 1.0000001; }), false},
        {"pressure -0.0001", begin_with([](auto& e) { e.points[1].pressure = -0.0001; }), false},
        {"pressure -0.0", begin_with([](auto& e) { e.points[1].pressure = -0.0; }), true},
        {"pressure NaN", begin_with([](auto& e) { e.points[0].pressure = std::nan(""); }), false},
        {"x infinite", begin_with([](auto& e) { e.points[0].x = HUGE_VAL; }), false},
        {"y NaN", begin_with([](auto& e) { e.points[1].y = std::nan(""); }), false},
        {"id -1", begin_with([](auto& e) { e.points[0].id = -1; }), false},
        {"state 0", begin_with([](auto& e) { e.kind = 2, e.points[0].state = 0; }), false},
        {"state 3", begin_with([](auto& e) { e.kind = 2, e.points[0].state = 3; }), false},
        {"state 16", begin_with([](auto& e) { e.kind = 2, e.points[0].state = 16; }), false},
        {"probe, all zero", Remote_ui_touch_event{}, true},
        {"probe with modifiers 1", Remote_ui_touch_event{0, 0, 0, 1, {}}, false},
        {"probe with gesture id 1", Remote_ui_touch_event{0, 1, 0, 0, {}}, false},
        {"probe with a timestamp", Remote_ui_touch_event{0, 0, 1, 0, {}}, false},
        {"probe with a point", Remote_ui_touch_event{0, 0, 0, 0, {touch_point(0, 1)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_remote_ui_touch(c.event), c.valid);
    }
}

TEST(remote_codec_validation, file_drops_follow_the_rules_and_the_packet_budget)
{
    // A one-character path costs 5 bytes with its length, so 16 + 13104 * 5 = 65536 fills the
    // packet. One more path makes 65541 bytes.
    const std::vector<std::string> most_paths(13104, "a");
    std::vector<std::string> one_path_too_many = most_paths;
    one_path_too_many.push_back("a");
    std::vector<std::string> one_byte_over = most_paths;
    // Lengthens one path by a character while the count stays at 13104, which gives 65537 bytes.
    // This shows that the limit is on bytes and not just on the number of paths.
    one_byte_over[5] = "ab";
    // 16 + 4 + 65516 = 65536; two paths: 16 + 4 + 100 + 4 + 65412.
    const std::string longest(65516, 'p');
    // Control characters are refused in paths, with 0x1f and 0x7f as the edges tested, although
    // message text may hold a NUL. A drop needs at least one path and none may be empty, while the
    // probe, kind 0, must have no paths.
    const struct {
        const char* name;
        Remote_ui_file_drop_event event;
        bool valid;
    } cases[] = {
        {"one six-byte path", file_drop_of({"/tmp/x"}), true},
        {"probe", Remote_ui_file_drop_event{}, true},
        {"probe with a path", Remote_ui_file_drop_event{0, {"/tmp/x"}}, false},
        {"kind 2", Remote_ui_file_drop_event{2, {"/tmp/x"}}, false},
        {"drop without paths", file_drop_of({}), false},
        {"empty path", file_drop_of({"/a", ""}), false},
        {"path with a tab", file_drop_of({"/a\tb"}), false},
        {"path with 0x1f", file_drop_of({"/a\x1f"}), false},
        {"path with 0x7f", file_drop_of({"/a\x7f"}), false},
        {"path with a NUL", file_drop_of({std::string("/a\0", 3)}), false},
        {"path with an overlong form", file_drop_of({"/\xc0\xaf"}), false},
        {"path with non-ASCII text", file_drop_of({"/tmp/caf\xc3\xa9 \xf0\x9f\x98\x80"}), true},
        {"13104 paths", file_drop_of(most_paths), true},
        {"13105 paths", file_drop_of(one_path_too_many), false},
        {"13104 paths with one byte more", file_drop_of(one_byte_over), false},
        {"a packet of exactly 65536 bytes", file_drop_of({longest}), true},
        {"one byte more", file_drop_of({longest + "p"}), false},
        {"two paths filling the packet", file_drop_of({std::string(100, 'a'), std::string(65412, 'b')}),
         true},
        {"two paths one byte over", file_drop_of({std::string(101, 'a'), std::string(65412, 'b')}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_remote_ui_file_drop(c.event), c.valid);
    }
}

TEST(remote_codec_validation, a_touch_or_drop_message_must_be_otherwise_neutral)
{
    // Unlike the helpers in the plain test, this one applies the change at once and returns the
    // finished message.
    const auto touch_with = [](auto change) {
        qvx_ui_input_message_t message = touch_message(touch_begin_sample());
        change(message);
        return message;
    };
    // Each plain field is disturbed in turn next to a valid touch event. Neutral means the default
    // and not zero: repeat_count 0 is refused while an untouched message passes. -0.0 is accepted
    // as a zero delta. Text of 65537 bytes is invalid beside a touch event but too_large in a
    // plain message, so the presence of touch is considered before the text budget.
    const struct {
        const char* name;
        qvx_ui_input_message_t message;
        Status expected;
    } cases[] = {
        {"touch", touch_message(touch_begin_sample()), Status::ok},
        {"touch probe", touch_message({}), Status::ok},
        {"file drop", file_drop_message(file_drop_of({"/tmp/x"})), Status::ok},
        {"file drop probe", file_drop_message({}), Status::ok},
        {"both", touch_with([](auto& m) { m.file_drop = file_drop_of({"/tmp/x"}); }), Status::invalid},
        {"invalid touch", touch_with([](auto& m) { m.touch->gesture_id = 0; }), Status::invalid},
        {"invalid drop", file_drop_message(file_drop_of({""})), Status::invalid},
        {"kind", touch_with([](auto& m) { m.kind = 1; }), Status::invalid},
        {"modifiers", touch_with([](auto& m) { m.modifiers = 1; }), Status::invalid},
        {"x", touch_with([](auto& m) { m.x = 1; }), Status::invalid},
        {"y", touch_with([](auto& m) { m.y = -1; }), Status::invalid},
        {"button", touch_with([](auto& m) { m.button = 1; }), Status::invalid},
        {"buttons", touch_with([](auto& m) { m.buttons = 1; }), Status::invalid},
        {"key", touch_with([](auto& m) { m.key = 1; }), Status::invalid},
        {"timestamp", touch_with([](auto& m) { m.timestamp = 1; }), Status::invalid},
        {"scan_code", touch_with([](auto& m) { m.scan_code = 1; }), Status::invalid},
        {"native_virtual_key", touch_with([](auto& m) { m.native_virtual_key = 1; }), Status::invalid},
        {"native_modifiers", touch_with([](auto& m) { m.native_modifiers = 1; }), Status::invalid},
        {"delta_x", touch_with([](auto& m) { m.delta_x = 0.5f; }), Status::invalid},
        {"delta_y NaN", touch_with([](auto& m) { m.delta_y = nan_f; }), Status::invalid},
        {"delta_y -0.0", touch_with([](auto& m) { m.delta_y = -0.0f; }), Status::ok},
        {"text", touch_with([](auto& m) { m.text = "a"; }), Status::invalid},
        {"long text", touch_with([](auto& m) { m.text.assign(65537, 'a'); }), Status::invalid},
        {"repeat_count 0", touch_with([](auto& m) { m.repeat_count = 0; }), Status::invalid},
        {"auto_repeat", touch_with([](auto& m) { m.auto_repeat = true; }), Status::invalid},
        {"plain", key_press_sample(), Status::ok},
        {"plain, too large",
         [] {
             auto m = key_press_sample();
             m.text.assign(65537, 'a');
             return m;
         }(),
         Status::too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through the entry that accepts plain messages as well as wrapped ones, which is why
        // the plain key press sample also appears in the table.
        EXPECT_EQ(validate_remote_ui_input_payload(c.message), c.expected);
    }
}

TEST(remote_codec_validation, encoders_refuse_with_their_error_kind_and_text)
{
    qvx_ui_input_message_t too_long = key_press_sample();
    too_long.text.assign(65537, 'a');
    qvx_ui_input_message_t bad_key = key_press_sample();
    bad_key.key = -1;
    Remote_ui_touch_event bad_touch = touch_begin_sample();
    // The sample already holds ids 0 and 1, so this third point repeats an id and makes the event
    // invalid.
    bad_touch.points.push_back(touch_point(0, 1));

    // Compares just the text, since it catches std::exception. The exact type is checked by a
    // separate EXPECT_THROW, so some encoders are run twice with the same input.
    const auto expect_error = [](auto encode, const char* text) {
        try {
            encode();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), text);
        }
    };
    // too_large becomes std::length_error and invalid becomes std::invalid_argument. Neither
    // derives from the other, so a caller can tell the two refusals apart by type.
    EXPECT_THROW(encode_remote_ui_input(too_long), std::length_error);
    expect_error([&] { encode_remote_ui_input(too_long); }, "Remote UI input exceeds the 64 KiB text budget");
    EXPECT_THROW(encode_remote_ui_input(bad_key), std::invalid_argument);
    expect_error([&] { encode_remote_ui_input(bad_key); }, "Invalid remote UI input");
    // The event itself is valid, but the plain encoder does not take wrapped events; those have
    // their own encoder.
    EXPECT_THROW(encode_remote_ui_input(touch_message(touch_begin_sample())), std::invalid_argument);
    EXPECT_THROW(encode_remote_ui_touch(bad_touch), std::invalid_argument);
    expect_error([&] { encode_remote_ui_touch(bad_touch); }, "Invalid remote touchscreen packet");
    EXPECT_THROW(encode_remote_ui_file_drop(file_drop_of({})), std::invalid_argument);
    expect_error([&] { encode_remote_ui_file_drop(file_drop_of({"a\x7f"})); }, "Invalid remote file drop");
}

}
