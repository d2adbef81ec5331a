/*
 * Checks the colour conversions, the WCAG contrast and the search for a lightness that reaches a
 * wanted contrast. Hex text is parsed to RGB and passes through HSL where lightness is what moves;
 * results are compared as hex or by a contrast computed anew from them.
 */
#include "framework/color_arithmetic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

qvx::Color_rgb parsed(const std::string& hex)
{
    const std::optional<qvx::Color_data> data = qvx::hex_to_color_data(hex);
    // ASSERT_ needs a function returning void, so a failed parse is only recorded here and a
    // default colour lets the test go on.
    EXPECT_TRUE(data.has_value()) << hex;
    return data ? data->color : qvx::Color_rgb{};
}

float contrast(const std::string& a, const std::string& b)
{
    return qvx::wcag_contrast(parsed(a), parsed(b));
}

TEST(Color_arithmetic, grey_on_white_is_darkened_to_just_reach_the_target)
{
    const qvx::Color_rgb white{1.0f, 1.0f, 1.0f};
    const qvx::Color_hsl grey = qvx::rgb_to_hsl(parsed("#777777"));
    ASSERT_LT(qvx::wcag_contrast(parsed("#777777"), white), 4.5f);

    // The bracket runs from black, which passes on white, up to the grey itself, which just fails.
    const std::optional<float> lightness = qvx::solve_l_bracketed(white, grey, 4.5f, 0.0f, grey.lightness);
    ASSERT_TRUE(lightness.has_value());
    const auto contrast_at = [&](float l) {
        return qvx::wcag_contrast(qvx::hsl_to_rgb({grey.hue, grey.saturation, l}), white);
    };
    EXPECT_GE(contrast_at(*lightness), 4.5f);
    // One 4096th of the bracket lighter must already fail, which pins the result to the edge of
    // the passing range.
    EXPECT_LT(contrast_at(*lightness + grey.lightness / 4096.0f), 4.5f);

    // The bisection's lightness, written in eight-bit channels, rounds back to #777777: the written colour
    // must pass as well.
    const std::string adjusted = qvx::adjust_color_for_contrast("#777777", "#ffffff", 4.5f);
    EXPECT_EQ(adjusted, "#767676");
    EXPECT_GE(contrast(adjusted, "#ffffff"), 4.5f);
}

TEST(Color_arithmetic, adjustment_keeps_what_it_must)
{
    // This colour passes as it stands, so the text comes back untouched, capitals included.
    EXPECT_EQ(qvx::adjust_color_for_contrast("#ABCDEF", "#000000", 4.5f), "#ABCDEF");

    // With eight digits the alpha comes first: 80 is alpha and 800000 the colour, so only the last
    // six may change.
    const std::string red = qvx::adjust_color_for_contrast("#80800000", "#000000", 4.5f);
    ASSERT_EQ(red.size(), 9u);
    EXPECT_EQ(red.substr(0, 3), "#80");
    const qvx::Color_rgb before = parsed("#800000");
    const qvx::Color_rgb after = parsed("#" + red.substr(3));
    EXPECT_GT(qvx::rgb_to_hsl(after).lightness, qvx::rgb_to_hsl(before).lightness);
    EXPECT_GE(qvx::wcag_contrast(after, parsed("#000000")), 4.5f);

    // Each bad string is tried both as the colour and as the background.
    for (const char* invalid : {"#fff", "ffffff", "#gg0000", ""}) {
        EXPECT_EQ(qvx::adjust_color_for_contrast(invalid, "#ffffff", 4.5f), "") << invalid;
        EXPECT_EQ(qvx::adjust_color_for_contrast("#777777", invalid, 4.5f), "") << invalid;
    }
    EXPECT_TRUE(
        qvx::adjust_color_for_contrast_q(QStringLiteral("#gg0000"), QStringLiteral("#fff"), 3.0f).isEmpty());
}

TEST(Color_arithmetic, an_unreachable_target_takes_the_highest_contrast_in_range)
{
    // A dark background only lightens; no colour reaches 25, so the scan ends at white.
    EXPECT_EQ(qvx::adjust_color_for_contrast("#404040", "#000000", 25.0f), "#ffffff");
    EXPECT_EQ(qvx::adjust_color_for_contrast("#404040", "#ffffff", 25.0f), "#000000");
}

TEST(Color_arithmetic, hex_fields_read_like_the_original_parser)
{
    struct Case {
        const char* text;
        bool valid;
        const char* alpha;
        int red;
    };
    // A field reads up to its first non-hex digit: 1g gives 1, while g1 has no leading digit and
    // fails. Alpha is written back as two lower-case digits, so 1g becomes 01.
    const Case cases[] = {
        {"#1g0000", true, "", 1},        {"#0z0000", true, "", 0},        {"#g10000", false, "", 0},
        {"#Ab102030", true, "ab", 0x10}, {"#1g102030", true, "01", 0x10}, {"#12345", false, "", 0},
        {"x123456", false, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<qvx::Color_data> data = qvx::hex_to_color_data(c.text);
        ASSERT_EQ(data.has_value(), c.valid) << c.text;
        if (!data)
            continue;
        EXPECT_EQ(data->alpha_text, c.alpha) << c.text;
        EXPECT_EQ(int(data->color.red * 255.0f + 0.5f), c.red) << c.text;
    }
    // Channels are clamped, then rounded: 1.2 gives ff, -0.1 gives 00, and 0.5 * 255 = 127.5 gives
    // 80.
    EXPECT_EQ(qvx::color_data_to_hex({1.2f, -0.1f, 0.5f}, ""), "#ff0080");
    EXPECT_EQ(qvx::color_data_to_hex({0.0f, 0.0f, 0.0f}, "7f"), "#7f000000");
}

TEST(Color_arithmetic, hsl_round_trips_and_contrast_is_symmetric)
{
    for (const char* hex : {"#ff0000", "#00ff00", "#0000ff", "#9978ba", "#f684df", "#123456", "#808080"}) {
        const qvx::Color_rgb rgb = parsed(hex);
        EXPECT_EQ(qvx::color_data_to_hex(qvx::hsl_to_rgb(qvx::rgb_to_hsl(rgb)), ""), hex);
    }
    EXPECT_NEAR(contrast("#000000", "#ffffff"), 21.0f, 1e-4f);
    EXPECT_FLOAT_EQ(contrast("#123456", "#abcdef"), contrast("#abcdef", "#123456"));
    // Chroma is (1 - |2 * 0.25 - 1|) * 1 = 0.5.
    EXPECT_FLOAT_EQ(qvx::chroma_from_hsl({0.0f, 1.0f, 0.25f}), 0.5f);
}

}
