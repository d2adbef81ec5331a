import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 600
    height: 400

    Component { id: label_component; QVX_Label { text: "Branch" } }
    Component { id: path_label_component; QVX_PathLabel {} }
    Component { id: signal_spy; SignalSpy {} }

    TestCase {
        id: test
        name: "labels"
        when: windowShown

        function cleanup() {
            QVX_Globals.dark_mode = false
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function test_plain_label_is_left_aligned_without_a_box() {
            const label = createTemporaryObject(label_component, root)
            compare(label.background, null)
            compare(label.horizontalAlignment, Text.AlignLeft)
            compare(label.verticalAlignment, Text.AlignVCenter)
            compare(label.font.family, QVX_Globals.font_brano_name)
            verify(label.font.family.length > 0)
            compare(label.font.pixelSize, 14)
            verify(Qt.colorEqual(label.color, "#000000"))
            QVX_Globals.dark_mode = true
            verify(Qt.colorEqual(label.color, "#e6e6e6"))
        }

        function test_panel_label_centres_its_text_on_a_translucent_box() {
            const label = createTemporaryObject(label_component, root, { panel_style: true, width: 200, height: 30 })
            verify(label.background !== null)
            compare(label.horizontalAlignment, Text.AlignHCenter)
            compare(label.background.opacity, 0.7)
            compare(label.background.border.width, 1)
            verify(Qt.colorEqual(label.background.border.color, "#dadada"))
            verify(Qt.colorEqual(label.background.color, "#eaeaea"))
            compare(label.background.width, 200)
            QVX_Globals.dark_mode = true
            verify(Qt.colorEqual(label.background.color, "#2c2c2c"))
        }

        function test_tip_shows_only_with_text() {
            const label = createTemporaryObject(label_component, root, { width: 100, height: 30, x: 50, y: 100 })
            mouseMove(label, 10, 10)
            verify(label.hovered)
            compare(label.tooltip.show_requested, false)

            label.tip = "The *current* branch"
            label.tipFormat = Text.MarkdownText
            const opened = createTemporaryObject(signal_spy, test, { target: label.tooltip, signalName: "opened" })
            mouseMove(label, 12, 10)
            opened.wait(10000)
            compare(label.tooltip.contentItem.item.textFormat, Text.MarkdownText)
            compare(label.tooltip.x, 0)
            compare(label.tooltip.y, -label.tooltip.height - 5)
        }

        function test_path_label_breaks_its_paths_only_at_boundaries() {
            const path = "/srv/repositories/sorvane/qvx_framework/qml/QVX_Framework/controls/QVX_PathLabel.qml"
            const label = createTemporaryObject(path_label_component, root, { text: "Saved to " + path, paths: [path], width: 220 })
            compare(label.contentItem.paths, [path])
            compare(label.contentItem.detect_paths, false)
            compare(label.contentItem.horizontalAlignment, Text.AlignLeft)
            compare(label.background.visible, false)
            tryVerify(() => label.contentItem.contentHeight > 0, 5000)
            verify(label.implicitHeight > 2 * label.font.pixelSize, "the path wraps onto more lines")
            label.panel_style = true
            compare(label.background.visible, true)
            compare(label.background.opacity, 0.7)
            compare(label.contentItem.horizontalAlignment, Text.AlignHCenter)
            verify(Qt.colorEqual(label.contentItem.color, QVX_Globals.strong_text))
        }
    }
}
