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

    function test_a_match_in_the_saved_text_is_revealed_while_the_edits_leave_it() {
        const view = focusedView()
        const status = findChild(view, "qvx_merge_row_status")
        typeOnLine(4, "x")
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        for (let i = 1; i < 6; ++i)
            keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Home)
        keyClick("q")
        typeOnLine(8, "z")
        const cases = [
            {title: "line 0", line: 0, column: 0, length: 1, found: false},
            {title: "past the saved line", line: 3, column: 5, length: 10, found: false},
            {title: "typed after the match", line: 4, column: 0, length: 4, found: true},
            {title: "inserted before the match", line: 6, column: 1, length: 4, found: false},
            {title: "empty match at the edit", line: 8, column: 6, length: 0, found: false},
            {title: "empty match before the edit", line: 8, column: 2, length: 0, found: true},
        ]
        for (const c of cases) {
            compare(view.reveal_right_match(c.line, c.column, c.length), c.found, c.title)
            if (c.found)
                compare(status.text, "Row " + c.line, c.title)
        }
    }
}
