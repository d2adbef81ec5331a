import QtQuick

// Makes a control's tip (its sourceComponent) the first time the control is hovered: most controls never are,
// and a tip is a popup of many objects. A made tip stays, so that it still fades out when the hover ends.
Loader {
    required property Item reference_item
    readonly property bool reference_hovered: !!reference_item && reference_item.hovered === true

    active: false
    onReference_hoveredChanged: {
        if (reference_hovered)
            active = true
    }
}
