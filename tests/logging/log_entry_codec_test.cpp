/*
 * Checks how log text is turned into displayable UTF-8 and cut to size, and which tag a log level
 * gets. Text is fed to a codec in one or more append calls, after which output and truncated are
 * read; the limits count over the codec's whole life, so a test starts with a new one. The table
 * covers the character mapping, and the single tests cover the byte and line limits.
 */
#include "logging/log_entry_codec.h"
#include "logging/log_level_tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A row of the mapping table. The input is a std::string and not a C string so that it can hold a
// null character.
struct Codec_case {
    const char* name;
    std::string input;
    std::string expected;
};

class Log_entry_codec_sanitising : public ::testing::TestWithParam<Codec_case> {};

TEST_P(Log_entry_codec_sanitising, maps_input_to_safe_utf8)
{
    Log_entry_codec codec;
    codec.append(GetParam().input);
    EXPECT_EQ(codec.output(), GetParam().expected);
    EXPECT_FALSE(codec.truncated());
}

// Control and text-direction characters become visible escapes, so a tab turns into "<U+0009>". An
// invalid sequence costs one byte at a time: in C3 28 the second byte cannot continue the first,
// so C3 becomes the replacement character and 28 stays "(". A cut-off E2 82 therefore gives two
// replacements. The row names become test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Log_entry_codec_sanitising,
    ::testing::Values(Codec_case{"plain_ascii", "Settings file missing.", "Settings file missing."},
                      Codec_case{"crlf_becomes_lf", "a\r\nb", "a\nb"},
                      Codec_case{"lone_cr_escaped", "a\rb", "a<U+000D>b"},
                      Codec_case{"cr_at_piece_end_escaped", "a\r", "a<U+000D>"},
                      Codec_case{"tab_escaped", "a\tb", "a<U+0009>b"},
                      Codec_case{"nul_escaped", std::string("a\0b", 3), "a<U+0000>b"},
                      Codec_case{"del_escaped", "\x7f", "<U+007F>"},
                      Codec_case{"bad_sequence_consumes_one_byte", "\xC3\x28", "\xEF\xBF\xBD("},
                      Codec_case{"stray_continuation", "\x80z", "\xEF\xBF\xBDz"},
                      Codec_case{"cut_short_at_end", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Codec_case{"overlong_slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Codec_case{"right_to_left_override", "\xE2\x80\xAE", "<U+202E>"},
                      Codec_case{"isolate", "\xE2\x81\xA6", "<U+2066>"},
                      Codec_case{"arabic_letter_mark", "\xD8\x9C", "<U+061C>"},
                      Codec_case{"c1_next_line", "\xC2\x85", "<U+0085>"},
                      Codec_case{"left_to_right_mark", "\xE2\x80\x8E", "<U+200E>"},
                      Codec_case{"encoded_surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Codec_case{"above_unicode_range", "\xF4\x90\x80\x80",
                                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Codec_case{"valid_multibyte_kept", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC",
                                 "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC"},
                      Codec_case{"replacement_character_kept", "\xEF\xBF\xBD", "\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<Codec_case>& info) { return std::string(info.param.name); });

TEST(Log_entry_codec, long_printable_line_is_cut_at_the_byte_limit)
{
    Log_entry_codec codec;
    codec.append("2025-Mar-07 09:05:01: ERROR:    ");
    codec.append(std::string(70000, 'x'));
    // One-byte characters can fill the limit exactly. The 32-byte prefix from the first append
    // counts towards it too.
    EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes);
    EXPECT_TRUE(codec.truncated());
}

TEST(Log_entry_codec, line_of_exactly_the_limit_is_not_truncated)
{
    Log_entry_codec codec;
    // The boundary case: the flag means that something was lost, not that the output is full.
    codec.append(std::string(Log_entry_codec::max_bytes, 'x'));
    EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes);
    EXPECT_FALSE(codec.truncated());
}

TEST(Log_entry_codec, keeps_at_most_256_lines)
{
    std::string message;
    for (int line = 0; line < 300; ++line)
        message += "line\n";
    Log_entry_codec codec;
    codec.append(message);
    EXPECT_TRUE(codec.truncated());
    // The 256th line is kept without its line break, which leaves 255 breaks and 256 * 5 - 1 =
    // 1279 bytes.
    EXPECT_EQ(std::count(codec.output().begin(), codec.output().end(), '\n'), 255);
    EXPECT_EQ(codec.output().size(), 256 * 5 - 1);
}

TEST(Log_entry_codec, never_cuts_a_character_or_an_escape)
{
    {
        Log_entry_codec codec;
        // Two bytes are left but the euro sign needs three, so it is dropped whole and the output
        // stays two bytes short of the limit.
        codec.append(std::string(Log_entry_codec::max_bytes - 2, 'x'));
        codec.append("\xE2\x82\xAC");
        EXPECT_TRUE(codec.truncated());
        EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes - 2);
    }
    {
        Log_entry_codec codec;
        // The tab would become the 8-byte "<U+0009>" with only 7 bytes left, so the whole escape
        // is left out.
        codec.append(std::string(Log_entry_codec::max_bytes - 7, 'x'));
        codec.append("\t");
        EXPECT_TRUE(codec.truncated());
        EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes - 7);
    }
}

TEST(Log_entry_codec, limits_apply_across_appended_pieces)
{
    Log_entry_codec codec;
    // Ten pieces add up to 100000 bytes, though no single piece reaches the limit by itself.
    for (int piece = 0; piece < 10; ++piece)
        codec.append(std::string(10000, 'y'));
    EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes);
    EXPECT_TRUE(codec.truncated());
    // Once the output is full, a further append changes nothing.
    codec.append("more");
    EXPECT_EQ(codec.output().size(), Log_entry_codec::max_bytes);
}

// The equal width keeps messages aligned in the log. A value gets a tag only if it is exactly one
// known level: 0 has no bit set, 3 has two, and 64 is a single bit without a tag, so all three
// give an empty one.
TEST(Log_level_tag, single_known_bits_have_twelve_character_tags)
{
    const std::pair<Log_entry::Level, std::string_view> expected[] = {
        {Log_entry::error, ": ERROR:    "},      {Log_entry::warning, ": WARNING:  "},
        {Log_entry::info, ": INFO:     "},       {Log_entry::external, ": EXTERNAL: "},
        {Log_entry::debug_info, ": DBG_INFO: "}, {Log_entry::debug_warning, ": DBG_WARN: "},
    };
    for (const auto& [level, tag] : expected) {
        EXPECT_EQ(log_level_tag(level), tag);
        EXPECT_EQ(tag.size(), 12u);
    }
    EXPECT_TRUE(log_level_tag(static_cast<Log_entry::Level>(0)).empty());
    EXPECT_TRUE(log_level_tag(static_cast<Log_entry::Level>(3)).empty());
    EXPECT_TRUE(log_level_tag(static_cast<Log_entry::Level>(64)).empty());
}

}
