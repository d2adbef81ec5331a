import QtQuick
import QtTest
import QVX_Framework 1.0

Item {
    id: root
    width: 800
    height: 600

    // A reference item as the controls are: a hovered flag and a tip.
    Item {
        id: owner
        x: 40
        y: 200
        width: 100
        height: 30
        property bool hovered: false
        property string tip: ""
    }

    Component { id: tip_component; QVX_Tip {} }
    Component { id: signal_spy; SignalSpy {} }
    Component { id: label_component; QVX_Label { text: "Label"; tip: "Tip" } }

    TestCase {
        id: test
        name: "tooltip"
        when: windowShown

        function cleanup() {
            owner.hovered = false
            owner.tip = ""
            QVX_Globals.dark_mode = false
        }

        function open_tip(tip) {
            const opened = createTemporaryObject(signal_spy, test, { target: tip, signalName: "opened" })
            owner.hovered = true
            opened.wait(10000)
        }

        function make_tip(properties) {
            return createTemporaryObject(tip_component, root, Object.assign({ reference_item: owner }, properties || {}))
        }

        function test_without_reference_item_nothing_shows() {
            const tip = createTemporaryObject(tip_component, root)
            compare(tip.visible, false)
            compare(tip.text, "")
            compare(tip.x, 0)
            compare(tip.y, 0)
        }

        function test_timing_is_the_stock_delay_and_time_out() {
            const tip = make_tip()
            compare(tip.delay, 800)
            compare(tip.timeout, 15000)
        }

        // Only the empty text suppresses the tip; blanks count as text.
        function test_visibility_follows_hover_and_tip_data() {
            return [
                { tag: "empty tip while hovered", hovered: true, tip: "", visible: false },
                { tag: "blank tip while hovered", hovered: true, tip: "   ", visible: true },
                { tag: "tip without hover", hovered: false, tip: "Open", visible: false },
                { tag: "tip while hovered", hovered: true, tip: "Open", visible: true }
            ]
        }

        function test_visibility_follows_hover_and_tip(row) {
            const tip = make_tip()
            owner.tip = row.tip
            owner.hovered = row.hovered
            compare(tip.show_requested, row.visible)
            compare(tip.text, row.tip)
        }

        function test_shows_after_the_delay_above_its_item() {
            const tip = make_tip()
            const opened = createTemporaryObject(signal_spy, test, { target: tip, signalName: "opened" })
            owner.tip = "Open the repository"
            const asked = Date.now()
            owner.hovered = true
            opened.wait(10000)
            // The delay runs on a coarse timer, which may fire up to 5 % early, however loaded the machine.
            verify(Date.now() - asked >= 760, "shown after " + (Date.now() - asked) + " ms")
            compare(tip.x, 40)
            compare(tip.y, 200 - tip.height - 5)

            const closed = createTemporaryObject(signal_spy, test, { target: tip, signalName: "closed" })
            owner.hovered = false
            closed.wait(10000)
            compare(tip.opened, false)
        }

        function test_a_long_plain_tip_wraps_at_the_maximum_width() {
            const path = "/home/someone/projects/sorvane/qvx_framework/qml/QVX_Framework/controls/QVX_Tip.qml"
            const tip = make_tip({ paths: [path] })
            owner.tip = "The tooltip of a control may name a file such as " + path + " and keep going well past one line."
            open_tip(tip)
            // The path-aware text may finish its layout a frame after the tip opened.
            tryCompare(tip, "implicitWidth", 362)
            const content = tip.contentItem.item
            verify(content.detect_paths === true, "plain tips are laid out by the path-aware text")
            compare(content.paths, [path])
            verify(content.contentHeight > 2 * tip.font.pixelSize, "wrapped over several lines")
        }

        function test_a_one_word_tip_is_as_wide_as_the_word() {
            const tip = make_tip()
            owner.tip = "Open"
            open_tip(tip)
            // The path-aware text may finish its layout a frame after the tip opened.
            tryVerify(function () { return tip.contentItem.implicitWidth > 10 })
            compare(tip.implicitWidth, tip.contentItem.implicitWidth + 12)
            verify(tip.implicitWidth < 100)
        }

        function test_content_follows_the_format_data() {
            return [
                { tag: "plain", format: Text.PlainText, path_text: true },
                { tag: "rich", format: Text.RichText, path_text: false, wrap: Text.WordWrap },
                { tag: "styled", format: Text.StyledText, path_text: false, wrap: Text.WordWrap },
                { tag: "markdown", format: Text.MarkdownText, path_text: false, wrap: Text.Wrap }
            ]
        }

        function test_content_follows_the_format(row) {
            const tip = make_tip({ textFormat: row.format })
            owner.tip = "**Open** the repository"
            open_tip(tip)
            const content = tip.contentItem.item
            compare(content.detect_paths !== undefined, row.path_text)
            if (!row.path_text) {
                compare(content.wrapMode, row.wrap)
                compare(content.textFormat, row.format)
            }
            compare(tip.font.pixelSize, 11)
            compare(tip.font.family, QVX_Globals.font_brano_name)
        }

        function test_colours_follow_the_theme() {
            const tip = make_tip()
            owner.tip = "Open"
            open_tip(tip)
            verify(Qt.colorEqual(tip.background.color, "#eaeaea"))
            verify(Qt.colorEqual(tip.contentItem.item.color, "#000000"))
            QVX_Globals.dark_mode = true
            verify(Qt.colorEqual(tip.background.color, "#2c2c2c"))
            verify(Qt.colorEqual(tip.background.border_color, "#353535"))
            verify(Qt.colorEqual(tip.contentItem.item.color, "#e6e6e6"))
        }

        // Inside a list row a tip or a label can outlive the child its bindings read, while the row is made or
        // torn down: the bindings then read no missing child.
        function test_a_missing_child_is_not_read_data() {
            const handler_of = label => Array.from(label.data).find(o => String(o).startsWith("QQuickHoverHandler"))
            return [
                { tag: "tip without its content", make: () => make_tip({ text: "Open" }), child: tip => tip.contentItem,
                  check: tip => compare(tip.implicitHeight, tip.topPadding + tip.bottomPadding) },
                { tag: "label without its hover handler", make: () => createTemporaryObject(label_component, root),
                  child: handler_of, check: label => compare(label.hovered, false) }
            ]
        }

        function test_a_missing_child_is_not_read(row) {
            failOnWarning(/TypeError|ReferenceError/)
            const item = row.make()
            const child = row.child(item)
            verify(!!child)
            quick_test_support.delete_object(child)
            row.check(item)
        }
    }
}
