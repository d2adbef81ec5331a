import QtQuick
import QtTest
import QVX.Merge 1.0

// The save handshake: Ctrl+S asks the host once, begin_save freezes the comparison, finish_save makes it
// the baseline; edits made while the host writes stay modified.
TestCase {
    id: test
    name: "DiffViewSave"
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

    Component {
        id: spyComponent
        SignalSpy {}
    }

    function pane(view, side) {
        return findChild(view, "qvx_merge_" + side + "_text")
    }

    function lines(count) {
        const all = []
        for (let i = 1; i <= count; ++i)
            all.push("line " + i)
        return all.join("\n")
    }

    function focusedView() {
        const view = createTemporaryObject(viewComponent, test)
        verify(view.load_texts(lines(12), false, lines(12), false, "lines.txt"))
        waitForRendering(view)
        pane(view, "right").forceActiveFocus()
        tryVerify(() => pane(view, "right").activeFocus)
        return view
    }

    // Types at the end of a 1-based line.
    function typeOnLine(line, text) {
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        for (let i = 1; i < line; ++i)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_End)
        keyClick(text)
    }

    function test_save_handshake() {
        const view = focusedView()
        const requests = createTemporaryObject(spyComponent, test, {target: view, signalName: "save_requested"})
        const status = findChild(view, "qvx_merge_save_status")
        compare(status.text, "Saved")
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(requests.count, 0, "nothing to save")

        typeOnLine(5, "x")
        compare(view.modified, true)
        compare(status.text, "Modified")
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(requests.count, 1)
        compare(view.begin_save(), "1")
        compare(view.begin_save(), "", "one save at a time")
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(requests.count, 1, "no request while a save is pending")
        compare(findChild(view, "qvx_merge_save_action").enabled, false)
        verify(view.finish_save("1", false))
        compare(view.modified, true, "a failed save keeps the baseline")

        const id = view.begin_save()
        compare(id, "2")
        typeOnLine(9, "y")
        compare(view.finish_save("1", true), false, "an old id")
        verify(view.finish_save(id, true))
        compare(view.modified, true, "the edit made while the host wrote stays")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(view.modified, false, "only line 9 was dirty")
        keyClick(Qt.Key_Z, Qt.ControlModifier)
        compare(view.modified, true, "undoing past the saved text")
        keyClick(Qt.Key_Y, Qt.ControlModifier)
        compare(view.modified, false, "back at the saved text")

        view.save_status_text = "Writing"
        compare(status.text, "Writing")
        typeOnLine(2, "q")
        compare(status.text, "Writing", "the host's text before Modified")

        const late = view.begin_save()
        verify(view.load_texts("a", false, "b", false, "x.txt"))
        compare(view.finish_save(late, true), false, "a load drops the pending save")
    }

    function test_a_unified_diff_is_never_saved() {
        const view = createTemporaryObject(viewComponent, test)
        const requests = createTemporaryObject(spyComponent, test, {target: view, signalName: "save_requested"})
        verify(view.load_unified_diff("--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"))
        waitForRendering(view)
        pane(view, "right").forceActiveFocus()
        tryVerify(() => pane(view, "right").activeFocus)
        keyClick(Qt.Key_End)
        keyClick("z")
        compare(view.modified, true)
        keyClick(Qt.Key_S, Qt.ControlModifier)
        compare(requests.count, 0)
        compare(findChild(view, "qvx_merge_save_action").enabled, false)
        compare(view.begin_save(), "")
    }
}
