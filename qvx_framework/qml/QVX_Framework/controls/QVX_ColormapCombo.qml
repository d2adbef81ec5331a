import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QVX_Framework 1.0

// A chooser of named colour maps, each shown as a gradient strip; the name appears only as a tooltip.
QVX_Combo {
    id: ctrl

    readonly property string selected_colormap: currentText
    // The ids are fixed per map and are not list positions.
    readonly property var colormaps: [
        { name: "Viridis", id: 9, stops: [{ p: 0, c: "#440154" }, { p: 0.25, c: "#3b528b" }, { p: 0.5, c: "#21918c" },
                                          { p: 0.75, c: "#5ec962" }, { p: 1, c: "#fde725" }] },
        { name: "Plasma", id: 8, stops: [{ p: 0, c: "#0d0887" }, { p: 0.25, c: "#7e03a8" }, { p: 0.5, c: "#cc4778" },
                                         { p: 0.75, c: "#f89540" }, { p: 1, c: "#f0f921" }] },
        { name: "Inferno", id: 7, stops: [{ p: 0, c: "#000004" }, { p: 0.25, c: "#420a68" }, { p: 0.5, c: "#932667" },
                                          { p: 0.75, c: "#dd513a" }, { p: 1, c: "#fcffa4" }] },
        { name: "Magma", id: 6, stops: [{ p: 0, c: "#000004" }, { p: 0.25, c: "#3b0f70" }, { p: 0.5, c: "#8c2981" },
                                        { p: 0.75, c: "#de4968" }, { p: 1, c: "#fcfdbf" }] },
        { name: "Turbo", id: 3, stops: [{ p: 0, c: "#30123b" }, { p: 0.25, c: "#4777ef" }, { p: 0.5, c: "#1bd0d5" },
                                        { p: 0.75, c: "#a3fc3d" }, { p: 1, c: "#7a0403" }] },
        { name: "Jet", id: 2, stops: [{ p: 0, c: "#00008f" }, { p: 0.25, c: "#00bfff" }, { p: 0.5, c: "#7fff00" },
                                      { p: 0.75, c: "#ff8000" }, { p: 1, c: "#800000" }] },
        { name: "Hot", id: 4, stops: [{ p: 0, c: "#0b0000" }, { p: 0.33, c: "#ff0000" }, { p: 0.66, c: "#ffff00" },
                                      { p: 1, c: "#ffffff" }] },
        { name: "Heat", id: 1, stops: [{ p: 0, c: "#000000" }, { p: 0.33, c: "#ff0000" }, { p: 0.66, c: "#ffff00" },
                                       { p: 1, c: "#ffffff" }] },
        { name: "Parula", id: 0, stops: [{ p: 0, c: "#352a87" }, { p: 0.25, c: "#0f76b5" }, { p: 0.5, c: "#39b778" },
                                         { p: 0.75, c: "#e2c953" }, { p: 1, c: "#f9fb15" }] },
        { name: "Cividis", id: 10, stops: [{ p: 0, c: "#00204d" }, { p: 0.25, c: "#414d6b" }, { p: 0.5, c: "#7c7b78" },
                                           { p: 0.75, c: "#bcad6a" }, { p: 1, c: "#ffea46" }] },
        { name: "Gray", id: 5, stops: [{ p: 0, c: "#000000" }, { p: 1, c: "#ffffff" }] },
        { name: "Cubehelix", id: 12, stops: [{ p: 0, c: "#000000" }, { p: 0.25, c: "#1a4d3e" }, { p: 0.5, c: "#a07194" },
                                             { p: 0.75, c: "#c9d17a" }, { p: 1, c: "#ffffff" }] },
        { name: "Github", id: 11, stops: [{ p: 0, c: "#ebedf0" }, { p: 0.25, c: "#9be9a8" }, { p: 0.5, c: "#40c463" },
                                          { p: 0.75, c: "#30a14e" }, { p: 1, c: "#216e39" }] }
    ]
    readonly property alias selected_map_id: ctrl.currentValue

    // Bumped on every opening: the window position behind the popup's placement is no tracked dependency.
    property int _placement_generation: 0

    function set_selected_map_id(map_id) {
        currentIndex = Math.max(0, indexOfValue(map_id))
        popup.close()
    }

    function host_window_right_x() {
        const host = ctrl.Window.window
        if (!host)
            return width
        return mapFromGlobal(host.x + host.width, 0).x
    }

    model: colormaps
    textRole: "name"
    valueRole: "id"
    tip: selected_colormap
    Layout.preferredWidth: 120

    contentItem: Item {
        implicitWidth: 80
        implicitHeight: 16

        ColormapStrip {
            objectName: "colormap_box_strip"
            x: 4
            y: (parent.height - height) / 2
            height: 16
            width: Math.max(0, parent.width - ctrl.indicator.width - 12)
            stops: ctrl.colormaps[Math.max(0, ctrl.currentIndex)].stops
        }
    }

    popup.width: 134
    popup.x: {
        ctrl._placement_generation
        return Math.min(0, ctrl.host_window_right_x() - popup.width - 5)
    }
    popup.y: ctrl.height

    Connections {
        target: ctrl.popup
        function onAboutToShow() { ctrl._placement_generation += 1 }
    }

    delegate: ItemDelegate {
        id: map_delegate

        required property int index
        readonly property string tip: ctrl.colormaps[index].name

        width: ctrl.popup.availableWidth
        height: 22
        leftPadding: 4
        rightPadding: 4
        topPadding: 2
        bottomPadding: 2
        hoverEnabled: ctrl.hoverEnabled
        highlighted: ctrl.highlightedIndex === index

        contentItem: ColormapStrip {
            stops: ctrl.colormaps[map_delegate.index].stops
        }

        background: Rectangle {
            color: map_delegate.highlighted ? QVX_Globals.combo_popup_item_highlight : QVX_Globals.combo_popup_item_idle
        }

        QVX_Tip {
            reference_item: map_delegate
        }
    }
}
