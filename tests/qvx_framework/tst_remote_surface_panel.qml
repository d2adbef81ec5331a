import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0

Item {
    id: root
    width: 900
    height: 700

    Component { id: panel_component; QVX_Remote_surface_panel { width: 800; height: 600 } }
    Component { id: overlay_component; QVX_Remote_surface_overlay {} }
    Component { id: session_component; Scripted_remote_surface_session {} }
    Component { id: signal_spy; SignalSpy {} }
    // Counts what would reach the surface item from above: it lies on the item, under the overlay.
    Component {
        id: probe_component
        MouseArea {
            property int presses: 0
            property int wheels: 0
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onPressed: presses += 1
            onWheel: wheels += 1
        }
    }

    TestCase {
        name: "remote_surface_panel"
        when: windowShown

        function cleanup() {
            QVX_Globals.dark_mode = false
        }

        function first_item(item, predicate) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (predicate(child))
                    return child
                const found = first_item(child, predicate)
                if (found)
                    return found
            }
            return null
        }

        function overlay_of(panel) {
            const overlay = first_item(panel, child => child.plate_width !== undefined)
            overlay.overlay_object_name = "veil"
            overlay.plate_object_name = "plate"
            overlay.message_object_name = "message"
            return overlay
        }

        // The message column places its children when it is polished.
        function column_of(overlay) {
            const column = findChild(overlay, "message").parent.parent
            waitForItemPolished(column)
            return column
        }

        // Text keeps its colour in 8 bits a channel.
        function same_colour_in_8_bits(actual, expected) {
            return ["r", "g", "b", "a"].every(channel => Math.abs(actual[channel] - expected[channel]) <= 0.5 / 255)
        }

        function glyph(overlay, code) {
            return first_item(overlay, child => child.text === code && child.font !== undefined)
        }

        // A panel whose surface is live, or ended for a reason: 0 host ended, 1 closed.
        function make_panel(ending, properties) {
            const panel = createTemporaryObject(panel_component, root, properties || {})
            const session = createTemporaryObject(session_component, root)
            panel.surface_item.bind_session(session)
            if (ending !== undefined) {
                session.end(ending)
            } else {
                // Pointer input lands on the frame on screen.
                session.show_frame(panel.surface_item.width, panel.surface_item.height)
                tryVerify(() => panel.surface_item.viewport_frame_ready, 5000, "the frame is on screen")
            }
            return { panel: panel, session: session, overlay: overlay_of(panel) }
        }

        function test_panel_defaults() {
            const panel = createTemporaryObject(panel_component, root)
            compare(panel.title, "Remote Surface")
            compare(panel.tab_closeable, false)
            compare(panel.dead_detail_text, "")
            compare(panel.can_reload, false)
            verify(panel.surface_item.focus)
            compare(panel.surface_item.width, 800)
            compare(panel.surface_item.height, 600)
            verify(!overlay_of(panel).visible, "no session: no overlay")
        }

        function test_plate_width_follows_the_parent() {
            const cases = [
                { parent_width: 800, available: 752, preferred: 320, plate: 320 },
                { parent_width: 400, available: 352, preferred: 200, plate: 220 },
                // The available width wins over the minimum.
                { parent_width: 200, available: 152, preferred: 100, plate: 152 },
                { parent_width: 30, available: 0, preferred: 15, plate: 0 },
            ]
            for (const entry of cases) {
                const made = make_panel(1, { width: entry.parent_width, height: 300 })
                const overlay = made.overlay
                const tag = "parent " + entry.parent_width
                compare(overlay.available_plate_width, entry.available, tag)
                compare(overlay.preferred_plate_width, entry.preferred, tag)
                compare(overlay.plate_width, entry.plate, tag)
                compare(findChild(overlay, "plate").width, entry.plate, tag)
                const column = findChild(overlay, "message").parent.parent
                compare(column.width, Math.max(entry.plate - 28, 0), tag)
            }
        }

        function test_plate_width_without_a_parent() {
            const overlay = createTemporaryObject(overlay_component, null)
            compare(overlay.available_plate_width, 320)
            compare(overlay.preferred_plate_width, 320)
            compare(overlay.plate_width, 320)
            overlay.maximum_plate_width = 260
            compare(overlay.plate_width, 260)
        }

        function test_compact_plate_hugs_the_message() {
            const made = make_panel(1)
            const overlay = made.overlay
            overlay.compact_to_message = true
            overlay.message_text = "Gone."
            const message = findChild(overlay, "message")
            verify(message.implicitWidth > 0)
            compare(overlay.minimum_plate_width, 0)
            compare(overlay.plate_width, message.implicitWidth + 28, "no 220 minimum")
            verify(overlay.plate_width < 220)
            overlay.message_text = "A long message that would not fit on one line of a narrow panel at all, "
                + "not even close, since it goes on and on well past the width of the panel"
            compare(overlay.plate_width, 800 - 48, "capped at the parent width minus 48")
            overlay.message_text = "Gone."
            overlay.message_text_format = Text.PlainText
            const plain = findChild(overlay, "message")
            waitForItemPolished(plain)
            verify(plain.implicitWidth > 0)
            compare(overlay.plate_width, plain.implicitWidth + 28, "the path text item's width too")
        }

        function test_look_of_each_surface_state() {
            const host_ended_veil = Qt.rgba(0.42, 0.42, 0.42, 0.7)
            const cases = [
                { tag: "live", ending: undefined, visible: false },
                { tag: "host ended", ending: 0, visible: true, veil: () => host_ended_veil, crash: true,
                  warning: false, message: "The process behind this surface ended unexpectedly." },
                { tag: "closed", ending: 1, visible: true, veil: () => QVX_Globals.window_overlay, crash: false,
                  warning: true, message: "This surface has closed." },
                { tag: "closed, dark", dark: true, ending: 1, visible: true, veil: () => QVX_Globals.window_overlay,
                  crash: false, warning: true, message: "This surface has closed." },
            ]
            for (const entry of cases) {
                QVX_Globals.dark_mode = entry.dark === true
                const made = make_panel(entry.ending)
                const overlay = made.overlay
                compare(overlay.visible, entry.visible, entry.tag)
                if (!entry.visible)
                    continue
                const veil = findChild(overlay, "veil")
                verify(veil.visible, entry.tag)
                verify(Qt.colorEqual(veil.color, entry.veil()), entry.tag + ": veil " + veil.color)
                const crash = glyph(overlay, "\uf714")
                compare(crash.visible, entry.crash, entry.tag + ": crash glyph")
                compare(crash.font.family, QVX_Globals.font_fa7_solid_name)
                verify(same_colour_in_8_bits(crash.color, Qt.rgba(0.92, 0.3, 0.33, 0.48)))
                const warning = glyph(overlay, "\uf071")
                compare(warning.visible, entry.warning, entry.tag + ": warning glyph")
                compare(warning.font.pixelSize, 48)
                compare(warning.width, 48)
                verify(same_colour_in_8_bits(warning.color, Qt.rgba(1, 0.78, 0, 0.3)))
                const message = findChild(overlay, "message")
                compare(message.text, entry.message, entry.tag)
                compare(message.font.pixelSize, 16)
                verify(Qt.colorEqual(message.color, QVX_Globals.strong_text))
                const plate = findChild(overlay, "plate")
                verify(Qt.colorEqual(plate.color, QVX_Globals.theme.surface_bright))
                compare(plate.radius, 10)
                compare(plate.border.width, 1)
                // The warning glyph sits above the message inside the plate; the crash glyph is drawn behind.
                column_of(overlay)
                if (entry.warning)
                    verify(warning.mapToItem(overlay, 0, 0).y < message.mapToItem(overlay, 0, 0).y)
                verify(crash.z > plate.z && crash.z < message.parent.parent.z)
            }
        }

        function test_crash_glyph_grows_with_the_overlay_from_252() {
            const cases = [
                { width: 800, height: 600, size: 432 },
                { width: 1001, height: 700, size: 504 },
                { width: 300, height: 200, size: 252 },
                { width: 351, height: 351, size: 252 },
                { width: 400, height: 401, size: 288 },
            ]
            for (const entry of cases) {
                const made = make_panel(0, { width: entry.width, height: entry.height })
                compare(glyph(made.overlay, "\uf714").font.pixelSize, entry.size, entry.width + "x" + entry.height)
            }
        }

        function test_the_surface_coming_back_takes_the_overlay_away() {
            const made = make_panel(0)
            verify(made.overlay.visible)
            made.session.create_surface()
            verify(!made.overlay.visible)
        }

        function test_detail_line() {
            const made = make_panel(1)
            const overlay = made.overlay
            const plate = findChild(overlay, "plate")
            const message = findChild(overlay, "message")
            const column = column_of(overlay)
            const detail_loader = column.children[2]
            verify(!detail_loader.visible)
            const bare_height = plate.height
            compare(bare_height, column.implicitHeight + 28)
            compare(column.implicitHeight, 48 + 12 + message.parent.height, "glyph, spacing and message only")
            made.panel.dead_detail_text = "exit status 3"
            column_of(overlay)
            verify(detail_loader.visible)
            const detail = detail_loader.item
            compare(detail.text, "exit status 3")
            compare(detail.font.pixelSize, 13)
            verify(Qt.colorEqual(detail.color, QVX_Globals.secondary_text))
            verify(detail.mapToItem(overlay, 0, 0).y > message.mapToItem(overlay, 0, 0).y)
            compare(plate.height, bare_height + 12 + detail_loader.height)
            made.panel.dead_detail_text = ""
            column_of(overlay)
            compare(plate.height, bare_height)
        }

        function test_reload_button_only_asks() {
            const made = make_panel(0)
            const overlay = made.overlay
            const button = first_item(overlay, child => child.text === "Reload" && child.checkable !== undefined)
            verify(!button.visible, "no reload without can_reload")
            made.panel.can_reload = true
            verify(button.visible)
            const spy = createTemporaryObject(signal_spy, root, { target: made.panel, signalName: "reload_requested" })
            mouseClick(button)
            compare(spy.count, 1)
            verify(overlay.visible, "the overlay stays until the host acts")
            verify(button.visible)
            overlay.reload_text = "Start again"
            compare(button.text, "Start again")
        }

        function test_message_formats() {
            const made = make_panel(1)
            const overlay = made.overlay
            overlay.message_text = "Lost <b>/tmp/a b/c</b> here."
            let message = findChild(overlay, "message")
            compare(message.textFormat, Text.AutoText)
            compare(message.paths, undefined)
            const rich_width = message.implicitWidth
            overlay.message_text_format = Text.PlainText
            overlay.message_paths = ["/tmp/a b/c"]
            message = findChild(overlay, "message")
            waitForItemPolished(message)
            // Shown as plain text the tags take room of their own.
            verify(message.implicitWidth > rich_width, message.implicitWidth + " > " + rich_width)
            compare(message.text, "Lost <b>/tmp/a b/c</b> here.")
            compare(message.paths, ["/tmp/a b/c"], "laid out by the path text item")
            overlay.detail_text = "in /var/x"
            overlay.detail_text_format = Text.PlainText
            overlay.detail_detect_paths = true
            const detail = message.parent.parent.children[2].item
            compare(detail.detect_paths, true)
            compare(detail.font.pixelSize, 13)
        }

        function test_a_live_surface_gets_the_pointer() {
            const made = make_panel()
            mouseClick(made.panel, 100, 120, Qt.LeftButton)
            mouseWheel(made.panel, 100, 120, 0, 120)
            compare(made.session.sent.map(m => m.kind), ["press", "release", "scroll"])
        }

        function test_the_veil_swallows_clicks_and_wheel() {
            const points = [[5, 5], [400, 300], [795, 595], [400, 250]]
            for (const ending of [0, 1]) {
                const made = make_panel(ending, { can_reload: false })
                const probe = createTemporaryObject(probe_component, made.panel.surface_item)
                for (const point of points) {
                    for (const button of [Qt.LeftButton, Qt.RightButton, Qt.MiddleButton]) {
                        mouseClick(made.panel, point[0], point[1], button)
                        mouseDoubleClickSequence(made.panel, point[0], point[1], button)
                    }
                    mouseWheel(made.panel, point[0], point[1], 0, -120)
                    mouseWheel(made.panel, point[0], point[1], 120, 0)
                }
                compare(probe.presses, 0, "ending " + ending)
                compare(probe.wheels, 0, "ending " + ending)
                compare(made.session.sent, [])
            }
        }

        function test_an_active_overlay_blocks_a_live_surface_unless_the_veil_is_off() {
            const made = make_panel()
            const overlay = made.overlay
            overlay.active = true
            verify(overlay.visible)
            verify(Qt.colorEqual(findChild(overlay, "veil").color, QVX_Globals.window_overlay))
            compare(findChild(overlay, "message").text, "This surface has closed.")
            verify(!glyph(overlay, "\uf714").visible)
            verify(!glyph(overlay, "\uf071").visible)
            mouseClick(made.panel, 50, 50, Qt.LeftButton)
            mouseWheel(made.panel, 50, 50, 0, 120)
            compare(made.session.sent, [])
            overlay.show_veil = false
            mouseClick(made.panel, 50, 50, Qt.LeftButton)
            compare(made.session.sent.map(m => m.kind), ["press", "release"])
        }
    }
}
