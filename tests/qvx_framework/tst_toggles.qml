import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 600
    height: 400

    Component { id: switch_component; QVX_Switch {} }
    Component { id: check_component; QVX_CheckBox { text: "Wrap lines" } }
    Component { id: radio_component; QVX_RadioButton { text: "Local" } }
    Component { id: holder_component; Item { width: 300; height: 100 } }

    TextMetrics { id: caption_metrics; font.family: QVX_Globals.font_brano_name; font.pixelSize: 9 }

    TestCase {
        id: test
        name: "toggles"
        when: windowShown

        function init() {
            QVX_Globals.animation_speed_factor = 0
        }

        function cleanup() {
            QVX_Globals.animation_speed_factor = 1
            QVX_Globals.dark_mode = false
        }

        function same(actual, expected, what) {
            verify(Qt.colorEqual(actual, expected), what + ": " + actual + " is not " + expected)
        }

        function child_named(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                if (item.children[i].objectName === name)
                    return item.children[i]
            }
            return null
        }

        function advance(text) {
            caption_metrics.text = text
            return caption_metrics.advanceWidth
        }

        function test_rail_grows_with_the_caption_data() {
            return [
                { tag: "no caption", text: "", rail: 50 },
                { tag: "short caption", text: "a", rail: 50 },
                { tag: "long caption", text: "Follow the remote branch automatically", rail: 100, caption: 68 }
            ]
        }

        function test_rail_grows_with_the_caption(row) {
            const toggle = createTemporaryObject(switch_component, root, { text: row.text })
            compare(toggle.indicator_width, row.rail)
            compare(toggle.indicator.width, row.rail)
            compare(toggle.indicator.height, 18)
            const caption = child_named(toggle.indicator, "switch_caption")
            compare(caption.visible, row.text !== "")
            if (row.caption !== undefined) {
                verify(advance(row.text) > 80)
                compare(caption.width, row.caption)
                compare(caption.elide, Text.ElideRight)
            }
            if (row.text === "a")
                verify(advance("a") + 36 < 50)
        }

        function test_caption_in_between_widths_sets_the_rail() {
            const text = "Rebase"
            const toggle = createTemporaryObject(switch_component, root, { text: text })
            const expected = Math.min(100, Math.max(50, advance(text) + 36))
            fuzzyCompare(toggle.indicator_width, expected, 0.001)
        }

        function test_checked_thumb_sits_at_the_rail_end_from_creation() {
            const toggle = createTemporaryObject(switch_component, root, { text: "Follow the remote branch automatically", checked: true })
            const thumb = child_named(toggle.indicator, "switch_thumb")
            compare(toggle.smooth_position, 1)
            compare(thumb.x, 100 - 24)
            const caption = child_named(toggle.indicator, "switch_caption")
            compare(caption.x, 4)
            same(caption.color, QVX_Globals.theme.text_on_surface, "checked caption")
            same(toggle.indicator.color, "#4472c4", "rail on")
            toggle.checked = false
            compare(thumb.x, 0)
            compare(caption.x, 100 - 68 - 4)
            same(toggle.indicator.color, QVX_Globals.theme.surface_light, "rail off")
        }

        function test_disabled_checked_switch_is_flat() {
            const toggle = createTemporaryObject(switch_component, root, { text: "Fetch", checked: true, enabled: false })
            same(toggle.indicator.color, QVX_Globals.theme.surface_bright, "rail")
            same(child_named(toggle.indicator, "switch_thumb").color, QVX_Globals.switch_thumb_disabled, "thumb")
            same(child_named(toggle.indicator, "switch_caption").color, QVX_Globals.disabled_text, "caption")
        }

        function test_forced_on_shows_the_lock_in_the_rail() {
            const toggle = createTemporaryObject(switch_component, root, { forced_on: true })
            const lock = child_named(toggle.indicator, "switch_lock")
            verify(lock.visible)
            compare(lock.x, 11)
            compare(lock.y, 3)
            compare(lock.font.family, QVX_Globals.font_fa7_solid_name)
            compare(toggle.checked, false)
        }

        function test_one_animated_slide() {
            QVX_Globals.animation_speed_factor = 1
            const toggle = createTemporaryObject(switch_component, root)
            tryCompare(toggle, "component_is_completed", true, 5000)
            toggle.checked = true
            tryCompare(toggle, "smooth_position", 1, 5000)
            compare(child_named(toggle.indicator, "switch_thumb").x, 50 - 24)
        }

        function test_check_box_draws_its_check_state_data() {
            return [
                { tag: "unchecked", state: Qt.Unchecked, fill: "transparent", border: "emphasis", glyph: false, bar: false },
                { tag: "partly checked", state: Qt.PartiallyChecked, fill: "accent", border: "accent", glyph: false, bar: true },
                { tag: "checked", state: Qt.Checked, fill: "accent", border: "accent", glyph: true, bar: false }
            ]
        }

        function test_check_box_draws_its_check_state(row) {
            const box = createTemporaryObject(check_component, root, { tristate: true, checkState: row.state })
            const colour = { transparent: "transparent", accent: QVX_Globals.theme.accent_blue, emphasis: QVX_Globals.separator_line_emphasis }
            same(box.indicator.color, colour[row.fill], "fill")
            same(box.indicator.border.color, colour[row.border], "border")
            compare(child_named(box.indicator, "check_glyph").visible, row.glyph)
            compare(child_named(box.indicator, "partial_mark").visible, row.bar)
            compare(child_named(box.indicator, "check_glyph").font.pixelSize, 7)
        }

        function test_disabled_check_box_fades_its_indicator_only() {
            const box = createTemporaryObject(check_component, root, { checked: true, enabled: false })
            compare(box.indicator.opacity, 0.45)
            compare(box.contentItem.opacity, 1)
            same(box.contentItem.color, QVX_Globals.disabled_text, "caption")
            compare(box.contentItem.leftPadding, 24)
            compare(box.height, 30)
        }

        function test_check_box_focus_ring() {
            const box = createTemporaryObject(check_component, root)
            box.forceActiveFocus()
            const ring = child_named(box.indicator, "focus_ring")
            verify(ring.visible)
            compare(ring.width, 22)
            compare(ring.height, 22)
            compare(ring.radius, 6)
            compare(ring.border.width, 2)
        }

        function radio_parts(radio) {
            const mark = child_named(radio.indicator, "radio_mark")
            const ring = child_named(radio.indicator, "focus_ring")
            return { mark: mark, ring_path: mark.ring, dot_path: mark.dot, focus_ring: ring, focus_path: ring.ring }
        }

        function test_radio_button_radii_and_states() {
            const radio = createTemporaryObject(radio_component, root)
            const parts = radio_parts(radio)
            compare(parts.ring_path.pathElements[0].radiusX, 7.5)
            compare(parts.dot_path.pathElements[0].radiusX, 4)
            compare(parts.focus_path.pathElements[0].radiusX, 10)
            compare(parts.mark.layer.samples, 4)
            same(parts.ring_path.strokeColor, QVX_Globals.primary_text, "unchecked ring")
            compare(parts.dot_path.fillColor.a, 0)
            radio.checked = true
            same(parts.ring_path.strokeColor, QVX_Globals.theme.accent_blue, "checked ring")
            compare(parts.dot_path.fillColor.a, 1)
            radio.enabled = false
            compare(radio.indicator.opacity, 0.45)
            same(radio.contentItem.color, QVX_Globals.disabled_text, "disabled caption")
            compare(radio.height, Math.max(30, radio.implicitContentHeight + radio.topPadding + radio.bottomPadding))
            radio.font.pixelSize = 40
            verify(radio.height > 40)
        }

        function test_radio_buttons_under_one_parent_exclude_each_other() {
            const holder = createTemporaryObject(holder_component, root)
            const first = radio_component.createObject(holder, { checked: true })
            const second = radio_component.createObject(holder, { y: 40 })
            mouseClick(second, 8, 15)
            verify(second.checked)
            verify(!first.checked)
            compare(radio_parts(first).dot_path.fillColor.a, 0)
        }
    }
}
