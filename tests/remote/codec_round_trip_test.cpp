/*
 * Encodes valid messages, decodes them and demands the same message and the same bytes back. A
 * fixed list covers the plain kinds, the touch and drop kinds and the size limits; a seeded
 * generator then adds 20000 random messages. Both go through expect_round_trip, which mixes fatal
 * and non-fatal checks, so callers have to look for both.
 */
#include "codec_cases.h"
#include "probe/random_ui_messages.h"

#include "tests/corvix/support/test_seed.h"

#include <gtest/gtest.h>

namespace qvx::codec_test {

namespace {

void expect_round_trip(const qvx_ui_input_message_t& message)
{
    const std::string payload = encode_payload(message);
    qvx_ui_input_message_t decoded;
    // Fatal, since comparing a message that was not decoded would just add noise. The hex is
    // limited to 80 bytes because payloads can exceed 64 KiB.
    ASSERT_EQ(decode_exact(payload, decoded), Remote_ui_input_status::ok) << to_hex(payload.substr(0, 80));
    EXPECT_EQ(decoded, message);
    // Bit for bit, which also keeps the sign of a zero delta.
    EXPECT_EQ(encode_payload(decoded), payload);
}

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
    // The first point stays pressed and the second is released; an update with nothing but a
    // released point would be refused.
    update.points[1].state = 8;
    Remote_ui_touch_event end = touch_begin_sample();
    end.kind = 3;
    end.points = {touch_point(7, 8)};
    Remote_ui_touch_event cancel = touch_begin_sample();
    cancel.kind = 4;
    // A cancel may carry no points, yet it keeps the sample's non-zero gesture id.
    cancel.points.clear();
    cases.push_back({"touch probe", touch_message({})});
    cases.push_back({"touch begin", touch_message(touch_begin_sample())});
    cases.push_back({"touch update", touch_message(update)});
    cases.push_back({"touch end", touch_message(end)});
    cases.push_back({"touch cancel", touch_message(cancel)});
    cases.push_back({"file drop probe", file_drop_message({})});
    cases.push_back({"file drop", file_drop_message(file_drop_of({"/tmp/x", "/home/caf\xc3\xa9/a b.txt"}))});
    // Fills the packet exactly: 16 + 13104 * (4 + 1) = 65536 bytes.
    cases.push_back(
        {"file drop of 13104 paths", file_drop_message(file_drop_of(std::vector<std::string>(13104, "z")))});
    for (const Named_message& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(expect_round_trip(c.message));
    }
}

// CORVIX_TEST_SEED repeats a run.
TEST(remote_codec_round_trip, random_valid_messages_decode_to_themselves)
{
    test::Random_ui_messages messages(corvix::test::announced_test_seed());
    for (int i = 0; i < 20000; ++i) {
        const qvx_ui_input_message_t message = messages.next();
        // Checked first, so that an invalid message from the generator is not mistaken for a codec
        // failure.
        ASSERT_EQ(validate_remote_ui_input_payload(message), Remote_ui_input_status::ok) << "message " << i;
        ASSERT_NO_FATAL_FAILURE(expect_round_trip(message));
        // The comparisons in expect_round_trip are non-fatal and pass through the line above, so
        // this is what stops the loop at the first bad message and reports its index.
        if (HasFailure())
            FAIL() << "message " << i;
    }
}

}
