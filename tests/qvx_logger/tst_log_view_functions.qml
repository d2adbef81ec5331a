import QtQuick
import QtTest
import QVX_Logger 1.0
import Sorvane_Test 1.0
import "qrc:/qvx_logger/qml/QVX_Logger/log_link_parser.js" as LinkParser

// The functions that the log list view and the link parser offer to other code: each is a function of the
// view itself (or of the library), not only of the script behind it, and each runs with the arguments its
// callers give. One table per component; its rows run in order.
Item {
    id: stage
    width: 500
    height: 300

    Component { id: fixture_component; Log_model_fixture {} }
    Component {
        id: view_component
        LoggerLogListView {
            property var opened: []
            property string copied: ""
            width: stage.width
            height: stage.height
            font_size: 12
            open_link_callback: (index, link) => {
                opened = opened.concat([[index, link.href]])
                return true
            }
            onCopy_requested: text => copied = text
        }
    }

    TestCase {
        id: test
        name: "log_view_functions"
        when: windowShown

        // A real log model of 60 rows; row 1 holds a link, row 2 a line wider than the view.
        function view_fixture() {
            const fixture = createTemporaryObject(fixture_component, test)
            const messages = []
            for (let i = 0; i < 60; ++i)
                messages.push(i === 1 ? "see https://host/a" : i === 2 ? "wide " + "x".repeat(200) : "row " + i)
            fixture.append_messages(messages, 4)
            const view = createTemporaryObject(view_component, stage, { log_model: fixture.proxy })
            view.log_flickable.forceActiveFocus()
            tryVerify(() => view.log_flickable.count === 60)
            return { view: view, list: view.log_flickable, proxy: fixture.proxy }
        }

        function selected_rows(f) {
            const rows = []
            for (let row = 0; row < f.proxy.rowCount(); ++row) {
                if (f.proxy.get(row).is_selected === true)
                    rows.push(row)
            }
            return rows
        }

        function child_with_function(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                if (typeof item.children[i][name] === "function")
                    return item.children[i]
            }
            return null
        }

        function view_rows() {
            const range = (first, last) => Array.from({ length: last - first + 1 }, (_, i) => first + i)
            return [
                // Following the end
                ["log_row_count", f => [], (r, f) => compare(r, 60)],
                ["log_view_scrollable", f => [], (r, f) => compare(r, true)],
                ["position_log_view_at_end_once", f => [], (r, f) => verify(f.view.log_view_is_at_end())],
                ["log_view_is_at_end", f => [], (r, f) => compare(r, true)],
                ["log_view_bottom_gap", f => [], (r, f) => verify(r <= f.view.follow_bottom_tolerance_px)],
                ["refresh_model_geometry", f => [], (r, f) => verify(f.view.log_view_is_at_end())],
                ["schedule_follow_scroll", f => [], (r, f) => {
                    verify(f.view.follow_scroll_pending)
                    tryVerify(() => !f.view.follow_scroll_pending)
                }],
                ["handle_navigation_key", f => [Qt.Key_Home], (r, f) => {
                    compare([r, f.view.auto_scroll], [true, false])
                    compare(f.list.contentY, f.list.originY)
                }],
                ["note_user_scroll_activity", f => [], (r, f) => {
                    verify(f.list.user_scroll_active && f.view.user_scroll_update_pending)
                }],
                ["schedule_user_scroll_update", f => [], (r, f) => verify(f.view.user_scroll_update_pending)],
                ["update_follow_from_user_scroll", f => [], (r, f) => verify(!f.view.auto_scroll)],
                ["log_view_bottom_gap", f => [], (r, f) => verify(r > f.view.follow_bottom_tolerance_px)],
                // Wheel and scroll bar
                ["wheel_delta_y", f => [{ angleDelta: Qt.point(0, 0), pixelDelta: Qt.point(0, 7) }],
                 (r, f) => compare(r, 7)],
                ["apply_wheel_scroll", f => [-40], (r, f) => {
                    compare(r, true)
                    compare(f.list.contentY, f.list.originY + 40)
                }],
                ["handle_wheel_delta_y", f => [0], (r, f) => compare(r, false)],
                ["handle_wheel_delta_y", f => [120], (r, f) => compare([r, f.view.auto_scroll], [true, false])],
                ["handle_scrollbar_pressed_changed", f => [true], (r, f) => verify(r && f.list.user_scroll_active)],
                ["handle_scrollbar_position_changed", f => [false], (r, f) => compare(r, false)],
                ["handle_scrollbar_position_changed", f => [true], (r, f) => compare(r, true)],
                ["handle_scrollbar_pressed_changed", f => [false], (r, f) => compare(r, true)],
                // Selection and copying
                ["replace_selection_range", f => [2, 4], (r, f) => {
                    compare(selected_rows(f), [2, 3, 4])
                    compare(f.view.selection_cursor, 4)
                }],
                ["drag_selection_to", null, (r, f) => compare(selected_rows(f), range(2, 6)), f => {
                    f.view.selection_anchor = 2
                    return f.view.drag_selection_to(6)
                }],
                ["extend_selection", f => [Qt.Key_Down], (r, f) => {
                    compare(r, true)
                    compare(selected_rows(f), range(2, 7))
                }],
                ["copy_selected_rows", f => [], (r, f) => verify(f.view.copied.indexOf("row 7") >= 0)],
                ["select_all_rows", f => [], (r, f) => compare(selected_rows(f).length, 60)],
                ["index_after_removal", f => [5, 2, 3], (r, f) => compare(r, 3)],
                ["reset_interaction_indices", f => [], (r, f) => {
                    compare([f.view.selection_anchor, f.view.selection_cursor, f.view.last_clicked_index], [-1, -1, -1])
                }],
                // Links
                ["first_link_for_index", f => [1], (r, f) => compare(r.href, "https://host/a")],
                ["request_link_open_for_index", f => [1], (r, f) => {
                    compare(r, true)
                    compare(f.view.opened, [[1, "https://host/a"]])
                }],
                ["request_link_open_for_index", f => [3], (r, f) => compare(r, false)],
                ["trigger_link_flash", f => [1], (r, f) => {
                    tryVerify(() => f.list.itemAtIndex(1).linkFlashOpacity > 0)
                }],
                // Sideways scrolling
                ["horizontal_content_width", f => [], (r, f) => compare(r, f.list.width)],
                ["apply_horizontal_scroll", f => [-50], (r, f) => compare(r, false)],
                ["apply_horizontal_scroll", null, (r, f) => {
                    compare(r, true)
                    compare(f.list.contentX, 50)
                }, f => {
                    f.view.line_wrapping = false
                    tryVerify(() => f.view.horizontal_content_width() > f.list.width)
                    return f.view.apply_horizontal_scroll(-50)
                }],
                ["clamp_horizontal_position", null, (r, f) => compare(f.list.contentX, f.list.contentWidth - f.list.width),
                 f => {
                     f.list.contentX = 100000
                     return f.view.clamp_horizontal_position()
                 }],
                ["clear_log", f => [], (r, f) => compare([f.view.log_row_count(), f.view.auto_scroll], [0, true])]
            ]
        }

        // The selection overlay's and the row delegate's functions.
        function part_rows() {
            const overlay = f => child_with_function(f.list, "index_from_point")
            return [
                ["index_from_point", null, (r, f) => compare(r, 0), f => {
                    f.view.handle_navigation_key(Qt.Key_Home)
                    return overlay(f).index_from_point(40, 2)
                }],
                ["selection_index_from_y", null, (r, f) => compare(r, 1),
                 f => overlay(f).selection_index_from_y(f.list.itemAtIndex(1).y + 2 - f.list.contentY)],
                ["update_hover", null, (r, f) => compare(f.view.hover_link_index, 1), f => {
                    const row = f.list.itemAtIndex(1)
                    return overlay(f).update_hover({ x: 40, y: row.y + 2 - f.list.contentY, buttons: Qt.NoButton })
                }],
                ["start_link_flash", null, (r, f) => tryVerify(() => f.list.itemAtIndex(0).linkFlashOpacity > 0),
                 f => f.list.itemAtIndex(0).start_link_flash()]
            ]
        }

        function parser_rows() {
            const windows_path = "go C:\\a\\b.txt now"
            return [
                ["find_first_link", f => ["cwd=/tmp/work"],
                 (r, f) => compare(r, { raw: "/tmp/work", href: "file:///tmp/work", type: "posixPath" })],
                ["_find_first_link", f => ["see <https://host/a>"], (r, f) => compare(r.href, "https://host/a")],
                ["_find_windows_path_candidate", f => [windows_path],
                 (r, f) => compare([r.index, r.raw, r.type], [3, "C:\\a\\b.txt", "winPath"])],
                ["_find_posix_path_candidate", f => ["x /a/b"],
                 (r, f) => compare([r.index, r.raw, r.type], [2, "/a/b", "posixPath"])],
                ["_extract_windows_path", f => ["C:\\a b.c d\\e", 0], (r, f) => compare(r, "C:\\a b.c")],
                ["_extract_posix_path", f => ["\"/a b/c\"", 1], (r, f) => compare(r, "/a b/c")],
                ["_extract_quoted_path", f => ["'/x y/z' k", 1], (r, f) => compare(r, "/x y/z")],
                ["_extract_quoted_path", f => ["/x y/z", 0], (r, f) => compare(r, null)],
                ["_extract_unquoted_posix_path", f => ["/a/b` rest", 0], (r, f) => compare(r, "/a/b")],
                ["_strip_trailing_characters", f => ["https://host/a_(bar)).", false],
                 (r, f) => compare(r, "https://host/a_(bar)")],
                ["_strip_trailing_characters", f => ["/a/b`", true], (r, f) => compare(r, "/a/b")],
                ["_strip_trailing_characters", f => ["/a/b)c)", false], (r, f) => compare(r, "/a/b)c")],
                ["_is_path_name_char", f => ["("], (r, f) => compare(r, true)],
                ["_is_path_name_char", f => [":"], (r, f) => compare(r, false)],
                ["_may_start_posix_path", f => ["="], (r, f) => compare(r, true)],
                ["_may_start_posix_path", f => ["a"], (r, f) => compare(r, false)],
                ["_normalize_file_url", f => ["FILE://C:\\tmp\\x.log"], (r, f) => compare(r, "file://C:/tmp/x.log")],
                ["_encode_uri_preserving_escapes", f => ["/tmp/a%41%zz"], (r, f) => compare(r, "/tmp/a%41%25zz")],
                ["_windows_path_to_href", f => ["\\\\server\\share\\f.txt"],
                 (r, f) => compare(r, "file://server/share/f.txt")],
                ["_encode_path_segments", f => ["/My Documents//n#1"], (r, f) => compare(r, "/My%20Documents//n%231")]
            ]
        }

        function test_named_functions_data() {
            return [
                { tag: "LoggerLogListView", make: view_fixture, target: f => f.view, rows: view_rows },
                { tag: "LoggerLogListView parts", make: view_fixture, target: null, rows: part_rows },
                { tag: "log_link_parser", make: () => ({}), target: f => LinkParser, rows: parser_rows }
            ]
        }

        // A row: [function name, its arguments, a check of its result], or [function name, null, the check, a call
        // of its own] where the function needs a prepared state or lives on a part of the component.
        function test_named_functions(data) {
            failOnWarning(/TypeError|ReferenceError/)
            const f = data.make()
            const rows = data.rows()
            if (data.target) {
                const target = data.target(f)
                const missing = [...new Set(rows.map(row => row[0]))].filter(name => typeof target[name] !== "function")
                compare(missing, [], "functions the component lacks")
            }
            for (const [name, args, check, own_call] of rows) {
                const result = own_call ? own_call(f) : data.target(f)[name](...args(f))
                if (check)
                    check(result, f)
            }
        }
    }
}
