import QtQuick
import QtTest
import QVX_Framework 1.0
import Sorvane_Test 1.0
import "qrc:/qml"

Item {
    id: root
    width: 1200
    height: 700

    Component { id: manager_component; Fake_git_log_manager {} }
    Component {
        id: panel_component
        GitLogViewerPanel {
            width: root.width
            height: root.height
        }
    }
    // Measures a text the way the file rows draw it.
    TextMetrics {
        id: row_metrics
        font.family: QVX_Globals.font_brano_name
        font.pixelSize: QVX_Globals.reference_font_size_px
    }

    TestCase {
        id: factory
        name: "FilesTableFactory"
    }

    readonly property string working_tree_oid: "__sorvane_working_tree__"
    readonly property var status_labels: ({ "M": "Modified", "A": "Added", "D": "Deleted", "R100": "Renamed",
                                            "T": "Type changed", "C": "Copied", "U": "Conflicted",
                                            "??": "Untracked" })

    function file(path, status, added, removed, extra) {
        return Object.assign({ path: path, old_path: "", status: status, status_label: status_labels[status],
                               comparison_path: path, lines_added: added, lines_removed: removed }, extra || {})
    }

    function commit(oid, extra) {
        return Object.assign({ oid: oid, short_oid: oid.slice(0, 8), parents: "p", author: "Ann", email: "a@x",
                               date_display: "16-Dec-26 10:00:00", subject: "subject " + oid, refs: "", body: "" },
                             extra || {})
    }

    // A panel showing one selected commit (or the working-tree row) with the given changed files.
    function make_panel(files, options) {
        const settings = options || {}
        const selected = settings.working_tree ? commit(working_tree_oid, { is_working_tree: true })
                                               : commit("c1")
        const manager = factory.createTemporaryObject(manager_component, root, {
            repo_path: "/work/repo", branches: [], commits: [selected], commit_files: files })
        const panel = factory.createTemporaryObject(panel_component, root, { git_log_manager: manager })
        factory.tryCompare(panel, "synchronized_git_log_manager", manager)
        panel.selected_commit_oid = selected.oid
        const list = factory.findChild(panel, "git_log_files_list")
        factory.tryVerify(function() { return files.length === 0 || list.itemAtIndex(files.length - 1) !== null })
        return panel
    }

    function displayed_paths(panel) {
        return panel.sorted_commit_files.map(record => record.path)
    }

    TestCase {
        name: "FilesSorting"
        when: windowShown

        // Header clicks from the default order (path ascending); counts of "-" or "" have no number.
        function test_header_clicks_data() {
            const counts = [file("a", "M", "5", "0"), file("b", "M", "-", "0"), file("c", "M", "12", "0"),
                            file("d", "M", "1", "0"), file("e", "M", "", "0")]
            const statuses = [file("z.txt", "M", "1", "1"), file("a.txt", "M", "1", "1"), file("m.txt", "A", "1", "1"),
                              file("B.txt", "M", "1", "1")]
            return [
                { tag: "Added first sorts descending with counts missing last", files: counts, clicks: ["added"],
                  column: "added", ascending: false, order: ["c", "a", "d", "b", "e"] },
                { tag: "Added ascending still puts counts missing last", files: counts, clicks: ["added", "added"],
                  column: "added", ascending: true, order: ["d", "a", "c", "b", "e"] },
                { tag: "a count is read from the start of its text",
                  files: [file("x", "M", "3", "0"), file("y", "M", "12abc", "0"), file("z", "M", "100", "0")],
                  clicks: ["added"], column: "added", ascending: false, order: ["z", "y", "x"] },
                { tag: "Removed after Status starts descending",
                  files: [file("x", "M", "0", "2"), file("y", "M", "0", "7")], clicks: ["status", "removed"],
                  column: "removed", ascending: false, order: ["y", "x"] },
                { tag: "equal statuses by path ascending", files: statuses, clicks: ["status"], column: "status",
                  ascending: true, order: ["m.txt", "a.txt", "B.txt", "z.txt"] },
                { tag: "equal statuses by path ascending also when descending", files: statuses,
                  clicks: ["status", "status"], column: "status", ascending: false,
                  order: ["a.txt", "B.txt", "z.txt", "m.txt"] },
                { tag: "equal counts by path ascending also when descending",
                  files: [file("b", "M", "2", "0"), file("C", "M", "9", "0"), file("a", "M", "2", "0")],
                  clicks: ["added"], column: "added", ascending: false, order: ["C", "a", "b"] },
                { tag: "paths without regard to case first", files: [file("B.txt", "M", "1", "1"), file("a.txt", "M", "1", "1")],
                  clicks: [], column: "path", ascending: true, order: ["a.txt", "B.txt"] },
                { tag: "paths equal but for case by code units",
                  files: [file("a.txt", "M", "1", "1"), file("A.txt", "M", "1", "1"), file("b.txt", "M", "1", "1")],
                  clicks: [], column: "path", ascending: true, order: ["A.txt", "a.txt", "b.txt"] },
                { tag: "the active header flips the direction",
                  files: [file("a.txt", "M", "1", "1"), file("A.txt", "M", "1", "1"), file("b.txt", "M", "1", "1")],
                  clicks: ["path"], column: "path", ascending: false, order: ["b.txt", "a.txt", "A.txt"] },
                { tag: "a status without a label sorts by the status itself",
                  files: [file("k", "M", "1", "1", { status_label: "" }), file("j", "A", "1", "1")],
                  clicks: ["status"], column: "status", ascending: true, order: ["j", "k"] }
            ]
        }

        function test_header_clicks(data) {
            const panel = make_panel(data.files)
            for (const column of data.clicks)
                mouseClick(findChild(panel, "git_log_file_" + column + "_header"))
            compare(panel.file_sort_column, data.column)
            compare(panel.file_sort_ascending, data.ascending)
            compare(displayed_paths(panel), data.order)
            const list = findChild(panel, "git_log_files_list")
            tryVerify(function() { return list.itemAtIndex(0) && list.itemAtIndex(0).file_entry.path === data.order[0] })
            for (const column of ["path", "status", "added", "removed"]) {
                const indicator = findChild(panel, "git_log_file_" + column + "_header_sort_indicator")
                compare(indicator.visible, column === data.column, column)
                if (column === data.column)
                    compare(indicator.text, data.ascending ? "\u25b2" : "\u25bc")
            }
        }

        function test_only_the_four_columns_sort() {
            const panel = make_panel([file("a", "M", "1", "1")])
            panel.request_file_sort("size")
            compare(panel.file_sort_column, "path")
            compare(panel.file_sort_ascending, true)
        }

        // Sorting must not lose the selection: its keys are paths, not positions.
        function test_a_resort_keeps_the_selected_files() {
            const panel = make_panel([file("a", "M", "1", "0"), file("b", "M", "9", "0"), file("c", "M", "5", "0")])
            panel.select_file(panel.sorted_commit_files[0], Qt.NoModifier)
            panel.select_file(panel.sorted_commit_files[1], panel.selection_modifier)
            mouseClick(findChild(panel, "git_log_file_added_header"))
            compare(displayed_paths(panel), ["b", "c", "a"])
            compare(panel.selected_file_entries.map(record => record.path), ["b", "a"])
            compare(findChild(panel, "git_log_files_list").currentIndex, 0)
        }
    }

    TestCase {
        name: "FilesColumns"
        when: windowShown

        function drag_grip(panel, name, distance) {
            const grip = findChild(panel, name)
            mousePress(grip, grip.width / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 + distance / 2, grip.height / 2)
            mouseMove(grip, grip.width / 2 + distance, grip.height / 2)
            mouseRelease(grip, grip.width / 2 + distance, grip.height / 2)
        }

        // Header cells and row cells share one set of widths, so a dragged edge moves both. Without room made
        // by a narrower Path, this pane leaves Status at its least width.
        function test_dragged_edges_data() {
            return [
                { tag: "Path narrower", room: 0, column: "path", distance: -40, expected: "moved" },
                { tag: "Path far too narrow stops at its least width", room: 0, column: "path", distance: -500,
                  expected: 160 },
                { tag: "Path far too wide stops at the room the other columns need", room: 0, column: "path",
                  distance: 3000, expected: "path room" },
                { tag: "Status wider once Path made room", room: -500, column: "status", distance: 10,
                  expected: "moved" },
                { tag: "Status far too narrow stops at its least width", room: -500, column: "status", distance: -500,
                  expected: 80 }
            ]
        }

        function test_dragged_edges(data) {
            const panel = make_panel([file("a.txt", "M", "1", "1")])
            const list = findChild(panel, "git_log_files_list")
            const path_room = () => panel.table_content_width(list.width, 4) - 224
            // The list takes its width once the panel is laid out, which a loaded machine can delay; a grip
            // dragged before has no room to move in.
            tryVerify(() => path_room() > 160)
            if (data.room !== 0)
                drag_grip(panel, "git_log_file_path_grip", data.room)
            const header = findChild(panel, "git_log_file_" + data.column + "_header")
            const before = header.width
            drag_grip(panel, "git_log_file_" + data.column + "_grip", data.distance)
            const expected = data.expected === "moved" ? before + data.distance
                           : data.expected === "path room" ? path_room()
                           : data.expected
            tryVerify(function() { return Math.abs(header.width - expected) < 0.5 }, 5000,
                      "header " + header.width + " expected " + expected)
            compare(findChild(list.itemAtIndex(0), "git_log_file_" + data.column + "_text").width, header.width)
        }
    }

    TestCase {
        name: "FilesPlainText"
        when: windowShown

        function test_markup_in_a_path_or_status_reads_literally() {
            const path = "<b>x</b>.txt"
            const status = "<i>odd</i>"
            const panel = make_panel([file(path, "M", "1", "1", { status_label: status })])
            const row = findChild(panel, "git_log_files_list").itemAtIndex(0)
            for (const [name, text] of [["git_log_file_path_text", path], ["git_log_file_status_text", status]]) {
                const label = findChild(row, name)
                compare(label.text, text)
                row_metrics.text = text
                // Interpreted as markup the tags would vanish and the text would be narrower.
                fuzzyCompare(label.contentWidth, row_metrics.advanceWidth, 1)
                verify(!label.truncated, name)
            }
        }
    }

    TestCase {
        id: selection_case
        name: "FilesSelection"
        when: windowShown

        readonly property int file_count: 6

        function six_files() {
            const files = []
            for (let index = file_count - 1; index >= 0; --index)
                files.push(file("f" + index + ".txt", "M", "1", "1"))
            return files
        }

        function key_of(index) {
            return "file|f" + index + ".txt"
        }

        function row_point(panel, index) {
            return { x: 40, y: index * panel.row_height + panel.row_height / 2 }
        }

        function modifiers_of(names, toggle_modifier) {
            let flags = Qt.NoModifier
            for (const name of names) {
                flags |= name === "Sel" ? toggle_modifier
                       : name === "Other" ? (toggle_modifier === Qt.MetaModifier ? Qt.ControlModifier : Qt.MetaModifier)
                       : name === "Shift" ? Qt.ShiftModifier : Qt.AltModifier
            }
            return flags
        }

        readonly property var key_codes: ({ Up: Qt.Key_Up, Down: Qt.Key_Down, Home: Qt.Key_Home, End: Qt.Key_End,
                                            PageUp: Qt.Key_PageUp, PageDown: Qt.Key_PageDown, Space: Qt.Key_Space,
                                            Escape: Qt.Key_Escape })

        // A step is "[Mod+]Key", "[Mod+]click:N", "right:N" or "below". The flavour "input" drives the table
        // with real events under this platform's selection modifier; "osx" and "linux" compute key and click
        // steps through the table's own functions with that system's modifier.
        function run_step(panel, step, flavour) {
            const list = findChild(panel, "git_log_files_list")
            const parts = step.split("+")
            const action = parts.pop()
            const toggle_modifier = panel.selection_modifier_for(flavour === "input" ? Qt.platform.os : flavour)
            const modifiers = modifiers_of(parts, toggle_modifier)
            const pointer = action.split(":")
            if (pointer[0] === "below") {
                mouseClick(list, 40, file_count * panel.row_height + 30)
            } else if (pointer[0] === "right") {
                const point = row_point(panel, Number(pointer[1]))
                mouseClick(list, point.x, point.y, Qt.RightButton)
                const menu = findChild(panel, "git_log_file_context_menu")
                tryCompare(menu, "opened", true)
                compare(panel.context_file_entry.path, "f" + pointer[1] + ".txt")
                menu.close()
                tryCompare(menu, "visible", false)
            } else if (pointer[0] === "click") {
                const index = Number(pointer[1])
                if (flavour === "input") {
                    const point = row_point(panel, index)
                    mouseClick(list, point.x, point.y, Qt.LeftButton, modifiers)
                } else {
                    panel.apply_file_selection(panel.file_selection_after_click(panel.file_selection, key_of(index),
                                                                                modifiers, toggle_modifier))
                }
            } else if (flavour === "input") {
                list.forceActiveFocus()
                keyClick(key_codes[action], modifiers)
            } else {
                const page = Math.max(1, Math.floor(list.height / panel.row_height))
                const state = panel.file_selection_after_key(panel.file_selection, key_codes[action], modifiers,
                                                             toggle_modifier, page, false)
                if (state !== null)
                    panel.apply_file_selection(state)
            }
        }

        function test_sequences_data() {
            const cases = [
                { tag: "Shift+Down without an anchor selects only the target", steps: ["Shift+Down"],
                  keys: [0], anchor: 0, endpoint: 0 },
                { tag: "Up with no current row goes to the first", steps: ["Up"], keys: [0], anchor: 0, endpoint: 0 },
                { tag: "Down moves the selection", steps: ["Down", "Down"], keys: [1], anchor: 1, endpoint: 1 },
                { tag: "the modifier with Down moves the frame, with Space toggles",
                  steps: ["Down", "Sel+Down", "Sel+Down", "Sel+Space"], keys: [0, 2], anchor: 2, endpoint: 2 },
                { tag: "the modifier with Space toggles a selected row off", steps: ["click:3", "Sel+Space"],
                  keys: [], anchor: 3, endpoint: 3 },
                { tag: "the other system's modifier neither moves the frame nor toggles",
                  steps: ["click:1", "Other+Down", "Other+click:3"], keys: [3], anchor: 3, endpoint: 3 },
                { tag: "Alt+Down is left alone", steps: ["click:1", "Alt+Down"], keys: [1], anchor: 1, endpoint: 1 },
                { tag: "Shift+click selects from the anchor", steps: ["click:1", "Shift+click:3"],
                  keys: [1, 2, 3], anchor: 1, endpoint: 3 },
                { tag: "modifier clicks add and remove", steps: ["click:1", "Sel+click:3", "Sel+click:1"],
                  keys: [3], anchor: 1, endpoint: 1 },
                { tag: "both modifiers add a range", steps: ["click:0", "Sel+click:3", "Sel+Shift+Down"],
                  keys: [0, 3, 4], anchor: 3, endpoint: 4 },
                { tag: "Shift+Home ranges back to the first row", steps: ["End", "Shift+Home"],
                  keys: [0, 1, 2, 3, 4, 5], anchor: 5, endpoint: 0 },
                { tag: "Page Down stops at the last row", steps: ["Down", "PageDown"], keys: [5], anchor: 5, endpoint: 5 },
                { tag: "Page Up stops at the first row", steps: ["End", "PageUp"], keys: [0], anchor: 0, endpoint: 0 },
                { tag: "Escape clears but keeps anchor and endpoint", steps: ["click:1", "Shift+click:3", "Escape"],
                  keys: [], anchor: 1, endpoint: 3 },
                { tag: "right-click on an unselected file selects it alone",
                  steps: ["click:0", "Shift+click:2", "right:4"], keys: [4], anchor: 4, endpoint: 4 },
                { tag: "right-click on a selected file keeps the selection",
                  steps: ["click:0", "Shift+click:2", "right:1"], keys: [0, 1, 2], anchor: 0, endpoint: 2 },
                { tag: "a press below the rows clears", steps: ["click:0", "Shift+click:2", "below"],
                  keys: [], anchor: -1, endpoint: -1 }
            ]
            const rows = []
            for (const flavour of ["input", "osx", "linux"]) {
                for (const row of cases)
                    rows.push(Object.assign({}, row, { tag: flavour + ": " + row.tag, flavour: flavour }))
            }
            return rows
        }

        function test_sequences(data) {
            const panel = make_panel(six_files())
            for (const step of data.steps)
                run_step(panel, step, data.flavour)
            const state = panel.file_selection
            compare(Object.keys(state.keys).filter(key => state.keys[key] === true).sort(),
                    data.keys.map(key_of).sort())
            compare(state.anchor_key, data.anchor < 0 ? "" : key_of(data.anchor))
            compare(state.endpoint_key, data.endpoint < 0 ? "" : key_of(data.endpoint))
            const list = findChild(panel, "git_log_files_list")
            compare(list.currentIndex, data.endpoint)
        }

        function test_escape_on_nothing_selected_keeps_the_same_state() {
            const panel = make_panel(six_files())
            const list = findChild(panel, "git_log_files_list")
            list.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Escape)
            const cleared = panel.file_selection
            keyClick(Qt.Key_Escape)
            verify(panel.file_selection === cleared)
            verify(panel.file_selection_after_key(cleared, Qt.Key_Escape, Qt.NoModifier, panel.selection_modifier, 1,
                                                  false) === cleared)
        }

        function test_keys_the_table_leaves_to_others_data() {
            return [
                { tag: "Alt+Down", key: Qt.Key_Down, modifiers: Qt.AltModifier, rows: true },
                { tag: "a letter", key: Qt.Key_X, modifiers: Qt.NoModifier, rows: true },
                { tag: "Down in an empty table", key: Qt.Key_Down, modifiers: Qt.NoModifier, rows: false },
                { tag: "Space in an empty table", key: Qt.Key_Space, modifiers: Qt.NoModifier, rows: false }
            ]
        }

        function test_keys_the_table_leaves_to_others(data) {
            const panel = make_panel(data.rows ? six_files() : [])
            for (const os of ["osx", "linux"]) {
                compare(panel.file_selection_after_key(panel.file_selection, data.key, data.modifiers,
                                                       panel.selection_modifier_for(os), 1, false), null, os)
            }
        }

        function test_a_held_space_toggles_once() {
            const panel = make_panel(six_files())
            panel.select_file(panel.sorted_commit_files[2], Qt.NoModifier)
            const state = panel.file_selection
            const toggle = panel.selection_modifier
            verify(panel.file_selection_after_key(state, Qt.Key_Space, toggle, toggle, 1, true) === state)
            compare(Object.keys(panel.file_selection_after_key(state, Qt.Key_Space, toggle, toggle, 1, false).keys), [])
        }

        function test_select_all_and_the_focus_frame() {
            const panel = make_panel(six_files())
            const list = findChild(panel, "git_log_files_list")
            const point = row_point(panel, 2)
            mouseClick(list, point.x, point.y)
            verify(list.activeFocus)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            compare(panel.selected_file_entries.length, file_count)
            compare(panel.file_selection.anchor_key, key_of(0))
            compare(panel.file_selection.endpoint_key, key_of(5))
            verify(findChild(list.itemAtIndex(5), "git_log_file_focus_frame").visible)
            verify(!findChild(list.itemAtIndex(2), "git_log_file_focus_frame").visible)
        }

        function test_rows_that_leave_drop_out_of_the_selection() {
            const panel = make_panel(six_files())
            panel.select_file(panel.sorted_commit_files[1], Qt.NoModifier)
            panel.select_file(panel.sorted_commit_files[3], Qt.ShiftModifier)
            const manager = panel.git_log_manager
            manager.commit_files = [file("f2.txt", "M", "1", "1"), file("f3.txt", "M", "1", "1")]
            manager.commit_files_changed()
            compare(Object.keys(panel.file_selection.keys).sort(), [key_of(2), key_of(3)])
            compare(panel.file_selection.anchor_key, key_of(2))
            compare(panel.file_selection.endpoint_key, key_of(3))
        }

        function test_another_commit_or_manager_clears_the_selection_data() {
            return [{ tag: "another commit", change: "commit" }, { tag: "another manager", change: "manager" }]
        }

        function test_another_commit_or_manager_clears_the_selection(data) {
            const panel = make_panel(six_files())
            panel.select_file(panel.sorted_commit_files[1], Qt.NoModifier)
            panel.select_file(panel.sorted_commit_files[3], Qt.ShiftModifier)
            if (data.change === "commit")
                panel.selected_commit_oid = "c2"
            else
                panel.git_log_manager = factory.createTemporaryObject(manager_component, root,
                                                                      { commit_files: six_files() })
            compare(panel.selected_file_entries.length, 0)
            compare(panel.file_selection.anchor_key, "")
            compare(findChild(panel, "git_log_files_list").currentIndex, -1)
        }

        function test_the_modifier_of_each_system() {
            const panel = make_panel([])
            compare(panel.selection_modifier_for("osx"), Qt.MetaModifier)
            compare(panel.selection_modifier_for("linux"), Qt.ControlModifier)
            compare(panel.selection_modifier_for("windows"), Qt.ControlModifier)
            compare(panel.selection_modifier, panel.selection_modifier_for(Qt.platform.os))
        }
    }

    TestCase {
        name: "FilesSummary"
        when: windowShown

        function test_counts_data() {
            return [
                { tag: "two modified and one added",
                  files: [file("a.txt", "M", "5", "1"), file("b.txt", "M", "4", "2"), file("c.txt", "A", "3", "0")],
                  text: "lines: 12(+) 3(-)  |  files: 2 modified, 1 added, 0 deleted, 0 replaced, 0 untracked" },
                { tag: "every kind of status, binary and odd counts",
                  files: [file("a", "??", "2", "0"), file("b", "D", "0", "4"), file("c", "R100", "-", "-"),
                          file("d", "T", "12abc", ""), file("e", "C", "1", "1"), file("f", "U", "0", "0")],
                  text: "lines: 15(+) 5(-)  |  files: 2 modified, 0 added, 1 deleted, 2 replaced, 1 untracked" },
                { tag: "no files", files: [],
                  text: "lines: 0(+) 0(-)  |  files: 0 modified, 0 added, 0 deleted, 0 replaced, 0 untracked" }
            ]
        }

        function test_counts(data) {
            const panel = make_panel(data.files)
            compare(findChild(panel, "git_log_files_summary_text").text, data.text)
            verify(Qt.colorEqual(findChild(panel, "git_log_files_summary").color, panel.table_summary_background))
        }

        function test_two_selected_files_count_alone_on_a_tinted_bar() {
            const panel = make_panel([file("a.txt", "M", "5", "1"), file("b.txt", "M", "4", "2"),
                                      file("c.txt", "A", "3", "0")])
            const list = findChild(panel, "git_log_files_list")
            mouseClick(list, 40, panel.row_height / 2)
            const summary = findChild(panel, "git_log_files_summary")
            const text = findChild(panel, "git_log_files_summary_text")
            compare(text.text, "lines: 12(+) 3(-)  |  files: 2 modified, 1 added, 0 deleted, 0 replaced, 0 untracked")
            mouseClick(list, 40, 2.5 * panel.row_height, Qt.LeftButton, panel.selection_modifier)
            compare(text.text, "lines: 8(+) 1(-)  |  <b>selected</b> files: 1 modified, 1 added, 0 deleted, "
                               + "0 replaced, 0 untracked")
            verify(Qt.colorEqual(summary.color, panel.selected_table_summary_background))
            verify(!Qt.colorEqual(summary.color, panel.table_summary_background))
        }

        function test_without_a_commit_or_while_loading() {
            const panel = make_panel([])
            const text = findChild(panel, "git_log_files_summary_text")
            panel.git_log_manager.details_loading = true
            panel.git_log_manager.details_loading_changed()
            compare(text.text, "loading changed files...")
            panel.selected_commit_oid = ""
            compare(text.text, "")
        }
    }

    TestCase {
        name: "FilesCompare"
        when: windowShown

        function open_menu_on_first_row(panel) {
            const list = findChild(panel, "git_log_files_list")
            mouseClick(list, 40, panel.row_height / 2, Qt.RightButton)
            const menu = findChild(panel, "git_log_file_context_menu")
            tryCompare(menu, "opened", true)
            return menu
        }

        function action_named(menu, text) {
            for (let index = 0; index < menu.count; ++index) {
                if (menu.actionAt(index) && menu.actionAt(index).text === text)
                    return menu.actionAt(index)
            }
            return null
        }

        function test_requests_data() {
            const renamed = file("new.txt", "R100", "1", "1", { old_path: "old.txt" })
            const scoped = file("outside/new.txt", "R100", "1", "1", { old_path: "sub/old.txt",
                                                                       comparison_path: "sub/old.txt" })
            return [
                { tag: "double-click on a rename compares with the base through the old path", record: renamed,
                  by: "double-click", working_tree: false, args: ["c1", "new.txt", "base", "old.txt"] },
                { tag: "Compare with Base from the menu", record: renamed, by: "Compare with Base",
                  working_tree: false, args: ["c1", "new.txt", "base", "old.txt"] },
                { tag: "Compare with Working Tree takes the comparison path alone", record: scoped,
                  by: "Compare with Working Tree", working_tree: false,
                  args: ["c1", "sub/old.txt", "working_tree", ""] },
                { tag: "the working-tree row passes the comparison path alone", record: scoped, by: "double-click",
                  working_tree: true, args: [working_tree_oid, "sub/old.txt", "base", ""] }
            ]
        }

        function test_requests(data) {
            const panel = make_panel([data.record], { working_tree: data.working_tree })
            const manager = panel.git_log_manager
            manager.clear_calls()
            if (data.by === "double-click") {
                mouseDoubleClickSequence(findChild(panel, "git_log_files_list"), 40, panel.row_height / 2)
            } else {
                const menu = open_menu_on_first_row(panel)
                action_named(menu, data.by).trigger()
                menu.close()
            }
            const requests = manager.calls.filter(call => call.name === "request_file_diff")
            compare(requests.length, 1)
            compare(requests[0].args, data.args)
            compare(panel.last_error, "")
        }

        function test_the_working_tree_row_offers_no_working_tree_comparison() {
            const panel = make_panel([file("a.txt", "M", "1", "1")], { working_tree: true })
            const menu = open_menu_on_first_row(panel)
            const action = action_named(menu, "Compare with Working Tree")
            verify(!action.enabled)
            verify(action_named(menu, "Compare with Base").enabled)
            menu.close()
            panel.git_log_manager.clear_calls()
            panel.compare_file(panel.sorted_commit_files[0], "working_tree")
            compare(panel.git_log_manager.call_count("request_file_diff"), 0)
        }

        function test_refusals_data() {
            return [
                { tag: "with the manager's text", answer: { ok: false, error: "A file comparison is already running." },
                  shown: "A file comparison is already running." },
                { tag: "without a text", answer: { ok: false }, shown: "Could not start file comparison." }
            ]
        }

        function test_refusals(data) {
            const panel = make_panel([file("a.txt", "M", "1", "1")])
            panel.git_log_manager.answers = { request_file_diff: data.answer }
            mouseDoubleClickSequence(findChild(panel, "git_log_files_list"), 40, panel.row_height / 2)
            compare(panel.last_error, data.shown)
            compare(findChild(panel, "git_log_error_text").text, data.shown)
        }

        function test_menu_entries_data() {
            return [
                { tag: "a modified file", status: "M", open_available: true, show_enabled: true },
                { tag: "a deleted file cannot be shown", status: "D", open_available: true, show_enabled: false },
                { tag: "nothing can be shown without a host", status: "M", open_available: false, show_enabled: false }
            ]
        }

        function test_menu_entries(data) {
            const panel = make_panel([file("a.txt", data.status, "1", "1")])
            panel.file_open_available = data.open_available
            const menu = open_menu_on_first_row(panel)
            compare([0, 1, 2, 3, 4, 5].map(index => menu.actionAt(index).text),
                    ["Compare with Base", "Compare with Working Tree", "", "Show File", "Copy Full Path",
                     panel.reveal_file_action_text(Qt.platform.os)])
            verify(menu.actionAt(2).separator === true && !menu.actionAt(2).enabled)
            compare(action_named(menu, "Show File").enabled, data.show_enabled)
            menu.close()
        }

        // The menu is made at its first opening and serves every later one.
        function test_the_menu_is_made_when_it_first_opens() {
            const panel = make_panel([file("a.txt", "M", "1", "1"), file("b.txt", "A", "2", "0")])
            compare(findChild(panel, "git_log_file_context_menu"), null)
            panel.dismiss_context_menus()
            const menu = open_menu_on_first_row(panel)
            menu.close()
            tryCompare(menu, "visible", false)
            compare(open_menu_on_first_row(panel), menu)
            compare(action_named(menu, "Show File").enabled, false)
            menu.close()
        }

        function test_a_new_commit_list_closes_the_menu_and_forgets_its_file() {
            const panel = make_panel([file("a.txt", "M", "1", "1")])
            const menu = open_menu_on_first_row(panel)
            compare(panel.context_file_entry.path, "a.txt")
            panel.git_log_manager.commits_changed()
            tryCompare(menu, "visible", false)
            compare(panel.context_file_entry.path, undefined)
        }

        function test_the_reveal_entry_names_each_system_s_file_manager() {
            const panel = make_panel([])
            compare(panel.reveal_file_action_text("osx"), "Show in Finder")
            compare(panel.reveal_file_action_text("windows"), "Open in Explorer")
            compare(panel.reveal_file_action_text("linux"), "Open in File Manager")
        }

        function test_file_actions_reach_the_manager() {
            const panel = make_panel([file("dir/a.txt", "M", "1", "1")])
            const manager = panel.git_log_manager
            const shown = []
            panel.open_file_requested.connect(path => shown.push(path))
            panel.file_open_available = true
            let menu = open_menu_on_first_row(panel)
            action_named(menu, "Copy Full Path").trigger()
            compare(QVX_Globals.utils.clipboard_text, "/work/repo/dir/a.txt")
            menu = open_menu_on_first_row(panel)
            action_named(menu, "Show File").trigger()
            compare(shown, ["/work/repo/dir/a.txt"])
            manager.answers = { open_file_in_explorer: { ok: false } }
            panel.open_file_in_explorer(panel.sorted_commit_files[0])
            compare(panel.last_error, "Could not open the file location in the file manager.")
            manager.answers = { open_file_in_explorer: { ok: false, error: "Could not resolve the file inside this repository." } }
            panel.open_file_in_explorer(panel.sorted_commit_files[0])
            compare(panel.last_error, "Could not resolve the file inside this repository.")
            manager.answers = {}
            panel.open_file_in_explorer(panel.sorted_commit_files[0])
            compare(panel.last_error, "")
            compare(manager.calls.filter(call => call.name === "open_file_in_explorer").map(call => call.args[0]),
                    ["dir/a.txt", "dir/a.txt", "dir/a.txt"])
        }

        function test_an_opener_that_fails_after_the_answer_shows_the_reveal_error() {
            const panel = make_panel([file("dir/a.txt", "M", "1", "1")])
            const manager = panel.git_log_manager
            manager.answers = {}
            panel.open_file_in_explorer(panel.sorted_commit_files[0])
            compare(panel.last_error, "")
            manager.file_manager_failed({ ok: false, error: "Could not open the file location in the file manager.",
                                          error_code: "finder_open_failed" })
            compare(panel.last_error, "Could not open the file location in the file manager.")
            panel.open_file_in_explorer(panel.sorted_commit_files[0])
            compare(panel.last_error, "")
            manager.file_manager_failed({ ok: false })
            compare(panel.last_error, "Could not open the file location in the file manager.")
        }

        function test_actions_on_an_empty_path_do_nothing() {
            const panel = make_panel([])
            const manager = panel.git_log_manager
            manager.clear_calls()
            const empty = file("", "M", "1", "1")
            panel.compare_file(empty, "base")
            panel.copy_file_full_path(empty)
            panel.show_file(empty)
            panel.open_file_in_explorer(empty)
            compare(manager.calls, [])
        }
    }
}
