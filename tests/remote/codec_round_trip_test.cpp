#include "codec_cases.h"

#include "tests/corvix/support/test_seed.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace qvx::codec_test {

namespace {

void expect_round_trip(const qvx_ui_input_message_t& message)
{
    const std::string payload = encode_payload(message);
    qvx_ui_input_message_t decoded;
    ASSERT_EQ(decode_exact(payload, decoded), Remote_ui_input_status::ok) << to_hex(payload.substr(0, 80));
    EXPECT_EQ(decoded, message);
    // Bit for bit, which also keeps the sign of a zero delta.
    EXPECT_EQ(encode_payload(decoded), payload);
}

class Random_messages {
public:
    explicit Random_messages(unsigned seed) : m_random(seed) {}

    qvx_ui_input_message_t next()
    {
        switch (below(8)) {
        case 0:
            return touch_message(touch());
        case 1:
            return file_drop_message(file_drop());
        default:
            return plain();
        }
    }

private:
    std::uint64_t bits() { return m_random(); }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(bits() % bound); }

    // Any finite float, subnormals and both zeros included.
    float finite_float()
    {
        for (;;) {
            const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits()));
            if (std::isfinite(value))
                return value;
        }
    }

    double coordinate()
    {
        for (;;) {
            const double value = std::bit_cast<double>(bits());
            if (std::isfinite(value))
                return value;
        }
    }

    // Code points of every UTF-8 length, surrogates left out; NUL included.
    std::string utf8(std::size_t most_code_points)
    {
        std::string text;
        const std::size_t count = below(static_cast<std::uint32_t>(most_code_points + 1));
        for (std::size_t i = 0; i < count; ++i) {
            static constexpr std::uint32_t ranges[][2] = {
                {0, 0x7f}, {0x80, 0x7ff}, {0x800, 0xd7ff}, {0xe000, 0xffff}, {0x10000, 0x10ffff}};
            const auto& range = ranges[below(5)];
            const std::uint32_t code = range[0] + below(range[1] - range[0] + 1);
            if (code < 0x80) {
                text += static_cast<char>(code);
            } else if (code < 0x800) {
                text += static_cast<char>(0xc0 | (code >> 6));
                text += static_cast<char>(0x80 | (code & 0x3f));
            } else if (code < 0x10000) {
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

    qvx_ui_input_message_t plain()
    {
        qvx_ui_input_message_t message;
        message.kind = 1 + below(11);
        const auto kind = static_cast<Remote_ui_input_kind>(message.kind);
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
        if (kind != Remote_ui_input_kind::move)
            message.button = 1u << below(3);
        return message;
    }

    Remote_ui_touch_event touch()
    {
        Remote_ui_touch_event event;
        event.kind = 1 + below(4);
        event.gesture_id = bits() | 1;
        event.timestamp = bits();
        event.modifiers = below(64);
        if (event.kind == 4)
            return event;
        const std::uint32_t count = 1 + below(20);
        for (std::uint32_t i = 0; i < count; ++i) {
            remote_ui_touch_point_t point;
            point.id = static_cast<std::int32_t>(i * 1000 + below(1000));
            point.state = event.kind == 1 ? 1 : event.kind == 3 ? 8 : 1u << below(4);
            point.x = coordinate();
            point.y = coordinate();
            point.pressure = static_cast<double>(bits() >> 11) / static_cast<double>(1ULL << 53);
            event.points.push_back(point);
        }
        // An update may not be all pressed or all released: one stationary point settles it.
        if (event.kind == 2)
            event.points[below(count)].state = 4;
        return event;
    }

    Remote_ui_file_drop_event file_drop()
    {
        Remote_ui_file_drop_event event;
        event.kind = 1;
        const std::uint32_t count = 1 + below(8);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string path = "/";
            for (const char c : utf8(30))
                path += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
            event.paths.push_back(path);
        }
        return event;
    }

    std::mt19937_64 m_random;
};

}

TEST(remote_codec_round_trip, every_kind_decodes_to_the_message_it_was_encoded_from)
{
    std::vector<Named_message> cases = plain_samples();
    qvx_ui_input_message_t long_text = key_press_sample();
    long_text.text.assign(65536, 'k');
    cases.push_back({"key press with 65536 text bytes", long_text});
    qvx_ui_input_message_t negative_zero;
    negative_zero.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::pointer_cancel);
    negative_zero.delta_x = -0.0f;
    negative_zero.delta_y = -0.0f;
    cases.push_back({"pointer cancel with -0.0 deltas", negative_zero});
    Remote_ui_touch_event update = touch_begin_sample();
    update.kind = 2;
    update.points[1].state = 8;
    Remote_ui_touch_event end = touch_begin_sample();
    end.kind = 3;
    end.points = {touch_point(7, 8)};
    Remote_ui_touch_event cancel = touch_begin_sample();
    cancel.kind = 4;
    cancel.points.clear();
    cases.push_back({"touch probe", touch_message({})});
    cases.push_back({"touch begin", touch_message(touch_begin_sample())});
    cases.push_back({"touch update", touch_message(update)});
    cases.push_back({"touch end", touch_message(end)});
    cases.push_back({"touch cancel", touch_message(cancel)});
    cases.push_back({"file drop probe", file_drop_message({})});
    cases.push_back({"file drop", file_drop_message(file_drop_of({"/tmp/x", "/home/caf\xc3\xa9/a b.txt"}))});
    cases.push_back(
        {"file drop of 13104 paths", file_drop_message(file_drop_of(std::vector<std::string>(13104, "z")))});
    for (const Named_message& c : cases) {
        SCOPED_TRACE(c.name);
        expect_round_trip(c.message);
    }
}

// CORVIX_TEST_SEED repeats a run.
TEST(remote_codec_round_trip, random_valid_messages_decode_to_themselves)
{
    Random_messages messages(corvix::test::announced_test_seed());
    for (int i = 0; i < 20000; ++i) {
        const qvx_ui_input_message_t message = messages.next();
        ASSERT_EQ(validate_remote_ui_input_payload(message), Remote_ui_input_status::ok) << "message " << i;
        expect_round_trip(message);
        if (HasFailure())
            FAIL() << "message " << i;
    }
}

}
