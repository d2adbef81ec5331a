import QtQuick
import QtQuick.Controls

// Shows the editor's own scroll state and asks for a new scroll value when dragged; it scrolls nothing
// itself.
ScrollBar {
    id: root

    required property int scroll_max
    required property int scroll_page
    required property int scroll_value
    readonly property real _scroll_denominator: scroll_max + scroll_page

    signal position_requested(int target)

    policy: ScrollBar.AlwaysOn
    size: _scroll_denominator > 0 ? Math.min(1, scroll_page / _scroll_denominator) : 1
    position: _scroll_denominator > 0 ? scroll_value / _scroll_denominator : 0

    onPositionChanged: {
        // A change that comes from scroll_value through the binding asks for nothing.
        if (!pressed || scroll_max <= 0)
            return
        const travel = Math.max(0.000001, 1 - size)
        const fraction = Math.max(0, Math.min(1, position / travel))
        const target = Math.floor(fraction * scroll_max + 0.5)
        if (target !== scroll_value)
            position_requested(target)
    }
}
