import QtQuick
import QtTest
import QVX_Framework 1.0

TestCase {
    name: "StartUpServices"

    function local_path(name) {
        return Qt.resolvedUrl(name).toString().replace(/^file:\/\//, "")
    }

    function djb2(text) {
        let hash = 5381
        for (let i = 0; i < text.length; ++i)
            hash = (Math.imul(hash, 33) + text.charCodeAt(i)) >>> 0
        return hash
    }

    function test_utilities_reach_qml() {
        verify(qvx_startup_utils)
        compare(qvx_startup_utils.read_json(local_path("data/object_root.json")).length, 0)
        const parameters = qvx_startup_utils.read_json(local_path("data/parameter_list.json"))
        compare(parameters.length, 2)
        compare(parameters[0].options, "a, b")
        compare(parameters[0]["default"], "true")
        compare(parameters[1], 3)
        compare(qvx_startup_utils.format_compact_number(1050), "1.05K")
        compare(qvx_startup_utils.format_money(-1234.5), "-$1,234.50")
        compare(qvx_startup_utils.adjust_color_for_contrast("#ABCDEF", "#000000"), "#ABCDEF")
        compare(qvx_startup_utils.adjust_color_for_contrast("#777777", "#ffffff", 4.5), "#767676")
        compare(qvx_startup_utils.adjust_color_for_contrast("#gg0000", "#ffffff", 4.5), "")
    }

    function test_process_status_singleton() {
        compare(QVX_ProcessStatus.exit_report("git", 0), "git exited with code 0.")
        compare(QVX_ProcessStatus.exit_report("git", -1073741819),
                "git crashed on an access violation (status 0xC0000005).")
    }

    function test_provider_colours_persist_through_the_manager() {
        const service = qvx_startup_provider_color_service
        verify(service)
        service.register_provider_category("usage")
        const name = "quick_provider"
        const colour = service.get_provider_color(name, "usage", qvx_startup_manager)
        compare(colour.a.toFixed(2), "0.85")
        compare(qvx_startup_manager.conf_get("provider_color_index_" + name, -1), djb2(name) % 256)
        compare(service.get_provider_color(" " + name + " ", "usage", null), colour)
        verify(qvx_startup_manager.persistence_path().indexOf("qvx_quick_test/ui_state.json") > 0)
    }
}
