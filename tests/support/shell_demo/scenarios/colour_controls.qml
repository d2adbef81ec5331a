import QtQuick
import QVX_Framework 1.0

// The colour controls in a 600 × 600 window: a colour picker 10 pixels from the right edge with its chart
// open, a colour-map chooser set to map id 0, and a 40 × 10 split of red over blue.
Item {
    id: root
    implicitWidth: 600
    implicitHeight: 600

    property var picker_popup: null
    property bool chart_painted: false
    property bool settled: chart_painted && picker_popup !== null && picker_popup.opened

    function popup_of(item) {
        for (let i = 0; i < item.data.length; ++i) {
            const child = item.data[i]
            if (child.objectName === "color_picker_popup")
                return child
        }
        return null
    }

    function report() {
        const popup_box = picker_popup.contentItem.mapToItem(root, 0, 0, picker_popup.width, picker_popup.height)
        return {
            picker_text: picker.children[0].children[0].text,
            popup_size: { width: picker_popup.width, height: picker_popup.height },
            popup_right_gap: root.width - (popup_box.x + popup_box.width),
            map_name: colormaps.selected_colormap,
            map_index: colormaps.currentIndex
        }
    }

    Component.onCompleted: {
        QVX_Globals.dark_mode = shell_demo.dark
        colormaps.set_selected_map_id(0)
        picker_popup = popup_of(picker)
    }
    // A popup opens only in a window; the scenario is put into one after its creation.
    Window.onWindowChanged: {
        if (Window.window)
            picker_popup.open()
    }

    Rectangle {
        anchors.fill: parent
        color: QVX_Globals.panel_primary_background
    }

    ProviderColorSplit {
        x: 10
        y: 10
        width: 40
        height: 10
        top_color: "#ff0000"
        bottom_color: "#0000ff"
    }

    QVX_ColormapCombo {
        id: colormaps
        x: 10
        y: 40
        width: 120
        height: QVX_Globals.control_height
    }

    QVX_MiniColorPicker {
        id: picker
        x: root.width - width - 10
        y: 10
        width: implicitWidth
        height: implicitHeight
    }

    Connections {
        target: root.picker_popup ? root.picker_popup.contentItem : null
        function onPainted() {
            if (target.imageReady)
                root.chart_painted = true
        }
    }
}
