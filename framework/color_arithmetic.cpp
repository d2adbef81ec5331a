#include "framework/color_arithmetic.h"

#include <algorithm>
#include <cmath>

namespace qvx {
namespace {

constexpr float one_third = 1.0f / 3.0f;
constexpr float one_sixth = 1.0f / 6.0f;
constexpr float two_thirds = 2.0f / 3.0f;
constexpr float chroma_share_kept = 0.3f;
constexpr float chroma_tolerance = 0.0001f;
constexpr int scan_steps = 256;
constexpr float scan_margin = 0.001f;

float hue_channel(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < one_sixth)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < two_thirds)
        return p + (q - p) * (two_thirds - t) * 6.0f;
    return p;
}

Color_rgb with_lightness(const Color_hsl& colour, float lightness)
{
    return hsl_to_rgb({colour.hue, colour.saturation, lightness});
}

float contrast_at(const Color_rgb& reference, const Color_hsl& colour, float lightness)
{
    return wcag_contrast(with_lightness(colour, lightness), reference);
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first character must be a digit; the second counts only when it is one too.
std::optional<int> read_field(const std::string& text, std::size_t at)
{
    const int high = hex_digit(text[at]);
    if (high < 0)
        return std::nullopt;
    const int low = hex_digit(text[at + 1]);
    return low < 0 ? high : high * 16 + low;
}

std::string two_hex_digits(int value)
{
    static const char digits[] = "0123456789abcdef";
    return {digits[(value >> 4) & 0xf], digits[value & 0xf]};
}

struct Chroma_floor {
    float saturation;
    float floor;
    bool accepts(float lightness) const
    {
        return saturation * (1.0f - std::fabs(2.0f * lightness - 1.0f)) >= floor - chroma_tolerance;
    }
};

float best_reachable_lightness(const Color_rgb& background, const Color_hsl& colour,
                               const Chroma_floor& chroma, float lo, float hi, float own_contrast)
{
    const float l0 = colour.lightness;
    float best = l0;
    float best_contrast = own_contrast;
    for (int i = 0; i < scan_steps; ++i) {
        const float x = lo + (hi - lo) * float(i) / float(scan_steps - 1);
        if (!chroma.accepts(x))
            continue;
        const float c = contrast_at(background, colour, x);
        if (c > best_contrast + scan_margin ||
            (std::fabs(c - best_contrast) <= scan_margin && std::fabs(x - l0) < std::fabs(best - l0))) {
            best = x;
            best_contrast = c;
        }
    }
    return best;
}

// Eight-bit channels can round a lightness that just reaches the target back below it (#777777 on white
// would come back unchanged); step on towards the passing side until the written colour passes too.
float lightness_passing_when_written(const Color_rgb& background, const Color_hsl& colour, float lightness,
                                     float target)
{
    const auto written_contrast = [&](float x) {
        const Color_rgb rgb = with_lightness(colour, x);
        const std::optional<Color_data> written = hex_to_color_data(color_data_to_hex(rgb, std::string()));
        return written ? wcag_contrast(written->color, background) : 0.0f;
    };
    if (written_contrast(lightness) >= target)
        return lightness;
    const float direction = lightness < colour.lightness ? -1.0f : 1.0f;
    constexpr float half_step = 0.5f / 255.0f;
    for (int i = 1; i <= 8; ++i) {
        const float x = std::clamp(lightness + direction * half_step * float(i), 0.0f, 1.0f);
        if (written_contrast(x) >= target)
            return x;
    }
    return lightness;
}

}

float srgb_to_linear(float c)
{
    return c <= 0.04045f ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
}

float relative_luminance(const Color_rgb& rgb)
{
    const float r = srgb_to_linear(rgb.red);
    const float g = srgb_to_linear(rgb.green);
    const float b = srgb_to_linear(rgb.blue);
    return std::fmaf(0.0722f, b, std::fmaf(0.2126f, r, 0.7152f * g));
}

