import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import QVX_Framework 1.0
import "internal" as Internal

// The query row: the branch selector with its prune button, the From and To dates and the text filter, each
// submitted with Enter.
RowLayout {
    id: query_row
    // The git log viewer panel whose state and functions this part shows.
    property Item viewer: null
    readonly property alias branch_combo: branch_combo_item
    readonly property alias from_field: from_field_item
    readonly property alias to_field: to_field_item
    readonly property alias filter_field: filter_field_item

    // The date fields narrow down to what a whole year-month-day date needs.
    readonly property real date_field_minimum_width:
        Math.min(120, Math.ceil(date_metrics.advanceWidth) + from_field_item.leftPadding
                      + from_field_item.rightPadding)
    Layout.fillWidth: true
    spacing: 8

    TextMetrics {
        id: date_metrics
        font: from_field_item.font
        text: "0000-00-00"
    }

    QVX_Combo {
        id: branch_combo_item
        objectName: "git_log_branch_combo"
        model: viewer.branch_table
        textRole: "label"
        enabled: viewer.query_controls_enabled
        tip: contentItem && contentItem.truncated ? displayText : ""
        Layout.minimumWidth: 140
        Layout.preferredWidth: 300
        Layout.maximumWidth: 300
        Layout.fillWidth: true
        Layout.leftMargin: 8
        onActivated: function(index) {
            const rows = viewer.branch_rows()
            if (!viewer.git_log_manager || index < 0 || index >= rows.length)
                return
            viewer.selected_branch = viewer.text_of(rows[index].name)
            viewer.close_branch_prune_strip()
            viewer.refresh_commits()
        }
    }
    Internal.SorvaneIconButton {
        id: branch_prune_button
        objectName: "git_log_branch_prune_button"
        property var branch_entry: viewer.selected_branch_entry()
        text: "\uf1f8"
        tip: "Prune merged branch"
        visible: viewer.branch_can_prune(branch_entry)
        enabled: visible && viewer.scope_ready && viewer.git_log_manager.branch_prune_loading !== true
        onReleased: viewer.open_branch_prune_strip(branch_entry)
    }
    QVX_TextField {
        id: from_field_item
        objectName: "git_log_from_field"
        placeholderText: "From"
        tip: "Commits on or after this date"
        text: viewer.manager_text("default_from_date")
        enabled: viewer.query_fields_enabled
        Layout.fillWidth: true
        Layout.minimumWidth: query_row.date_field_minimum_width
        Layout.preferredWidth: 120
        Layout.maximumWidth: 120
        onAccepted: viewer.refresh_commits()
    }
    QVX_TextField {
        id: to_field_item
        objectName: "git_log_to_field"
        placeholderText: "To"
        tip: "Commits on or before this date"
        text: viewer.manager_text("default_to_date")
        enabled: viewer.query_fields_enabled
        Layout.fillWidth: true
        Layout.minimumWidth: query_row.date_field_minimum_width
        Layout.preferredWidth: 120
        Layout.maximumWidth: 120
        onAccepted: viewer.refresh_commits()
    }
    QVX_TextField {
        id: filter_field_item
        objectName: "git_log_filter_field"
        placeholderText: "Filter message, author, email, SHA, date"
        enabled: viewer.query_fields_enabled
        Layout.minimumWidth: 80
        Layout.fillWidth: true
        onAccepted: viewer.refresh_commits()
    }
    QVX_Button {
        objectName: "git_log_refresh_button"
        text: viewer.git_log_manager && viewer.git_log_manager.commits_loading === true ? "Loading"
                                                                                        : "Refresh"
        enabled: viewer.query_controls_enabled
        Layout.preferredWidth: 86
        Layout.rightMargin: 8
        onReleased: viewer.refresh_commits()
    }
}
