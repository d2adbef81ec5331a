import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 300
    height: 200

    // A 64 × 32 PNG, twice as wide as high.
    readonly property string wide_image: "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAEAAAAAgCAIAAAAt/+nTAAAAN0lEQVR42u3PQQkAAAgEsEty/aMYyww+hcEKLNO+FgEBAQEBAQEBAQEBAQEBAQEBAQEBAQGBqwUm4yB5hDddlQAAAABJRU5ErkJggg=="

    Component { id: badge_component; QVX_IconBadge {} }

    TestCase {
        name: "icon_badge"
        when: windowShown

        function cleanup() {
            QVX_Globals.dark_mode = false
        }

        function child_named(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName === name)
                    return child
            }
            return null
        }

        function image_of(badge) {
            for (let i = 0; i < badge.children.length; ++i) {
                const child = badge.children[i]
                if (child instanceof Image)
                    return child
            }
            return null
        }

        function test_default_badge_shows_nothing() {
            const badge = createTemporaryObject(badge_component, root)
            compare(badge.implicitWidth, 20)
            compare(badge.implicitHeight, 20)
            const plate = child_named(badge, "account_icon_surface")
            compare(plate.color, Qt.color("transparent"))
            compare(plate.accent_visible, false)
            compare(badge.accent_visible, false)
            compare(child_named(badge, "account_icon_glyph").text, "")
            compare(image_of(badge).visible, false)
        }

        function test_plate_takes_the_badge_look() {
            const badge = createTemporaryObject(badge_component, root, {
                frame_color: "transparent", account_accent: "#ff0000", radius: 3, border_width: 1,
                border_color: "#00ff00", accent_outer_opacity: 0.5 })
            const plate = child_named(badge, "account_icon_surface")
            compare(plate.width, 20)
            compare(plate.radius, 3)
            compare(plate.border_width, 1)
            compare(plate.border_color, Qt.color("#00ff00"))
            compare(badge.accent_visible, true)
            compare(plate.surface_color(0), "transparent")
            compare(plate.surface_color(1), Qt.rgba(1, 0, 0, 0.5))
        }

        // Drawn to fit the icon square, centred: 16 × 8 with a 2-pixel plate margin left and right.
        function test_wide_image_keeps_its_aspect() {
            const badge = createTemporaryObject(badge_component, root,
                                                { width: 20, height: 20, source: root.wide_image, fallback_glyph: "\uf007" })
            const image = image_of(badge)
            tryCompare(image, "status", Image.Ready, 5000)
            compare(image.visible, true)
            compare(child_named(badge, "account_icon_glyph").visible, false)
            compare(image.sourceSize, Qt.size(16, 16))
            compare(image.paintedWidth, 16)
            compare(image.paintedHeight, 8)
            compare(image.x, 2)
            compare(image.y, 2)
        }

        function test_source_text_alone_chooses_image_or_glyph() {
            ignoreWarning(/Cannot open: file:\/\/\/nonexistent\/badge\.png/)
            const badge = createTemporaryObject(badge_component, root,
                                                { source: "file:///nonexistent/badge.png", fallback_glyph: "\uf007" })
            const glyph = child_named(badge, "account_icon_glyph")
            const image = image_of(badge)
            tryCompare(image, "status", Image.Error, 5000)
            compare(glyph.visible, false, "a missing image leaves the plate alone")
            compare(image.visible, true)

            badge.source = ""
            compare(glyph.visible, true)
            compare(image.visible, false)
            compare(glyph.text, "\uf007")
            compare(glyph.font.pixelSize, 16)
            compare(glyph.font.family, QVX_Globals.font_fa7_solid_name)
            compare(glyph.color, QVX_Globals.icon_text)
            QVX_Globals.dark_mode = true
            compare(glyph.color, QVX_Globals.icon_text)
        }

        // The image is decoded at the size rounded up and shown within the real square.
        function test_fractional_icon_size() {
            const badge = createTemporaryObject(badge_component, root, { icon_size: 15.5, source: root.wide_image })
            compare(badge.implicitWidth, 19.5)
            const image = image_of(badge)
            compare(image.sourceSize, Qt.size(16, 16))
            compare(image.width, 15.5)
        }

        function test_glyph_size_of_its_own() {
            const badge = createTemporaryObject(badge_component, root, { fallback_glyph: "\uf007", fallback_icon_size: 24 })
            const glyph = child_named(badge, "account_icon_glyph")
            compare(glyph.font.pixelSize, 24)
            compare(badge.implicitWidth, 20)
        }
    }
}
