import QtQuick

// A tab stack as a split node sees it: recognised by its members, owning its logical visibility. It does
// not hide itself, so a test can see that the node never hides it either.
Item {
    property string stack_id: "stand_in"
    property var children_items: []
    property bool logical_visible: true

    function add(panel) {}
    function remove(panel) {}
}
