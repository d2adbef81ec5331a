/*
 * Holds the remote UI codec to fixed bytes, so that a change of field order, width or byte order
 * shows up as a failure. Sample messages are encoded and compared as hex, the largest payloads are
 * measured against their exact sizes, and the state message is checked as the plain memory copy of
 * its struct. The expected bytes are little-endian.
 */
#include "codec_cases.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx::codec_test {

namespace {

// The expected bytes as hex, the fields set apart by spaces.
std::string hex_of_fields(std::string_view fields)
{
    std::string hex;
    for (const char c : fields) {
        if (c != ' ')
            hex += c;
    }
    return hex;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t offset)
{
    // Copied out because the offset need not be aligned for a uint32. The caller makes sure that
    // four bytes exist there.
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

}

TEST(remote_codec_bytes, goldens_have_the_exact_layout)
{
    qvx_ui_input_message_t scroll;
    scroll.kind = 4;
    scroll.modifiers = remote_modifier::shift | remote_modifier::meta;
    // Negative and multi-byte values reveal sign and byte order: -17 becomes efffffff, and
    // 2'000'000, which is 0x1e8480, becomes 80841e00.
    scroll.x = -17;
    scroll.y = 2'000'000;
    scroll.delta_x = -1.5f;
    scroll.delta_y = 0.25f;
    scroll.timestamp = 0x0123'4567'89ab'cdefULL;

    const struct {
        const char* name;
        qvx_ui_input_message_t message;
        std::string hex;
    } cases[] = {
        {"drop of /tmp/x", file_drop_message(file_drop_of({"/tmp/x"})),
         "51554946 01000000 01000000 01000000 06000000 2f746d702f78"},
        {"drop probe", file_drop_message({}), "51554946 01000000 00000000 00000000"},
        {"touch probe", touch_message({}),
         "51495554 01000000 00000000 0000000000000000 0000000000000000 00000000 00000000"},
        {"touch begin with two points", touch_message(touch_begin_sample()),
         "51495554 01000000 01000000 0100000000000080 d204000000000000 04000000 02000000 00000000 01000000 "
         "0000000000802440 00000000000012c0 000000000000e03f 01000000 01000000 0000000000802640 "
         "00000000000012c0 000000000000e03f"},
        {"key press", key_press_sample(),
         "51554945 02000000 05000000 12000000 00000000 00000000 00000000 00000000 41000000 00000000 00000000 "
         "feffffffffffffff 26000000 61000000 14000080 ffff 01 00 02000000 c3a9"},
        {"scroll", scroll,
         "51554945 02000000 04000000 21000000 efffffff 80841e00 00000000 00000000 00000000 0000c0bf 0000803e "
         "efcdab8967452301 00000000 00000000 00000000 0100 00 00 00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_hex(encode_payload(c.message)), hex_of_fields(c.hex));
    }
}

TEST(remote_codec_bytes, the_largest_payloads_sit_exactly_at_their_limits)
{
    qvx_ui_input_message_t key_press = key_press_sample();
    key_press.text.assign(65536, 'k');
    const std::string record = encode_remote_ui_input(key_press);
    // 72 bytes of fixed fields and 65536 of text; the text's length is the last fixed field, at
    // offset 68.
    ASSERT_EQ(record.size(), 65608u);
    EXPECT_EQ(u32_at(record, 68), 65536u);
    EXPECT_EQ(record.substr(72), key_press.text);

    Remote_ui_touch_event touch = touch_begin_sample();
    touch.points.clear();
    for (int id = 0; id < 20; ++id)
        touch.points.push_back(touch_point(id, 1));
    // A header of 36 bytes and 32 for each point: 36 + 20 * 32 = 676.
    EXPECT_EQ(encode_remote_ui_touch(touch).size(), 676u);

    const std::string most_paths =
        encode_remote_ui_file_drop(file_drop_of(std::vector<std::string>(13104, "a")));
    // The header takes 16 bytes and each path 4 for its length plus its text: 16 + 13104 * 5 =
    // 65536. The single long path below meets the same total with 16 + 4 + 65516.
    ASSERT_EQ(most_paths.size(), 65536u);
    EXPECT_EQ(u32_at(most_paths, 12), 13104u);
    EXPECT_EQ(encode_remote_ui_file_drop(file_drop_of({std::string(65516, 'p')})).size(), 65536u);
}

TEST(remote_codec_bytes, a_state_message_is_its_twenty_bytes)
{
    qvx_ui_state_message_t state;
    state.kind = static_cast<std::uint32_t>(Remote_ui_state_kind::render_scale);
    state.width = 800;
    state.height = -1;
    state.value = 1.5f;
    state.flag = 1;
    std::string bytes(sizeof state, '\0');
    // Copies the whole object, so the three bytes behind the flag count too and have to be zero.
    std::memcpy(bytes.data(), &state, sizeof state);
    EXPECT_EQ(to_hex(bytes), hex_of_fields("06000000 20030000 ffffffff 0000c03f 01 000000"));
}

}
