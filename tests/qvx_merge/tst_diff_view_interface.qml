import QtQuick
import QtTest
import QVX.Merge 1.0

// The view as QML sees it: loading, refusals, viewer mode, property writes and layout.
TestCase {
    id: test
    name: "DiffViewInterface"
    width: 1200
    height: 600
    visible: true
    when: windowShown

    readonly property var signalNames: [
        "unified_diff_changed", "loaded_changed", "load_error_changed", "edit_error_changed",
        "left_text_changed", "right_text_changed", "text_changed", "modified_changed", "viewer_mode_changed",
        "merge_enabled_changed", "editor_font_changed", "menu_font_changed", "find_panel_style_changed",
        "dark_mode_changed", "style_changed", "toolbar_layout_changed", "save_status_text_changed",
        "host_context_actions_changed", "host_context_action_triggered", "save_requested"
    ]
    property var emitted: []

    Component {
        id: viewComponent
        QVX_MergeDiffView {
            width: test.width
            height: test.height
        }
    }

    function makeView() {
        const view = createTemporaryObject(viewComponent, test)
        verify(view)
        for (const name of signalNames)
            view[name].connect(function () { test.emitted.push(name) })
        emitted = []
        return view
    }

    function pane(view, side) {
        return findChild(view, "qvx_merge_" + side + "_text")
    }

    function control(view, name) {
        return findChild(view, "qvx_merge_" + name)
    }

    function test_a_real_git_diff_loads_with_its_texts_flags_and_rows() {
        const view = makeView()
        const diff = quick_test_support.git_diff_no_index("old.txt", "one\ntwo\nthree\nfour\n",
                                                          "new.txt", "one\n2\nthree\nfour\nfive")
        verify(diff.indexOf("@@") > 0, diff)

        view.unified_diff = diff
        compare(emitted, ["left_text_changed", "right_text_changed", "text_changed", "unified_diff_changed",
                          "loaded_changed", "load_error_changed"])
        compare(view.loaded, true)
        compare(view.load_error, {})
        compare(view.left_text, "one\ntwo\nthree\nfour")
        compare(view.right_text, "one\n2\nthree\nfour\nfive")
        compare(view.left_text_had_final_newline, true)
        compare(view.right_text_had_final_newline, false)
        compare(control(view, "added_line_count").text, "2(+)")
        compare(control(view, "deleted_line_count").text, "1(-)")
        // one | two:2 | three | four | -:five
        compare(pane(view, "left").text, "one\ntwo\nthree\nfour\n")
        compare(pane(view, "right").text, "one\n2\nthree\nfour\nfive")

        emitted = []
        view.unified_diff = diff
        compare(emitted, [], "the same text is not loaded again")
    }

    function test_refused_input_empties_the_view() {
        const view = makeView()
        verify(view.load_texts("a\nb", false, "a\nc", false, "x.txt"))
        emitted = []

        view.unified_diff = "garbage"
        compare(emitted, ["left_text_changed", "right_text_changed", "text_changed", "unified_diff_changed",
                          "loaded_changed", "load_error_changed"])
        compare(view.load_error, {"code": "invalid", "message": "Unexpected line outside a hunk.",
                                  "line": 1, "column": 1})
        compare(view.loaded, false)
        compare(view.unified_diff, "garbage")
        compare(view.left_text, "")
        compare(view.right_text, "")
        compare(pane(view, "left").text, "")
        compare(pane(view, "right").text, "")

        verify(view.load_texts("x", false, "y", false, ""))
        compare(view.unified_diff, "")
        compare(view.load_error, {})

        verify(!view.load_texts("a\n", false, "b", false, ""))
        compare(view.load_error, {"code": "invalid_text_state",
                                  "message": "Text ending in LF must have a final newline."})
        compare(view.loaded, false)
        verify(view.load_texts("a\n", true, "b", true, ""))
        compare(view.left_text, "a\n", "a final line feed stays part of the text")
    }

    // Lines end where the model ends them, a lone carriage return included, so every row has its pane line.
    function test_pane_lines_follow_the_rows_with_any_line_end() {
        const view = makeView()
        verify(view.load_texts("a\rb\r\nc", false, "a\rB\nc\rd", false, ""))
        compare(pane(view, "left").text.split("\n").length, pane(view, "right").text.split("\n").length)
        compare(pane(view, "left").text, "a\nb\nc\n")
        compare(pane(view, "right").text, "a\nB\nc\nd")
    }

    function test_viewer_mode_refuses_edits_and_keeps_editing_controls_disabled() {
        const view = makeView()
        let left = "", right = ""
        for (let i = 0; i < 200; ++i) {
            left += "line " + i + "\n"
            right += "line " + (i === 5 || i === 100 || i === 190 ? "changed " : "") + i + "\n"
        }
        verify(view.load_texts(left, true, right, true, "notes.txt"))
        tryCompare(control(view, "row_status"), "text", "Row 6")
        compare(control(view, "previous_hunk_action").enabled, false)
        compare(control(view, "next_hunk_action").enabled, true)

        const rightPane = pane(view, "right")
        const before = rightPane.text
        const leftPane = pane(view, "left")
        leftPane.forceActiveFocus()
        keySequence("Ctrl+A")
        keySequence("Ctrl+C")
        rightPane.forceActiveFocus()
        verify(rightPane.activeFocus)
        keyClick(Qt.Key_X)
        keyClick(Qt.Key_Backspace)
        keyClick(Qt.Key_Return)
        keySequence("Ctrl+V")
        compare(rightPane.text, before)
        compare(view.right_text, right)

        view.go_to_next_hunk()
        compare(control(view, "row_status").text, "Row 101")
        compare(control(view, "previous_hunk_action").enabled, true)
        for (const name of ["undo_action", "redo_action", "save_action", "copy_left_to_right_action",
                            "copy_right_to_left_action"])
            compare(control(view, name).enabled, false, name)

        view.viewer_mode = false
        compare(control(view, "copy_left_to_right_action").enabled, true)
        compare(control(view, "copy_right_to_left_action").enabled, true)
        view.right_merge_enabled = false
        compare(control(view, "copy_left_to_right_action").enabled, false)
    }

    function test_property_writes_data() {
        return [
            {tag: "negative margin", property: "toolbar_button_top_margin", value: -5, expected: 0},
            {tag: "NaN margin", property: "toolbar_button_top_margin", value: NaN, expected: 0},
            {tag: "infinite margin", property: "toolbar_button_bottom_margin", value: Infinity, expected: 0},
            {tag: "margin within tolerance", property: "toolbar_button_top_margin", value: 26.0005, expected: 26},
            {tag: "empty save status", property: "save_status_text", value: "", expected: "Saved"},
        ]
    }

    function test_property_writes(data) {
        const view = makeView()
        view[data.property] = data.value
        compare(view[data.property], data.expected)
    }

    function test_host_actions_are_signalled_on_every_write() {
        const view = makeView()
        view.host_context_actions = [{"text": "Open"}]
        view.host_context_actions = [{"text": "Open"}]
        compare(emitted, ["host_context_actions_changed", "host_context_actions_changed"])
    }

    function test_panes_share_the_width_with_a_gap_only_when_there_is_room() {
        const view = makeView()
        verify(view.load_texts("a", false, "b", false, ""))
        const left = findChild(view, "qvx_merge_left_container")
        const right = findChild(view, "qvx_merge_right_container")
        view.width = 100
        compare(right.x - left.width, 8)
        compare(left.width + 8 + right.width, 100)
        view.width = 8
        compare(right.x, left.width)
        compare(left.width + right.width, 8)
    }

    function test_a_view_shorter_than_its_toolbar_hides_it() {
        const view = makeView()
        verify(view.load_texts("a", false, "b", false, ""))
        const toolbar = findChild(view, "qvx_merge_toolbar")
        const left = findChild(view, "qvx_merge_left_container")
        verify(toolbar.implicitHeight > 0)
        compare(left.y, toolbar.implicitHeight)
        view.height = toolbar.implicitHeight
        compare(toolbar.visible, false)
        compare(left.y, 0)
        compare(left.height, view.height)
    }

    function test_toolbar_tightens_then_wraps() {
        const view = makeView()
        const controls = findChild(view, "qvx_merge_toolbar_controls")
        const stats = findChild(view, "qvx_merge_line_stats")
        const statsRight = stats.x + stats.implicitWidth
        const normalRow = controls.rowWidth(controls.widestButton + 8, 8)
        const compactRow = controls.rowWidth(controls.widestButton + 4, 4)

        view.width = Math.ceil(statsRight + normalRow + 12 + 12)
        compare(controls.compact, false)
        compare(controls.wrapping, false)
        verify(controls.x >= statsRight + 12)

        view.width = Math.floor(statsRight + normalRow + 12 + 12) - 1
        compare(controls.compact, true)
        compare(controls.wrapping, false)
        compare(controls.spacing, 4)

        view.width = Math.floor(statsRight + compactRow + 8 + 12) - 1
        compare(controls.wrapping, true)
        compare(stats.y, 26)
        compare(controls.x, 12)
        compare(controls.y, 26 + stats.implicitHeight + 4)
    }
}
