import QtQuick
import QtQuick.Layouts
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 300
    height: 300

    Rectangle {
        id: surface
        width: 100
        height: 20
        color: "#808080"
    }

    ColumnLayout {
        id: column
        y: 40
        width: 200
        height: 100
        QVX_Separator { id: in_column }
        Item { Layout.fillHeight: true }
    }

    RowLayout {
        id: row
        y: 160
        width: 200
        height: 80
        QVX_Separator { id: in_row; vertical: true }
        Item { Layout.fillWidth: true }
    }

    Component { id: separator_component; QVX_Separator {} }

    TestCase {
        name: "separator"
        when: windowShown

        function cleanup() {
            QVX_Globals.dark_mode = false
        }

        function test_colour_derives_from_the_surface_data() {
            return [
                { tag: "light normal", dark: false, level: 0, expected: Qt.darker("#808080", 1.18) },
                { tag: "light emphasis", dark: false, level: 1, expected: Qt.darker("#808080", 1.3) },
                { tag: "light level 2", dark: false, level: 2, expected: Qt.darker("#808080", 1.18) },
                { tag: "light level -1", dark: false, level: -1, expected: Qt.darker("#808080", 1.18) },
                { tag: "dark normal", dark: true, level: 0, expected: Qt.lighter("#808080", 2) },
                { tag: "dark emphasis", dark: true, level: 1, expected: Qt.lighter("#808080", 2.1) },
                { tag: "dark level 2", dark: true, level: 2, expected: Qt.lighter("#808080", 2) }
            ]
        }

        function test_colour_derives_from_the_surface(row) {
            QVX_Globals.dark_mode = row.dark
            const separator = createTemporaryObject(separator_component, surface, { level: row.level })
            verify(Qt.colorEqual(separator.color, row.expected), separator.color + " is not " + row.expected)
        }

        function test_without_a_parent_colour_the_panel_background_is_the_base() {
            verify(Qt.colorEqual(in_column.baseColor, "#e1e7ea"))
            verify(Qt.colorEqual(in_column.color, Qt.darker("#e1e7ea", 1.18)))
            const orphan = createTemporaryObject(separator_component, null)
            verify(Qt.colorEqual(orphan.baseColor, "#e1e7ea"))
            QVX_Globals.dark_mode = true
            verify(Qt.colorEqual(in_column.color, Qt.lighter("#202020", 2)))
            verify(Qt.colorEqual(orphan.color, Qt.lighter("#202020", 2)))
        }

        function test_in_layouts_the_line_is_one_pixel_across_and_fills_along() {
            compare(in_column.height, 1)
            compare(in_column.width, 200)
            compare(in_row.width, 1)
            compare(in_row.height, 80)
        }
    }
}
