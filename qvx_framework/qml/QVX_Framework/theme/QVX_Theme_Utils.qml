pragma Singleton
import QtQuick
import QVX_Framework 1.0

// Routes colour requests to the start-up services, queueing provider categories until the colour service
// exists and falling back to fixed colours without it.
QtObject {
    id: utils

    property var pending_provider_categories: []
    readonly property QtObject provider_color_service: QVX_Globals.provider_color_service

    onProvider_color_serviceChanged: flush_pending_provider_categories()

    function register_provider_category(category) {
        if (provider_color_service) {
            provider_color_service.register_provider_category(category)
            return
        }
        if (pending_provider_categories.indexOf(category) < 0)
            pending_provider_categories = pending_provider_categories.concat([category])
    }

    function flush_pending_provider_categories() {
        if (!provider_color_service || pending_provider_categories.length === 0)
            return
        const queued = pending_provider_categories
        for (let i = 0; i < queued.length; ++i)
            provider_color_service.register_provider_category(queued[i])
        pending_provider_categories = []
    }

    function get_provider_color(name, category) {
        if (provider_color_service)
            return provider_color_service.get_provider_color(name, category, QVX_Globals.manager)
        return Qt.rgba(0.5, 0.5, 0.5, 0.7)
    }

    function dynamic_theme_color(light_fg_color, dark_bg_color) {
        const qml_utils = QVX_Globals.utils
        if (qml_utils)
            return qml_utils.adjust_color_for_contrast(light_fg_color + "", dark_bg_color + "")
        return Qt.color(light_fg_color)
    }
}
