pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

Rectangle {
    id: toolbar
    objectName: "qvx_merge_toolbar"

    property color panelColor: "#f6f8fa"
    property color panelBorderColor: "#d0d7de"
    property real buttonTopMargin: 26
    property real buttonBottomMargin: 4
    property real buttonVerticalPadding: 4
    property real buttonExtraHorizontalPadding: 4
    property real buttonCornerRadius: 3
    property real buttonOutlineWidth: 1
    property color buttonOutlineColor: panelBorderColor
    property color buttonTextColor: "#1f2328"
    property color buttonDisabledTextColor: "#6a737d"
    property color buttonHoverColor: "#0969da"
    property color buttonHoverTextColor: "#ffffff"
    property color lineAddedColor: "#1a7f37"
    property color lineDeletedColor: "#cf222e"
    property font uiFont
    readonly property real sideMargin: 12

    color: panelColor
    border.color: panelBorderColor
    z: 20
    implicitHeight: controls.y + controls.implicitHeight + buttonBottomMargin

    component Toolbar_button: Button {
        id: button
        font: toolbar.uiFont
        width: controls.buttonWidth
        topPadding: toolbar.buttonVerticalPadding
        bottomPadding: toolbar.buttonVerticalPadding
        enabled: false
        background: Rectangle {
            radius: toolbar.buttonCornerRadius
            border.width: toolbar.buttonOutlineWidth
            border.color: toolbar.buttonOutlineColor
            color: button.enabled && button.hovered ? toolbar.buttonHoverColor : "transparent"
        }
        contentItem: Text {
            text: button.text
            font: button.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
            color: !button.enabled ? toolbar.buttonDisabledTextColor
                                   : button.hovered ? toolbar.buttonHoverTextColor : toolbar.buttonTextColor
        }
    }

    component Toolbar_label: Label {
        height: undoButton.height
        verticalAlignment: Text.AlignVCenter
        font: toolbar.uiFont
        color: toolbar.buttonTextColor
    }

    Row {
        id: stats
        objectName: "qvx_merge_line_stats"
        anchors.left: parent.left
        anchors.leftMargin: toolbar.sideMargin
        spacing: 4
        y: controls.wrapping ? toolbar.buttonTopMargin : controls.y + (undoButton.height - height) / 2

        Label {
            objectName: "qvx_merge_line_stats_label"
            anchors.verticalCenter: parent.verticalCenter
            text: "lines:"
            font: toolbar.uiFont
            color: toolbar.buttonTextColor
        }
        Label {
            objectName: "qvx_merge_added_line_count"
            anchors.verticalCenter: parent.verticalCenter
            text: "0(+)"
            font: toolbar.uiFont
            color: toolbar.lineAddedColor
        }
        Label {
            objectName: "qvx_merge_deleted_line_count"
            anchors.verticalCenter: parent.verticalCenter
            text: "0(-)"
            font: toolbar.uiFont
            color: toolbar.lineDeletedColor
        }
    }

    Flow {
        id: controls
        objectName: "qvx_merge_toolbar_controls"

        readonly property real normalSpacing: 8
        readonly property real compactSpacing: 4
        readonly property real normalStatsGap: 12
        readonly property real statsRight: stats.x + stats.implicitWidth
        readonly property real availableWidth: toolbar.width - statsRight - toolbar.sideMargin
        readonly property real widestButton: Math.max(undoButton.implicitWidth, redoButton.implicitWidth,
                                                      saveButton.implicitWidth, nextButton.implicitWidth,
                                                      previousButton.implicitWidth, copyRightButton.implicitWidth,
                                                      copyLeftButton.implicitWidth)
        readonly property real labelsWidth: keyboardHint.implicitWidth + rowStatus.implicitWidth
                                            + saveStatus.implicitWidth
        readonly property real normalButtonWidth: widestButton + 2 * toolbar.buttonExtraHorizontalPadding
        readonly property bool compact: rowWidth(normalButtonWidth, normalSpacing) + normalStatsGap > availableWidth
        readonly property real horizontalPadding: compact ? 2 : toolbar.buttonExtraHorizontalPadding
        readonly property real buttonWidth: widestButton + 2 * horizontalPadding
        readonly property real statsGap: compact ? 8 : normalStatsGap
        readonly property real controlsWidth: rowWidth(buttonWidth, spacing)
        readonly property bool wrapping: controlsWidth + statsGap > availableWidth

        function rowWidth(w, s) {
            return 7 * w + 9 * s + labelsWidth
        }

        spacing: compact ? compactSpacing : normalSpacing
        x: wrapping ? toolbar.sideMargin : Math.max((toolbar.width - width) / 2, statsRight + statsGap)
        y: toolbar.buttonTopMargin + (wrapping ? stats.implicitHeight + spacing : 0)
        width: wrapping ? Math.max(0, toolbar.width - 2 * toolbar.sideMargin) : controlsWidth

        Toolbar_button { id: undoButton; objectName: "qvx_merge_undo_action"; text: "Undo" }
        Toolbar_button { id: redoButton; objectName: "qvx_merge_redo_action"; text: "Redo" }
        Toolbar_button { id: saveButton; objectName: "qvx_merge_save_action"; text: "Save" }
        Toolbar_button { id: nextButton; objectName: "qvx_merge_next_hunk_action"; text: "Next" }
        Toolbar_button { id: previousButton; objectName: "qvx_merge_previous_hunk_action"; text: "Previous" }
        Toolbar_button { id: copyRightButton; objectName: "qvx_merge_copy_left_to_right_action"; text: "Copy \u21c9" }
        Toolbar_button { id: copyLeftButton; objectName: "qvx_merge_copy_right_to_left_action"; text: "\u21c7 Copy" }
        Toolbar_label { id: keyboardHint; objectName: "qvx_merge_keyboard_hint"; text: "F7 / Shift+F7" }
        Toolbar_label { id: rowStatus; objectName: "qvx_merge_row_status"; text: "Hunk -/0" }
        Toolbar_label { id: saveStatus; objectName: "qvx_merge_save_status"; text: "Saved" }
    }
}
