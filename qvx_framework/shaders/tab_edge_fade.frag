#version 440

// Fades the tab row's ends: the row's layer is weighted by the mask's alpha, eased so that the fade starts
// and ends softly, as a mask threshold at the middle with full spread would.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;

layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
};

layout(binding = 1) uniform sampler2D source;
layout(binding = 2) uniform sampler2D mask_source;

void main()
{
    float coverage = smoothstep(0.0, 1.0, texture(mask_source, qt_TexCoord0).a);
    fragColor = texture(source, qt_TexCoord0) * coverage * qt_Opacity;
}
