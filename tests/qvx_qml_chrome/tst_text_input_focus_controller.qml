import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 400
    height: 320

    QVX_TextInputFocusController {
        id: controller
    }

    Item {
        id: panel
        anchors.fill: parent

        TextField {
            id: field
            x: 10; y: 10; width: 150; height: 30
        }
        // Each sits in a focus scope of its own, so both keep their focus inside it at once.
        FocusScope {
            x: 200; y: 10; width: 190; height: 30
            TextField { id: scoped_first; width: 90; height: 30 }
        }
        FocusScope {
            x: 300; y: 50; width: 90; height: 30
            TextField { id: scoped_second; anchors.fill: parent }
        }
        Item {
            id: clipper
            x: 10; y: 50; width: 50; height: 30
            clip: true
            TextField { id: clipped; width: 150; height: 30 }
        }
        Button {
            id: button
            x: 10; y: 90; width: 120; height: 30
            TextInput { id: button_input; width: 40; height: 30 }
        }
        SpinBox {
            id: spin_box
            x: 200; y: 90
            editable: true
            focusPolicy: Qt.NoFocus
        }
        CheckBox {
            id: check_box
            x: 10; y: 130
        }
        ComboBox {
            id: combo_box
            x: 200; y: 140; width: 150
            model: ["alpha", "beta", "gamma"]
        }
        FocusScope {
            x: 10; y: 180; width: 150; height: 30
            TextField {
                id: menu_owner
                anchors.fill: parent
                Menu {
                    id: menu
                    y: 30
                    MenuItem { text: "Cut" }
                    MenuItem { text: "Copy" }
                }
            }
        }
    }

    // Nothing takes presses down here.
    readonly property point empty_spot: Qt.point(380, 300)

    Component {
        id: scope_component
        Item {}
    }
    Component {
        id: window_component
        Window { width: 50; height: 50 }
    }
    SignalSpy { id: window_spy; target: controller; signalName: "window_changed" }
    SignalSpy { id: scope_spy; target: controller; signalName: "scope_changed" }

    TestCase {
        name: "TextInputFocusController"
        when: windowShown

        function init() {
            controller.include_controls = false
            controller.scope = null
            controller.window = root.Window.window
            root.Window.window.requestActivate()
            tryCompare(root.Window.window, "active", true, 5000)
            panel.visible = true
        }

        function cleanup() {
            menu.close()
            combo_box.popup.close()
            tryCompare(menu, "visible", false, 5000)
            tryCompare(combo_box.popup, "visible", false, 5000)
            for (const item of [field, scoped_first, scoped_second, clipped, button_input, spin_box, check_box,
                                combo_box, menu_owner])
                item.focus = false
        }

        function press_at(point) {
            mousePress(root, point.x, point.y)
        }

        function test_press_outside_every_editor_clears_at_the_press() {
            field.forceActiveFocus()
            press_at(empty_spot)
            verify(!field.focus)
            compare(field.focusReason, Qt.MouseFocusReason)
            mouseRelease(root, empty_spot.x, empty_spot.y)
        }

        function test_press_inside_the_focused_field_keeps_it() {
            field.forceActiveFocus()
            mouseClick(field, 20, 15)
            verify(field.activeFocus)
            // The timer that would resolve the press a turn later finds nothing left to do.
            mouseClick(field, 30, 15)
            tryVerify(() => field.activeFocus)
            verify(field.focus)
        }

        function test_press_on_a_clipped_away_part_clears() {
            clipped.forceActiveFocus()
            mousePress(root, 110, 65)
            verify(!clipped.focus)
            compare(clipped.focusReason, Qt.MouseFocusReason)
            mouseRelease(root, 110, 65)
        }

        function test_press_in_a_second_editor_takes_focus_from_the_first_only() {
            scoped_first.forceActiveFocus()
            scoped_second.forceActiveFocus()
            verify(scoped_first.focus)
            mouseClick(scoped_second, 10, 10)
            verify(!scoped_first.focus)
            verify(scoped_second.activeFocus)
        }

        function test_press_on_the_editors_menu_keeps_it_and_focus_cleared_under_it_stays_cleared() {
            menu_owner.forceActiveFocus()
            menu.open()
            tryCompare(menu, "opened", true, 5000)
            const entry = menu.itemAt(0)
            mouseClick(entry, 10, entry.height / 2)
            tryCompare(menu, "visible", false, 5000)
            verify(menu_owner.focus)

            menu.open()
            tryCompare(menu, "opened", true, 5000)
            press_at(empty_spot)
            verify(!menu_owner.focus)
            mouseRelease(root, empty_spot.x, empty_spot.y)
            tryCompare(menu, "visible", false, 5000)
            verify(!menu_owner.activeFocus)
            verify(!menu_owner.focus)
        }

        function test_the_window_and_the_editors_eligibility() {
            const window = root.Window.window
            const cases = [
                { tag: "window hidden", reason: Qt.OtherFocusReason,
                  apply: () => window.hide(), undo: () => { window.show(); window.requestActivate() } },
                { tag: "parent hidden", reason: Qt.OtherFocusReason,
                  apply: () => panel.visible = false, undo: () => panel.visible = true },
            ]
            for (const c of cases) {
                tryCompare(window, "active", true, 5000)
                field.forceActiveFocus()
                verify(field.activeFocus, c.tag)
                c.apply()
                tryVerify(() => !field.focus, 5000, c.tag)
                compare(field.focusReason, c.reason, c.tag)
                c.undo()
            }
        }

        function test_activating_another_window_clears_with_the_active_window_reason() {
            field.forceActiveFocus()
            const other = createTemporaryObject(window_component, root)
            other.show()
            other.requestActivate()
            tryVerify(() => !field.focus, 5000)
            compare(field.focusReason, Qt.ActiveWindowFocusReason)
        }

        function test_boundaries() {
            const up = spin_box.up.indicator
            const up_point = up.mapToItem(root, up.width / 2, up.height / 2)
            const button_point = button.mapToItem(root, 100, 15)
            const cases = [
                // A text input inside a button is its own boundary: the rest of the button is outside.
                { tag: "input in a button", include_controls: false, editor: button_input,
                  point: button_point, kept: false },
                { tag: "input in a button with controls", include_controls: true, editor: button_input,
                  point: button_point, kept: false },
                // A focus-scope control whose content item is the text input stands for it.
                { tag: "spin box editor with controls", include_controls: true, editor: spin_box.contentItem,
                  point: up_point, kept: true },
                { tag: "check box", include_controls: false, editor: check_box, point: empty_spot, kept: true },
                { tag: "check box with controls", include_controls: true, editor: check_box,
                  point: empty_spot, kept: false },
            ]
            // A control may take the focus back for its editor once it gets the press, so what counts is
            // whether the editor lost its focus on the way.
            for (const c of cases) {
                controller.include_controls = c.include_controls
                c.editor.forceActiveFocus()
                verify(c.editor.activeFocus, c.tag)
                let lost = false
                const note_loss = () => { if (!c.editor.activeFocus) lost = true }
                c.editor.activeFocusChanged.connect(note_loss)
                mouseClick(root, c.point.x, c.point.y)
                c.editor.activeFocusChanged.disconnect(note_loss)
                compare(!lost, c.kept, c.tag)
                c.editor.focus = false
            }
        }

        function test_a_combo_box_list_entry_counts_against_the_combo_box() {
            controller.include_controls = true
            combo_box.forceActiveFocus()
            combo_box.popup.open()
            tryCompare(combo_box.popup, "opened", true, 5000)
            const entry = combo_box.popup.contentItem.itemAtIndex(2)
            mouseClick(entry, entry.width / 2, entry.height / 2)
            tryCompare(combo_box.popup, "visible", false, 5000)
            compare(combo_box.currentIndex, 2)
            verify(combo_box.focus)
            press_at(empty_spot)
            verify(!combo_box.focus)
            mouseRelease(root, empty_spot.x, empty_spot.y)
        }

        function test_a_scope_without_the_editor_stops_tracking_it() {
            field.forceActiveFocus()
            const outside = createTemporaryObject(scope_component, root)
            controller.scope = outside
            verify(field.focus)
            mouseClick(root, empty_spot.x, empty_spot.y)
            verify(field.focus)
        }

        function test_destroying_the_scope_detaches_the_window() {
            const scope = scope_component.createObject(root)
            controller.scope = scope
            window_spy.clear()
            scope_spy.clear()
            scope.destroy()
            tryCompare(controller, "window", null, 5000)
            compare(window_spy.count, 1)
            compare(scope_spy.count, 1)
            compare(controller.scope, null)
        }
    }
}
