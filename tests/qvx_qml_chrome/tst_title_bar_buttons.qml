import QtQuick
import QtTest
import QVX_Chrome 1.0

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: dark_mode_component
        QVX_DarkModeTitleButton { x: 20; y: 20 }
    }

    Component {
        id: language_component
        QVX_LanguageTitleButton { x: 20; y: 20 }
    }

    Component {
        id: round_component
        QVX_TitleBarRoundButton { x: 20; y: 20 }
    }

    Component {
        id: window_button_component
        QVX_ChromeWindowButton { x: 100; y: 20; width: 46; height: 30 }
    }

    Component {
        id: tooltip_component
        QVX_ChromeToolTip { text: "A tip that explains" }
    }

    SignalSpy {
        id: toggles
        signalName: "toggle_requested"
    }

    TestCase {
        name: "title_bar_buttons"
        when: windowShown

        function cleanup() {
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function test_dark_mode_button_asks_and_waits_for_its_owner() {
            const button = createTemporaryObject(dark_mode_component, root)
            toggles.clear()
            toggles.target = button
            compare(button.label, "D")
            compare(button.tooltip_text, "Switch to dark mode")
            mouseClick(button)
            compare(toggles.count, 1)
            compare(button.label, "D")
            verify(!button.dark_mode)
            button.dark_mode = true
            compare(button.label, "L")
            compare(button.tooltip_text, "Switch to light mode")
        }

        function test_language_button_names_the_active_language() {
            const button = createTemporaryObject(language_component, root)
            compare(button.label, "DE")
            button.primary_active = false
            compare(button.label, "EN")
            compare(button.tooltip_text, "Switch language")
            toggles.clear()
            toggles.target = button
            mouseClick(button)
            compare(toggles.count, 1)
            verify(!button.primary_active)
        }

        function test_a_themeless_round_button_is_grey_and_darkens_while_pressed() {
            const button = createTemporaryObject(round_component, root, { label: "R" })
            compare(button.width, 22)
            compare(button.background.color, "#3d3d3d")
            compare(button.background.border.color, "#5d5d5d")
            compare(button.background.border.width, 1)
            compare(button.background.radius, 11)
            compare(button.contentItem.color, "#ffffff")
            compare(button.contentItem.font.pixelSize, 8)
            mouseMove(button, 11, 11)
            tryCompare(button, "hovered", true)
            compare(button.background.color, "#3d3d3d", "hovering changes no colour")
            mousePress(button, 11, 11)
            compare(button.background.color, "#4b4c4f")
            mouseRelease(button, 11, 11)
            compare(button.background.color, "#3d3d3d")
        }

        function test_tooltip_shows_only_with_text() {
            const silent = createTemporaryObject(round_component, root)
            const silent_tip = findChild(silent, "round_button_tooltip")
            mouseMove(silent, 11, 11)
            tryCompare(silent, "hovered", true)
            verify(!silent_tip.visible)

            const talking = createTemporaryObject(round_component, root, { x: 60, tooltip_text: "Explains" })
            const tip = findChild(talking, "round_button_tooltip")
            compare(tip.delay, 350)
            mouseMove(talking, 11, 11)
            tryCompare(tip, "opened", true, 5000)
            verify(!silent_tip.opened)
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(tip, "visible", false, 5000)
        }

        function test_window_button_fill_follows_hover_and_press() {
            const button = createTemporaryObject(window_button_component, root)
            compare(button.background.color, Qt.rgba(0, 0, 0, 0))
            mouseMove(button, 10, 10)
            tryCompare(button, "hovered", true)
            compare(button.background.color, "#3a3b3d")
            mousePress(button, 10, 10)
            compare(button.background.color, "#4b4c4f")
            mouseRelease(button, 10, 10)
            button.hover_color = "#c42b1c"
            compare(button.background.color, "#c42b1c")
        }

        function test_tooltip_takes_its_fill_from_the_theme_and_stays_white() {
            const tooltip = createTemporaryObject(tooltip_component, root)
            const background = tooltip.background
            compare(background.color, "#3d3d3d")
            compare(background.radius, 3)
            compare(tooltip.contentItem.color, "#ffffff")
            compare(tooltip.contentItem.wrapMode, Text.Wrap)
            tooltip.theme.round_button_background = "#112233"
            compare(background.color, "#112233")
            compare(tooltip.contentItem.color, "#ffffff")
            const other = createTemporaryObject(tooltip_component, root)
            compare(other.background.color, "#3d3d3d", "each tooltip holds its own theme")
        }
    }
}
