import QtQuick
import QtQuick.Shapes
import QVX_Framework 1.0

// A snapped plate whose fill takes on an accent towards the corners, strongest exactly at them.
QVX_Snapped_rectangle {
    id: surface

    property color accent_color: "transparent"
    property real accent_outer_opacity: 0.32
    readonly property bool accent_visible: accent_color.a > 0 && accent_outer_opacity > 0

    // Source-over of the accent at the given strength on the fill, not premultiplied.
    function surface_color(opacity_factor) {
        const a = accent_color.a * accent_outer_opacity * opacity_factor
        const base_weight = color.a * (1 - a)
        const out_alpha = a + base_weight
        if (out_alpha <= 0)
            return "transparent"
        return Qt.rgba((accent_color.r * a + color.r * base_weight) / out_alpha,
                       (accent_color.g * a + color.g * base_weight) / out_alpha,
                       (accent_color.b * a + color.b * base_weight) / out_alpha,
                       out_alpha)
    }

    fill_gradient: accent_visible ? accent_gradient : null

    RadialGradient {
        id: accent_gradient
        centerX: surface.width / 2
        centerY: surface.height / 2
        // Half the diagonal: the outer stop lands on the corners.
        centerRadius: Math.sqrt(surface.width * surface.width + surface.height * surface.height) / 2
        focalX: centerX
        focalY: centerY
        focalRadius: 0

        GradientStop { position: 0; color: surface.surface_color(0) }
        GradientStop { position: 0.22; color: surface.surface_color(0.06) }
        GradientStop { position: 0.44; color: surface.surface_color(0.25) }
        GradientStop { position: 0.66; color: surface.surface_color(0.53) }
        GradientStop { position: 0.84; color: surface.surface_color(0.78) }
        GradientStop { position: 1.0; color: surface.surface_color(1) }
    }
}
