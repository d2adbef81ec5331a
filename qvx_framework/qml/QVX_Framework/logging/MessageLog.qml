import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0
import QVX_Logger 1.0

// The system log panel: the manager's filtered log with a stream chooser, a text filter, a stored level
// choice and buttons to follow, wrap, clear, copy and open the log file. Entries are coloured by level,
// lifted for contrast on the dark theme's backgrounds.
ColumnLayout {
    id: s_panel

    property string title: "System Log"
    property QtObject manager: QVX_Globals.manager
    property QtObject utils: QVX_Globals.utils
    readonly property color link_hover_color: QVX_Globals.link_hover_overlay
    readonly property color link_flash_color: QVX_Globals.link_flash_overlay
    readonly property var log_level_definitions: with_cumulative_masks([
        {label: "L1 [error]", level: Logger.error_level, base_color: "#991B1B"},
        {label: "L2 [warning]", level: Logger.warning_level, base_color: "#92400E"},
        {label: "L3 [info]", level: Logger.info_level, base_color: "#6B7280"},
        {label: "L4 [external]", level: Logger.external_level, base_color: "#1E40AF"},
        {label: "L5 [debug warning]", level: Logger.debug_warning_level, base_color: "#A16207"},
        {label: "L6 [debug info]", level: Logger.debug_info_level, base_color: "#6B21A8"}
    ])
    readonly property int log_level_info: Logger.info_level
    readonly property int default_log_level_mask: log_level_definitions[log_level_definitions.length - 1].mask
    property var log_model: manager ? manager.log_proxy : null
    property var log_stream_model: manager ? manager.log_stream_model : null
    readonly property color log_background_color: QVX_Globals.dark_mode
                                                  ? (auto_scroll ? QVX_Globals.theme.panel_background
                                                                 : QVX_Globals.theme.panel_background_alt)
                                                  : (auto_scroll ? "#ffffff" : "#e3e3e3")
    property alias log_flickable: log_list_view.log_flickable
    property alias auto_scroll: log_list_view.auto_scroll
    property alias line_wrapping: log_list_view.line_wrapping

    // Each row shows its own level and every more severe one above it.
    function with_cumulative_masks(definitions) {
        let mask = 0
        return definitions.map(definition => {
            mask |= definition.level
            return Object.assign({mask: mask}, definition)
        })
    }

    function log_message_color(level) {
        if (level === log_level_info)
            return QVX_Globals.log_meta_text
        let color = QVX_Globals.log_meta_text
        for (let i = 0; i < log_level_definitions.length; ++i) {
            if (log_level_definitions[i].level === level) {
                color = log_level_definitions[i].base_color
                break
            }
        }
        if (!QVX_Globals.dark_mode)
            return color
        return QVX_Theme_Utils.dynamic_theme_color(color, log_background_color)
    }

    function first_link_for_index(index) {
        return log_list_view.first_link_for_index(index)
    }

    function update_follow_from_user_scroll() {
        log_list_view.update_follow_from_user_scroll()
    }

    function copy_selected_rows() {
        log_list_view.copy_selected_rows()
    }

    function clear_log() {
        log_list_view.clear_log()
    }

    // Log text carries repository strings: only web links and existing plain files are opened.
    function open_link_target(target) {
        if (!target)
            return false
        const href = target.href ? String(target.href) : ""
        const raw = target.raw ? String(target.raw) : ""
        const open = utils && typeof utils.open_link_in_default_application === "function"
                     ? link => utils.open_link_in_default_application(link)
                     : open_web_link
        return (href !== "" && open(href)) || (raw !== "" && open(raw))
    }

    // Without the utilities nothing can check a local file, so only web links go to the desktop.
    function open_web_link(link) {
        if (/^https?:\/\//i.test(link) && Qt.openUrlExternally(link))
            return true
        Logger.error("Failed to open path: " + link)
        return false
    }

    function open_link_for_index(index) {
        return open_link_target(first_link_for_index(index))
    }

    spacing: 0

    onLog_modelChanged: {
        if (level_combo && typeof level_combo.apply_level_filter === "function")
            level_combo.apply_level_filter()
    }

    Connections {
        target: s_panel.manager
        ignoreUnknownSignals: true

        function onLog_batch_appended() {
            log_list_view.schedule_follow_scroll()
        }

        function onCurrent_log_stream_index_changed() {
            if (log_stream_combo.currentIndex !== s_panel.manager.current_log_stream_index)
                log_stream_combo.currentIndex = s_panel.manager.current_log_stream_index
        }
    }

    Rectangle {
        color: QVX_Globals.panel_alt_button_base
        Layout.fillWidth: true
        Layout.preferredHeight: QVX_Globals.reference_font_size_px + 6
    }

    Rectangle {
        color: QVX_Globals.panel_alt_button_base
        Layout.fillWidth: true
        Layout.preferredHeight: 26

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4

            QVX_Combo {
                id: log_stream_combo
                model: s_panel.log_stream_model
                textRole: "label"
                delegateColorRole: "color"
                font_size: 12
                tip: "Filter by session"
                settings_manager: s_panel.manager
                visible: !!s_panel.log_stream_model && s_panel.log_stream_model.count > 1
                Layout.preferredWidth: 128
                Layout.preferredHeight: 20
                Layout.rightMargin: 10

                Component.onCompleted: currentIndex = s_panel.manager ? s_panel.manager.current_log_stream_index : 0
                onActivated: index => {
                    if (s_panel.manager)
                        s_panel.manager.set_current_log_stream_index(index)
                }
            }

            QVX_TextField {
                id: filter_field
                placeholderText: "Filter"
                font.pixelSize: 12
                padding: 0
                bottomPadding: 0
                Layout.fillWidth: true
                Layout.preferredHeight: 20

                onTextChanged: {
                    if (s_panel.log_model)
                        s_panel.log_model.filter_text = text
                }
            }

            ListModel {
                id: log_level_model

                function reload_entries() {
                    clear()
                    for (const definition of s_panel.log_level_definitions)
                        append({label: definition.label, level: definition.level, mask: definition.mask})
                }

                Component.onCompleted: reload_entries()
            }

            RowLayout {
                spacing: 0

                QVX_Label {
                    text: "Level:"
                    panel_style: true
                    border_color: QVX_Globals.level_combo_label_border
                    background_color: QVX_Globals.level_combo_label_background
                    font.pixelSize: 12
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 20
                }

                QVX_Combo {
                    id: level_combo
                    objectName: "message_log_level_combo"
                    model: log_level_model
                    textRole: "label"
                    font_size: 12
                    currentIndex: -1
                    settings_manager: s_panel.manager
                    persistent: true
                    persistent_key: objectName + "_currentIndex_v2"
                    persistent_restore_min_count: s_panel.log_level_definitions.length
                    persistent_default_index: default_level_index()
                    Layout.preferredWidth: 140
                    Layout.preferredHeight: 20

                    function default_level_index() {
                        const debug_build = s_panel.utils && typeof s_panel.utils.is_debug_build === "function"
                                            && s_panel.utils.is_debug_build()
                        return debug_build ? s_panel.log_level_definitions.length - 1 : 2
                    }

                    function apply_level_filter() {
                        if (!s_panel.log_model)
                            return
                        let mask = s_panel.default_log_level_mask
                        if (currentIndex >= 0 && currentIndex < log_level_model.count)
                            mask = Number(log_level_model.get(currentIndex).mask)
                        s_panel.log_model.filter_level_mask = mask
                    }

                    onCurrentIndexChanged: apply_level_filter()

                    delegate: ItemDelegate {
                        id: level_delegate

                        readonly property var level_entry: level_combo.model && typeof level_combo.model.get === "function"
                                                           ? level_combo.model.get(index) : null
                        readonly property string level_label: level_entry && level_entry.label !== undefined
                                                              ? String(level_entry.label) : ""
                        readonly property real level_value: level_entry && level_entry.level !== undefined
                                                            ? Number(level_entry.level) : 0

                        width: parent ? parent.width : level_combo.width
                        hoverEnabled: level_combo.hoverEnabled
                        leftPadding: level_combo.leftPadding
                        rightPadding: level_combo.rightPadding
                        highlighted: level_combo.highlightedIndex === index

                        contentItem: Text {
                            leftPadding: 2
                            text: level_delegate.level_label
                            textFormat: Text.PlainText
                            font: level_combo.font
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            color: s_panel.log_message_color(level_delegate.level_value)
                        }

                        background: Rectangle {
                            color: level_delegate.highlighted ? QVX_Globals.combo_level_highlight
                                                              : QVX_Globals.combo_popup_item_idle
                        }
                    }
                }
            }

            QVX_PanelToolbarButton {
                id: auto_scroll_button
                text: "\uf101"
                tip: "Follow latest entries"
                checkable: true
                checked: s_panel.auto_scroll

                onReleased: {
                    s_panel.auto_scroll = checked
                    if (checked)
                        log_list_view.schedule_follow_scroll()
                }
            }

            QVX_PanelToolbarButton {
                id: wrap_button
                text: "\uf036"
                tip: "Wrap lines"
                checkable: true
                checked: s_panel.line_wrapping

                onReleased: s_panel.line_wrapping = checked
            }

            QVX_PanelToolbarButton {
                id: clear_button
                text: "\uf1f8"
                tip: "Clear the log view"

                onReleased: s_panel.clear_log()
            }

            QVX_PanelToolbarButton {
                id: copy_button
                text: "\uf0c5"
                tip: "Copy selected entries"

                onReleased: s_panel.copy_selected_rows()
            }

            QVX_PanelToolbarButton {
                id: open_log_file_button
                text: "\uf15b"
                tip: "Open the full log file"
                visible: !!s_panel.manager && typeof s_panel.manager.request_current_log_document_open === "function"

                onReleased: {
                    if (s_panel.manager)
                        s_panel.manager.request_current_log_document_open()
                }
            }
        }
    }

    QVX_Separator {
        level: 0
        baseColor: QVX_Globals.dark_mode && !s_panel.auto_scroll ? QVX_Globals.theme.panel_background_alt
                                                                 : QVX_Globals.theme.panel_background
    }

    LoggerLogListView {
        id: log_list_view
        objectName: "message_log_list_view"
        log_model: s_panel.log_model
        background_color: s_panel.log_background_color
        selection_color: QVX_Globals.log_selection_highlight
        link_hover_color: s_panel.link_hover_color
        link_flash_color: s_panel.link_flash_color
        meta_text_color: QVX_Globals.log_meta_text
        monospace_font_family: QVX_Globals.font_mono_name
        font_size: QVX_Globals.reference_font_size_px * 14 / 15
        message_color_for_level: level => s_panel.log_message_color(level)
        open_link_callback: (index, target) => s_panel.open_link_target(target)
        Layout.fillWidth: true
        Layout.fillHeight: true

        onCopy_requested: text => {
            if (s_panel.utils && typeof s_panel.utils.set_clipboard_text === "function")
                s_panel.utils.set_clipboard_text(text)
        }
    }
}
