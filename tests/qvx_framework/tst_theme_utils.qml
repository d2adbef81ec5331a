import QtQuick
import QtTest
import QVX_Framework 1.0
import "support"

TestCase {
    id: test
    name: "theme_utils"

    // The provider colour service and the QML utilities are not in this build yet: both are recorded.
    QtObject {
        id: colour_service
        property var registered: []
        property var asked: []
        function register_provider_category(category) { registered = registered.concat([category]) }
        function get_provider_color(name, category, settings_manager) {
            asked = asked.concat([{ name: name, category: category, settings_manager: settings_manager }])
            return Qt.rgba(0.1, 0.2, 0.3, 0.85)
        }
    }

    QtObject {
        id: qml_utils
        property var calls: []
        // Answers the foreground when asked for nothing else, as the real one does once the contrast suffices.
        function adjust_color_for_contrast(foreground_hex, background_hex, target_contrast) {
            calls = calls.concat([{ count: arguments.length, foreground: foreground_hex, background: background_hex }])
            return foreground_hex
        }
    }

    Json_provider_stand_in { id: manager }

    function cleanup() {
        QVX_Globals.provider_color_service = null
        QVX_Globals.utils = null
        QVX_Globals.manager = null
        QVX_Theme_Utils.pending_provider_categories = []
        colour_service.registered = []
        colour_service.asked = []
        qml_utils.calls = []
    }

    function test_categories_wait_for_the_service_once_each_in_order() {
        QVX_Theme_Utils.register_provider_category("A")
        QVX_Theme_Utils.register_provider_category("B")
        QVX_Theme_Utils.register_provider_category("A")
        compare(QVX_Theme_Utils.pending_provider_categories, ["A", "B"])
        compare(colour_service.registered, [])

        QVX_Globals.provider_color_service = colour_service
        compare(colour_service.registered, ["A", "B"])
        compare(QVX_Theme_Utils.pending_provider_categories, [])

        // From now on every registration goes straight through, repeats included.
        QVX_Theme_Utils.register_provider_category("A")
        compare(colour_service.registered, ["A", "B", "A"])
        compare(QVX_Theme_Utils.pending_provider_categories, [])
    }

    function test_the_queue_is_replaced_on_every_change() {
        const spy = signal_spy.createObject(test, { target: QVX_Theme_Utils, signalName: "pending_provider_categoriesChanged" })
        const before = QVX_Theme_Utils.pending_provider_categories
        QVX_Theme_Utils.register_provider_category("C")
        compare(spy.count, 1)
        compare(before, [])
        spy.destroy()
    }

    Component { id: signal_spy; SignalSpy {} }

    function test_provider_colour_without_a_service_is_translucent_grey() {
        for (const name of ["", "origin", "anything"]) {
            const colour = QVX_Theme_Utils.get_provider_color(name, "remote")
            verify(Qt.colorEqual(colour, Qt.rgba(0.5, 0.5, 0.5, 0.7)), name)
        }
    }

    function test_provider_colour_asks_the_service_with_the_manager_as_store() {
        QVX_Globals.manager = manager
        QVX_Globals.provider_color_service = colour_service
        const colour = QVX_Theme_Utils.get_provider_color("origin", "remote")
        verify(Qt.colorEqual(colour, Qt.rgba(0.1, 0.2, 0.3, 0.85)))
        compare(colour_service.asked.length, 1)
        compare(colour_service.asked[0].name, "origin")
        compare(colour_service.asked[0].category, "remote")
        verify(colour_service.asked[0].settings_manager === manager)
    }

    function test_dynamic_theme_color_hands_colour_texts_to_the_utilities_data() {
        return [
            { tag: "texts stay as written", fg: "#FFFFFF", bg: "#000000", fg_text: "#FFFFFF", bg_text: "#000000" },
            { tag: "opaque colour", fg: Qt.rgba(1, 0, 0, 1), bg: "#202020", fg_text: "#ff0000", bg_text: "#202020" },
            { tag: "translucent colour", fg: Qt.rgba(1, 0, 0, 0.5), bg: Qt.rgba(0, 0, 0, 1), fg_text: "#80ff0000", bg_text: "#000000" }
        ]
    }

    function test_dynamic_theme_color_hands_colour_texts_to_the_utilities(row) {
        QVX_Globals.utils = qml_utils
        const result = QVX_Theme_Utils.dynamic_theme_color(row.fg, row.bg)
        compare(qml_utils.calls.length, 1)
        // Two arguments, so the utilities' default contrast of 4.5 applies.
        compare(qml_utils.calls[0].count, 2)
        compare(qml_utils.calls[0].foreground, row.fg_text)
        compare(qml_utils.calls[0].background, row.bg_text)
        compare(result, row.fg_text)
    }

    function test_dynamic_theme_color_without_utilities_returns_the_foreground_as_a_colour() {
        const result = QVX_Theme_Utils.dynamic_theme_color("#336699", "#000000")
        verify(typeof result === "object")
        verify(Qt.colorEqual(result, "#336699"))
    }
}