float wcag_contrast(const Color_rgb& a, const Color_rgb& b)
{
    const float la = relative_luminance(a);
    const float lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Color_hsl rgb_to_hsl(const Color_rgb& rgb)
{
    const float r = rgb.red;
    const float g = rgb.green;
    const float b = rgb.blue;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float d = max - min;
    Color_hsl hsl;
    hsl.lightness = (max + min) * 0.5f;
    if (d <= 0.000001f)
        return hsl;
    hsl.saturation = hsl.lightness > 0.5f ? d / (2.0f - max - min) : d / (max + min);
    float hue = 0.0f;
    if (max == r)
        hue = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (max == g)
        hue = (b - r) / d + 2.0f;
    else
        hue = (r - g) / d + 4.0f;
    hsl.hue = hue / 6.0f;
    return hsl;
}

Color_rgb hsl_to_rgb(const Color_hsl& hsl)
{
    const float l = hsl.lightness;
    const float s = hsl.saturation;
    if (s == 0.0f)
        return {l, l, l};
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    return {hue_channel(p, q, hsl.hue + one_third), hue_channel(p, q, hsl.hue),
            hue_channel(p, q, hsl.hue - one_third)};
}

float chroma_from_hsl(const Color_hsl& hsl)
{
    return hsl.saturation * (1.0f - std::fabs(2.0f * hsl.lightness - 1.0f));
}

std::optional<float> solve_l_bracketed(const Color_rgb& reference, const Color_hsl& colour, float target,
                                       float lo, float hi)
{
    const float at_lo = contrast_at(reference, colour, lo);
    const float at_hi = contrast_at(reference, colour, hi);
    if (at_lo >= target && at_hi >= target)
        return std::fabs(lo - colour.lightness) < std::fabs(hi - colour.lightness) ? lo : hi;
    if (at_lo < target && at_hi < target)
        return std::nullopt;
    float passing = at_lo >= at_hi ? lo : hi;
    float failing = at_lo >= at_hi ? hi : lo;
    for (int i = 0; i < 12; ++i) {
        const float middle = (passing + failing) * 0.5f;
        if (contrast_at(reference, colour, middle) < target)
            failing = middle;
        else
            passing = middle;
    }
    return passing;
}

std::optional<Color_data> hex_to_color_data(const std::string& text)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return std::nullopt;
    const bool has_alpha = text.size() == 9;
    const std::size_t first_channel = has_alpha ? 3 : 1;
    Color_data data;
    if (has_alpha) {
        const std::optional<int> alpha = read_field(text, 1);
        if (!alpha)
            return std::nullopt;
        data.alpha_text = two_hex_digits(*alpha);
    }
    float* channels[] = {&data.color.red, &data.color.green, &data.color.blue};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::optional<int> value = read_field(text, first_channel + 2 * i);
        if (!value)
            return std::nullopt;
        *channels[i] = float(*value) / 255.0f;
    }
    return data;
}

std::string color_data_to_hex(const Color_rgb& rgb, const std::string& alpha_text)
{
    const auto channel = [](float c) { return c < 0.0f ? 0 : int(std::lround(std::min(c, 1.0f) * 255.0f)); };
    return "#" + alpha_text + two_hex_digits(channel(rgb.red)) + two_hex_digits(channel(rgb.green)) +
           two_hex_digits(channel(rgb.blue));
}

std::string adjust_color_for_contrast(const std::string& foreground, const std::string& background,
                                      float target)
{
    const std::optional<Color_data> fg = hex_to_color_data(foreground);
    const std::optional<Color_data> bg = hex_to_color_data(background);
    if (!fg || !bg)
        return {};
    const float own_contrast = wcag_contrast(fg->color, bg->color);
    if (own_contrast >= target)
        return foreground;

    const Color_hsl colour = rgb_to_hsl(fg->color);
    const float l0 = colour.lightness;
    const float lb = relative_luminance(bg->color);
    const Chroma_floor chroma{colour.saturation,
                              chroma_share_kept * colour.saturation * (1.0f - std::fabs(2.0f * l0 - 1.0f))};
    const bool may_darken = !(lb < 0.499f);
    const bool may_lighten = !(lb > 0.501f);

    std::optional<float> darker;
    if (may_darken) {
        darker = solve_l_bracketed(bg->color, colour, target, 0.0f, l0);
        if (darker && !chroma.accepts(*darker))
            darker.reset();
    }
    std::optional<float> lighter;
    if (may_lighten) {
        lighter = solve_l_bracketed(bg->color, colour, target, l0, 1.0f);
        if (lighter && !chroma.accepts(*lighter))
            lighter.reset();
    }

    float chosen = l0;
    if (darker && lighter)
        chosen = std::fabs(*lighter - l0) < std::fabs(*darker - l0) ? *lighter : *darker;
    else if (darker || lighter)
        chosen = darker ? *darker : *lighter;
    else
        chosen = best_reachable_lightness(bg->color, colour, chroma, may_darken ? 0.0f : l0,
                                          may_lighten ? 1.0f : l0, own_contrast);
    if (darker || lighter)
        chosen = lightness_passing_when_written(bg->color, colour, chosen, target);

    chosen = std::clamp(chosen, 0.0f, 1.0f);
    return color_data_to_hex(with_lightness(colour, chosen), fg->alpha_text);
}

QString adjust_color_for_contrast_q(const QString& foreground, const QString& background, float target)
{
    const std::string adjusted =
        adjust_color_for_contrast(foreground.toStdString(), background.toStdString(), target);
    return adjusted.empty() ? QString() : QString::fromStdString(adjusted);
}

}
