import QtQuick
import QtQuick.Layouts
import QVX_Framework 1.0

// The control foundation at rest: buttons resting, checked, disabled and in a group without a selection, an
// icon button, switches with an empty, a one-letter and a long caption, and the focus look of a check box.
Item {
    id: root
    implicitWidth: 640
    implicitHeight: 360

    property bool mode_applied: false
    property bool settled: mode_applied && empty_switch.component_is_completed && short_switch.component_is_completed
                           && long_switch.component_is_completed

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        focused_box.forceActiveFocus()
        mode_applied = true
    }

    function colour_text(value) {
        return "" + value
    }

    function report() {
        return {
            button_colors: {
                rest: colour_text(resting.background.color),
                checked: colour_text(checked_button.background.color),
                disabled: colour_text(disabled_button.background.color),
                group: colour_text(grouped.background.color)
            },
            label_family: resting.contentItem.font.family,
            glyph_family: icon.contentItem.font.family,
            house_family: QVX_Globals.font_brano_name,
            solid_family: QVX_Globals.font_fa7_solid_name,
            switch_rails: [empty_switch.indicator_width, short_switch.indicator_width, long_switch.indicator_width]
        }
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    Item {
        id: group
        property var selected_button: null
    }

    ColumnLayout {
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        RowLayout {
            spacing: 8
            QVX_Button { id: resting; text: "Resting"; Layout.preferredWidth: 100 }
            QVX_Button { id: checked_button; text: "Checked"; checkable: true; checked: true; Layout.preferredWidth: 100 }
            QVX_Button { id: disabled_button; text: "Disabled"; enabled: false; Layout.preferredWidth: 100 }
            QVX_Button { id: grouped; text: "Local"; group_reference: group; Layout.preferredWidth: 80 }
            QVX_Button { text: "Remote"; group_reference: group; Layout.preferredWidth: 80 }
            QVX_IconButton { id: icon; text: "\uf1da" }
        }

        QVX_Separator {}

        RowLayout {
            spacing: 12
            QVX_Switch { id: empty_switch }
            QVX_Switch { id: short_switch; text: "a"; checked: true }
            QVX_Switch { id: long_switch; text: "Follow the remote branch automatically" }
        }

        RowLayout {
            spacing: 12
            QVX_CheckBox { id: focused_box; text: "Focused"; checked: true }
            QVX_CheckBox { text: "Partly"; tristate: true; checkState: Qt.PartiallyChecked }
            QVX_RadioButton { text: "Merged"; checked: true }
            QVX_RadioButton { text: "All" }
        }

        RowLayout {
            spacing: 12
            QVX_Label { text: "Branch"; font.pixelSize: QVX_Globals.reference_font_size_px }
            QVX_Label { text: "main"; panel_style: true; Layout.preferredWidth: 80; Layout.preferredHeight: 24 }
            QVX_InputFrame { focused: true; Layout.preferredWidth: 120; Layout.preferredHeight: 30 }
            QVX_InputFrame { Layout.preferredWidth: 120; Layout.preferredHeight: 30 }
        }
    }
}
