import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import QVX_Framework 1.0

// The themed radio button: a vector ring with a centre dot and a round focus ring. Qt 6.4 has no curve
// renderer for shapes, so the circles are smoothed by multisampling.
RadioButton {
    id: control

    spacing: 8
    hoverEnabled: true
    implicitHeight: Math.max(QVX_Globals.control_height, implicitContentHeight + topPadding + bottomPadding)
    font.family: QVX_Globals.font_brano_name
    font.pixelSize: QVX_Globals.reference_font_size_px

    indicator: Item {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: (control.height - height) / 2
        opacity: control.enabled ? 1 : 0.45

        Shape {
            id: mark
            objectName: "radio_mark"
            readonly property ShapePath ring: ring_path
            readonly property ShapePath dot: dot_path
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4

            ShapePath {
                id: ring_path
                strokeWidth: QVX_Globals.logical_line_width
                strokeColor: control.checked ? QVX_Globals.theme.accent_blue : QVX_Globals.primary_text
                fillColor: Qt.alpha(QVX_Globals.theme.accent_blue, 0)
                PathAngleArc {
                    centerX: mark.width / 2
                    centerY: mark.height / 2
                    radiusX: (mark.width - QVX_Globals.logical_line_width) / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
            }

            ShapePath {
                id: dot_path
                strokeWidth: 0
                strokeColor: Qt.alpha(QVX_Globals.theme.accent_blue, 0)
                fillColor: Qt.alpha(QVX_Globals.theme.accent_blue, control.checked ? 1 : 0)
                PathAngleArc {
                    centerX: mark.width / 2
                    centerY: mark.height / 2
                    radiusX: mark.width / 4
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }

        Shape {
            id: focus_ring
            objectName: "focus_ring"
            readonly property ShapePath ring: focus_path
            anchors.fill: parent
            anchors.margins: -3
            visible: control.activeFocus
            layer.enabled: visible
            layer.samples: 4

            ShapePath {
                id: focus_path
                strokeWidth: 2 * QVX_Globals.logical_line_width
                strokeColor: QVX_Globals.control_focus
                fillColor: Qt.alpha(QVX_Globals.control_focus, 0)
                PathAngleArc {
                    centerX: focus_ring.width / 2
                    centerY: focus_ring.height / 2
                    radiusX: (focus_ring.width - 2 * QVX_Globals.logical_line_width) / 2
                    radiusY: radiusX
                    startAngle: 0
                    sweepAngle: 360
                }
            }
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? QVX_Globals.strong_text : QVX_Globals.disabled_text
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
    }
}
