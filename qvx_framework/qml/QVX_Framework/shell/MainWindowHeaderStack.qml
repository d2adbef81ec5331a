import QtQuick
import QVX_Framework 1.0

// The bars under the title bar: the application's own header bar, or the default one, over a separator.
Column {
    id: header_stack
    objectName: "header_stack"

    // The application's header bar; null shows the default one.
    property Component header_bar_component: null

    height: visible ? implicitHeight : 0

    Loader {
        id: custom_header_bar_loader
        objectName: "custom_header_bar_loader"
        width: header_stack.width
        sourceComponent: header_stack.header_bar_component
        active: header_stack.header_bar_component !== null
        // An unloaded loader keeps its last height: the column skips it instead.
        visible: active
        onLoaded: item.width = Qt.binding(function() { return custom_header_bar_loader.width })
    }
    Loader {
        id: default_header_bar_loader
        objectName: "default_header_bar_loader"
        width: header_stack.width
        active: header_stack.header_bar_component === null
        visible: active
        sourceComponent: default_header_bar_component
    }
    QVX_Separator {
        width: header_stack.width
    }

    Component {
        id: default_header_bar_component

        HeaderBar {
            width: default_header_bar_loader.width
        }
    }
}
