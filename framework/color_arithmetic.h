#pragma once

#include <QString>

#include <optional>
#include <string>

// sRGB and HSL colours, WCAG 2 luminance and contrast, hexadecimal colour texts, and the adjustment of a
// foreground's lightness to a contrast target. Single-precision throughout.
namespace qvx {

struct Color_rgb {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// Hue as a fraction of a full turn, red at 0.
struct Color_hsl {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
};

// alpha_text is empty for "#RRGGBB" and two lower-case hexadecimal digits for "#AARRGGBB".
struct Color_data {
    Color_rgb color;
    std::string alpha_text;
};

float srgb_to_linear(float c);
float relative_luminance(const Color_rgb& rgb);
float wcag_contrast(const Color_rgb& a, const Color_rgb& b);
Color_hsl rgb_to_hsl(const Color_rgb& rgb);
Color_rgb hsl_to_rgb(const Color_hsl& hsl);
float chroma_from_hsl(const Color_hsl& hsl);

// A lightness in [lo, hi] whose colour reaches target contrast against reference, on the passing side of
// the boundary and within (hi - lo) / 4096 of it; none when neither bound reaches it.
std::optional<float> solve_l_bracketed(const Color_rgb& reference, const Color_hsl& colour, float target,
                                       float lo, float hi);

std::optional<Color_data> hex_to_color_data(const std::string& text);
std::string color_data_to_hex(const Color_rgb& rgb, const std::string& alpha_text);

// A foreground that already reaches target comes back byte for byte; an unparsable input gives "".
std::string adjust_color_for_contrast(const std::string& foreground, const std::string& background,
                                      float target);
QString adjust_color_for_contrast_q(const QString& foreground, const QString& background, float target);

}
