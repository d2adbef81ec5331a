#version 440

// Mixes the tint into a captured background by a coverage taken from a mask at three texels per device
// pixel: one greyscale value, or one value per LCD subpixel. Loop bounds stay constant and no integer
// remainder is used, so the GLSL ES 100 variant compiles.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    vec4 foreground_color;
    vec2 source_extent;
    vec2 output_extent;
    float qt_Opacity;
    int lcd_subpixel_order;
};

layout(binding = 1) uniform sampler2D icon_source;
layout(binding = 2) uniform sampler2D background_source;

// Taps beyond the mask repeat its edge texels; reads hit texel centres, so filtering plays no part.
float sample_coverage(float column, float row)
{
    vec2 texel = vec2(clamp(column, 0.0, source_extent.x - 1.0), clamp(row, 0.0, source_extent.y - 1.0));
    return texture(icon_source, (texel + 0.5) / source_extent).a;
}

float horizontal_subpixel_coverage(float column, float py)
{
    float first_row = 3.0 * py;
    return (sample_coverage(column, first_row) + sample_coverage(column, first_row + 1.0)
            + sample_coverage(column, first_row + 2.0)) / 3.0;
}

float vertical_subpixel_coverage(float px, float row)
{
    float first_column = 3.0 * px;
    return (sample_coverage(first_column, row) + sample_coverage(first_column + 1.0, row)
            + sample_coverage(first_column + 2.0, row)) / 3.0;
}

// Triangular 1-2-3-2-1 filter centred on each third of the device pixel.
vec3 filter_coverages(float c0, float c1, float c2, float c3, float c4, float c5, float c6)
{
    return vec3(c0 + 2.0 * c1 + 3.0 * c2 + 2.0 * c3 + c4,
                c1 + 2.0 * c2 + 3.0 * c3 + 2.0 * c4 + c5,
                c2 + 2.0 * c3 + 3.0 * c4 + 2.0 * c5 + c6) / 9.0;
}

float grayscale_coverage(vec2 pixel)
{
    float sum = 0.0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            sum += sample_coverage(3.0 * pixel.x + float(column), 3.0 * pixel.y + float(row));
    }
    return sum / 9.0;
}

void main()
{
    vec2 pixel = floor(qt_TexCoord0 * output_extent);
    vec3 coverage;
    if (lcd_subpixel_order == 1 || lcd_subpixel_order == 2) {
        float first = 3.0 * pixel.x - 2.0;
        coverage = filter_coverages(horizontal_subpixel_coverage(first, pixel.y),
                                    horizontal_subpixel_coverage(first + 1.0, pixel.y),
                                    horizontal_subpixel_coverage(first + 2.0, pixel.y),
                                    horizontal_subpixel_coverage(first + 3.0, pixel.y),
                                    horizontal_subpixel_coverage(first + 4.0, pixel.y),
                                    horizontal_subpixel_coverage(first + 5.0, pixel.y),
                                    horizontal_subpixel_coverage(first + 6.0, pixel.y));
        if (lcd_subpixel_order == 2)
            coverage = coverage.bgr;
    } else if (lcd_subpixel_order == 3 || lcd_subpixel_order == 4) {
        float first = 3.0 * pixel.y - 2.0;
        coverage = filter_coverages(vertical_subpixel_coverage(pixel.x, first),
                                    vertical_subpixel_coverage(pixel.x, first + 1.0),
                                    vertical_subpixel_coverage(pixel.x, first + 2.0),
                                    vertical_subpixel_coverage(pixel.x, first + 3.0),
                                    vertical_subpixel_coverage(pixel.x, first + 4.0),
                                    vertical_subpixel_coverage(pixel.x, first + 5.0),
                                    vertical_subpixel_coverage(pixel.x, first + 6.0));
        if (lcd_subpixel_order == 4)
            coverage = coverage.bgr;
    } else {
        coverage = vec3(grayscale_coverage(pixel));
    }
    vec3 background = texture(background_source, qt_TexCoord0).rgb;
    // ShaderEffect hands colours over premultiplied; the tint's own alpha is no blend factor here. At alpha 0
    // no colour is left to recover, which is why the icon hands its tint over opaque.
    vec3 tint = foreground_color.a > 0.0 ? foreground_color.rgb / foreground_color.a : foreground_color.rgb;
    vec3 composited = mix(background, tint, coverage);
    fragColor = vec4(composited, 1.0) * qt_Opacity;
}
