import QtQuick
import QtTest
import QVX.Merge 1.0

// Stepping through changes with F7 and the buttons, the initial reveal, and the panes' shared scrolling.
TestCase {
    id: test
    name: "DiffViewNavigation"
    width: 1000
    height: 900
    visible: true
    when: windowShown

    property var keysSeen: []

    Component {
        id: hostComponent
        Item {
            property alias view: view
            width: test.width
            height: test.height
            Keys.onPressed: (event) => test.keysSeen.push(event.key)
            QVX_MergeDiffView {
                id: view
                width: parent.width
                height: 700
            }
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    // 1000 rows with one-row changes at rows 3, 500 and 990.
    function texts() {
        const left = [], right = []
        for (let i = 0; i < 1000; ++i) {
            left.push("line " + i)
            right.push(i === 3 || i === 500 || i === 990 ? "changed " + i : "line " + i)
        }
        return [left.join("\n"), right.join("\n")]
    }

    function pane(view, side) {
        return findChild(view, "qvx_merge_" + side + "_text")
    }

    function status(view) {
        return findChild(view, "qvx_merge_row_status").text
    }

    // Sizes the view so that the panes show exactly 40 lines; the hidden editors take a new size once
    // pending events have run.
    function showFortyLines(view) {
        const left = pane(view, "left")
        for (let step = 0; step < 80 && left.vertical_scroll_page !== 40; ++step) {
            const page = left.vertical_scroll_page
            const change = page > 0 ? Math.round((40.5 - page) * left.height / page) : 100
            view.height += change !== 0 ? change : (page < 40 ? 1 : -1)
            wait(0)
        }
        compare(left.vertical_scroll_page, 40)
        compare(pane(view, "right").vertical_scroll_page, 40)
    }

    function loadedView() {
        const host = createTemporaryObject(hostComponent, test)
        const view = host.view
        const [left, right] = texts()
        verify(view.load_texts(left, false, right, false, "rows.txt"))
        showFortyLines(view)
        return view
    }

    function compareFirstLines(view, line) {
        compare(pane(view, "left").vertical_scroll_value, line)
        compare(pane(view, "right").vertical_scroll_value, line)
    }

    function test_f7_steps_through_the_changes_without_wrapping() {
        const view = loadedView()
        tryCompare(findChild(view, "qvx_merge_row_status"), "text", "Row 4")
        compareFirstLines(view, 0)

        pane(view, "right").forceActiveFocus()
        keysSeen = []
        keyClick(Qt.Key_F7)
        compareFirstLines(view, 480)
        compare(status(view), "Row 501")
        keyClick(Qt.Key_F7)
        compareFirstLines(view, 960)
        compare(status(view), "Row 991")
        keyClick(Qt.Key_F7)
        compareFirstLines(view, 960)
        compare(status(view), "Row 991")
        compare(findChild(view, "qvx_merge_next_hunk_action").enabled, false)
        keyClick(Qt.Key_F7, Qt.ShiftModifier)
        compareFirstLines(view, 480)
        compare(status(view), "Row 501")
        compare(findChild(view, "qvx_merge_next_hunk_action").enabled, true)

        keyClick(Qt.Key_F8)
        compare(keysSeen.indexOf(Qt.Key_F7), -1, "F7 is consumed, even when nothing moves")
        verify(keysSeen.indexOf(Qt.Key_F8) >= 0, "other keys pass")

        view.go_to_previous_hunk()
        compare(status(view), "Row 4")
        compare(findChild(view, "qvx_merge_previous_hunk_action").enabled, false)
    }

    function test_the_initial_reveal_happens_once_and_never_after_the_user_scrolled() {
        const view = loadedView()
        const rowStatus = findChild(view, "qvx_merge_row_status")
        tryCompare(rowStatus, "text", "Row 4")
        pane(view, "left").scrollVertical(200)
        view.height -= 1
        waitForRendering(view)
        compareFirstLines(view, 200)

        const [left, right] = texts()
        verify(view.load_texts(right, false, left, false, "rows.txt"))
        pane(view, "left").scrollVertical(100)
        waitForRendering(view)
        view.height += 1
        waitForRendering(view)
        compareFirstLines(view, 100)
        compare(rowStatus.text, "Rows -")
    }

    function test_the_scroll_bar_and_either_pane_scroll_both() {
        const view = loadedView()
        tryCompare(findChild(view, "qvx_merge_row_status"), "text", "Row 4")
        let bar = null
        for (let i = 0; i < view.children.length; ++i)
            if (view.children[i].orientation === Qt.Vertical)
                bar = view.children[i]
        verify(bar)
        compare(bar.visible, true)
        bar.position = 0.5
        tryCompare(pane(view, "left"), "vertical_scroll_value", 500)
        compare(pane(view, "right").vertical_scroll_value, 500)

        const leftSpy = createTemporaryObject(spyComponent, test, {target: pane(view, "left"),
                                                                   signalName: "verticalScrolled"})
        const rightSpy = createTemporaryObject(spyComponent, test, {target: pane(view, "right"),
                                                                    signalName: "verticalScrolled"})
        pane(view, "left").scrollVertical(300)
        compare(leftSpy.count, 1)
        compare(rightSpy.count, 1)
        compareFirstLines(view, 300)
        compare(bar.position, 0.3)
    }
}
