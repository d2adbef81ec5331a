import QtQuick
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0
import "qrc:/qml/internal" as Internal
import "qrc:/qml"

Item {
    id: root
    width: 400
    height: 300

    // A token-usage service that answers each stop with the next request id.
    component Fake_service: QtObject {
        property int requests: 0
        signal token_usage_admission_finished(string id, string operation, var result)
        function stop_token_usage_reconciliation(generation) {
            requests += 1
            return "stop-" + requests
        }
    }

    Component { id: service_component; Fake_service {} }
    Component { id: icon_button_component; Internal.SorvaneIconButton { text: "\uf1f8" } }
    Component {
        id: icon_button_row_component
        RowLayout {
            property alias button: laid_out
            Internal.SorvaneIconButton { id: laid_out; text: "\uf1f8" }
        }
    }
    Component { id: handle_component; SorvaneSplitViewHandle { width: 1; height: 40 } }
    Component { id: cog_component; Internal.QVX_LoadingCog { animation_object_name: "cog_rotation" } }

    TestCase {
        name: "TokenUsageSettings"
        when: windowShown

        function init() {
            Internal.TokenUsageSettings.set_automatic_updates(true)
            Internal.TokenUsageSettings.update_interval_minutes = 20
        }

        function test_effective_update_interval_data() {
            return [
                { tag: "zero", minutes: 0, expected: 20 },
                { tag: "negative", minutes: -5, expected: 20 },
                { tag: "one past a day", minutes: 1441, expected: 20 },
                { tag: "one", minutes: 1, expected: 1 },
                { tag: "a whole day", minutes: 1440, expected: 1440 },
                { tag: "an hour", minutes: 60, expected: 60 }
            ]
        }

        function test_effective_update_interval(data) {
            Internal.TokenUsageSettings.update_interval_minutes = data.minutes
            compare(Internal.TokenUsageSettings.effective_update_interval_minutes(), data.expected)
        }

        function test_set_automatic_updates_raises_the_revision() {
            const before = Internal.TokenUsageSettings.automatic_update_revision
            Internal.TokenUsageSettings.set_automatic_updates(false)
            compare(Internal.TokenUsageSettings.automatic_updates, false)
            compare(Internal.TokenUsageSettings.automatic_update_revision, before + 1)
        }

        function test_stop_reconciliation_data() {
            return [
                { tag: "confirmed", reports: [["own", "stop_token_usage_reconciliation", { ok: true }]],
                  change_meanwhile: false, expected: false },
                { tag: "refused", reports: [["own", "stop_token_usage_reconciliation", { ok: false }]],
                  change_meanwhile: false, expected: true },
                { tag: "another operation", reports: [["own", "start_token_usage", { ok: true }]],
                  change_meanwhile: false, expected: true },
                { tag: "user changed the setting meanwhile",
                  reports: [["own", "stop_token_usage_reconciliation", { ok: true }]],
                  change_meanwhile: true, expected: true },
                { tag: "another id first keeps the handler",
                  reports: [["other", "stop_token_usage_reconciliation", { ok: true }],
                            ["own", "stop_token_usage_reconciliation", { ok: true }]],
                  change_meanwhile: false, expected: false }
            ]
        }

        function test_stop_reconciliation(data) {
            const service = createTemporaryObject(service_component, root)
            const request_id = Internal.TokenUsageSettings.stop_reconciliation(service, 7)
            compare(request_id, "stop-1")
            if (data.change_meanwhile)
                Internal.TokenUsageSettings.set_automatic_updates(true)
            for (const report of data.reports)
                service.token_usage_admission_finished(report[0] === "own" ? request_id : "stop-9", report[1],
                                                       report[2])
            compare(Internal.TokenUsageSettings.automatic_updates, data.expected)
        }

        function test_the_handler_goes_after_its_own_report() {
            const service = createTemporaryObject(service_component, root)
            const request_id = Internal.TokenUsageSettings.stop_reconciliation(service, 1)
            service.token_usage_admission_finished(request_id, "stop_token_usage_reconciliation", { ok: false })
            Internal.TokenUsageSettings.set_automatic_updates(true)
            service.token_usage_admission_finished(request_id, "stop_token_usage_reconciliation", { ok: true })
            compare(Internal.TokenUsageSettings.automatic_updates, true)
        }
    }

    TestCase {
        name: "SorvaneIconButton"
        when: windowShown

        function test_sizes_data() {
            return [
                { tag: "control", size: "control", width: QVX_Globals.control_height, height: QVX_Globals.control_height },
                { tag: "row", size: "row", width: 22, height: 18 }
            ]
        }

        function test_sizes(data) {
            const row = createTemporaryObject(icon_button_row_component, root)
            row.button.size = data.size
            compare(row.button.implicitWidth, data.width)
            compare(row.button.implicitHeight, data.height)
            compare(row.button.width, data.width)
            compare(row.button.height, data.height)
        }

        function test_glyph_turns_white_while_active() {
            const button = createTemporaryObject(icon_button_component, root)
            verify(!Qt.colorEqual(button.glyph_color, "white"))
            compare(button.contentItem.color, button.glyph_color)
            button.popup_open = true
            verify(Qt.colorEqual(button.glyph_color, "white"))
            button.popup_open = false
            button.checkable = true
            button.checked = true
            verify(Qt.colorEqual(button.glyph_color, "white"))
            button.checked = false
            button.checkable = false
            mousePress(button)
            verify(Qt.colorEqual(button.glyph_color, "white"))
            mouseRelease(button)
            verify(!Qt.colorEqual(button.glyph_color, "white"))
        }
    }

    TestCase {
        name: "SorvaneSplitViewHandle"
        when: windowShown

        function test_pointer_reach_data() {
            return [
                { tag: "on the line", x: 0.5, inside: true },
                { tag: "4.5 left of it", x: -4.4, inside: true },
                { tag: "past 4.5 left", x: -4.6, inside: false },
                { tag: "4.5 right of it", x: 5.4, inside: true },
                { tag: "past 4.5 right", x: 5.6, inside: false }
            ]
        }

        function test_pointer_reach(data) {
            const handle = createTemporaryObject(handle_component, root)
            compare(handle.pointer_margin, 4.5)
            compare(handle.contains(Qt.point(data.x, 20)), data.inside)
        }

        function test_a_wide_line_needs_no_margin() {
            const handle = createTemporaryObject(handle_component, root, { width: 12 })
            compare(handle.pointer_margin, 0)
            compare(handle.implicitWidth, QVX_Globals.logical_line_width)
            verify(handle.input_blocked)
        }
    }

    TestCase {
        name: "QVX_LoadingCog"
        when: windowShown

        function test_spins_only_while_wanted_and_shown() {
            const cog = createTemporaryObject(cog_component, root)
            const rotation = findChild(cog, "cog_rotation")
            verify(rotation)
            compare(cog.text, "\uf013")
            compare(cog.font.family, QVX_Globals.font_fa7_solid_name)
            verify(!rotation.running)
            cog.animation_running = true
            verify(rotation.running)
            cog.visible = false
            verify(!rotation.running)
            cog.visible = true
            verify(rotation.running)
            cog.parent = null
            verify(!rotation.running)
        }
    }
}
