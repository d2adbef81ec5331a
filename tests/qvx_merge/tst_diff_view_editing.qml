import QtQuick
import QtTest
import QVX.Merge 1.0

// Editing the right pane from the keyboard: text edits, line splits and joins, the final newline, and
// the view's own undo history behind Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
TestCase {
    id: test
    name: "DiffViewEditing"
    width: 900
    height: 500
    visible: true
    when: windowShown

    Component {
        id: viewComponent
        QVX_MergeDiffView {
            width: test.width
            height: test.height
            viewer_mode: false
        }
    }

    function pane(view, side) {
        return findChild(view, "qvx_merge_" + side + "_text")
    }

    function state(view) {
        return [view.right_text, view.right_text_had_final_newline]
    }

    function editedView() {
        const view = createTemporaryObject(viewComponent, test)
        verify(view.load_texts("a\nb\nc", false, "a\nb\nc", false, "letters.txt"))
        waitForRendering(view)
        pane(view, "right").forceActiveFocus()
        tryVerify(() => pane(view, "right").activeFocus)
        return view
    }

    function test_keyboard_session_edits_and_walks_the_history() {
        const view = editedView()
        const states = [state(view)]
        compare(view.modified, false)
        compare(findChild(view, "qvx_merge_undo_action").enabled, false)

        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_End)
        keyClick("X")
        compare(view.right_text, "a\nbX\nc")
        compare(view.modified, true)
        compare(findChild(view, "qvx_merge_undo_action").enabled, true)
        states.push(state(view))

        keyClick(Qt.Key_Left)
        keyClick(Qt.Key_Return)
        compare(view.right_text, "a\nb\nX\nc", "Enter splits the line")
        states.push(state(view))

        keyClick(Qt.Key_End, Qt.ControlModifier)
        keyClick(Qt.Key_Return)
        compare(view.right_text, "a\nb\nX\nc", "Enter at the end adds no empty line")
        compare(view.right_text_had_final_newline, true, "it gives the text its final newline")
        compare(pane(view, "right").text, "a\nb\nX\nc")
        states.push(state(view))

        keyClick(Qt.Key_Home, Qt.ControlModifier)
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Down, Qt.ShiftModifier)
        keyClick(Qt.Key_Down, Qt.ShiftModifier)
        keyClick(Qt.Key_Delete)
        compare(view.right_text, "a\nc")
        compare(pane(view, "right").text, "a\n\nc", "the deleted line b leaves a padding line")
        states.push(state(view))

        keyClick(Qt.Key_Backspace)
        compare(view.right_text, "ac", "Backspace under a padding line joins to the previous real line")
        compare(view.right_text_had_final_newline, true)
        states.push(state(view))

        for (let step = states.length - 2; step >= 0; --step) {
            keyClick(Qt.Key_Z, Qt.ControlModifier)
            compare(state(view), states[step], "undo to step " + step)
            compare(view.modified, step !== 0)
        }
        compare(pane(view, "right").text, "a\nb\nc")
        compare(findChild(view, "qvx_merge_undo_action").enabled, false)
        compare(findChild(view, "qvx_merge_redo_action").enabled, true)
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(state(view), states[0], "nothing left to undo")

        for (let step = 1; step < states.length; ++step) {
            if (step % 2)
                keyClick(Qt.Key_Z, Qt.ControlModifier | Qt.ShiftModifier)
            else
                keyClick(Qt.Key_Y, Qt.ControlModifier)
            compare(state(view), states[step], "redo to step " + step)
        }
        compare(findChild(view, "qvx_merge_redo_action").enabled, false)
        compare(view.edit_error, "")
    }

    function test_viewer_mode_refuses_typing_and_history_keys() {
        const view = editedView()
        view.viewer_mode = true
        pane(view, "right").forceActiveFocus()
        keyClick("Q")
        compare(view.right_text, "a\nb\nc")
        view.viewer_mode = false
        pane(view, "right").forceActiveFocus()
        keyClick("Q")
        compare(view.right_text, "Qa\nb\nc")
        view.viewer_mode = true
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(view.right_text, "Qa\nb\nc", "no undo in viewer mode")
        compare(findChild(view, "qvx_merge_undo_action").enabled, false)
    }
}
