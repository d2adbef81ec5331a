import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window as QW
import QVX_Framework 1.0
import QVX_Framework.Private 1.0 as Private

// One side column: a scrollable stack of side panels under a thin overlay scroll bar, shown while a panel
// wants to be, with smooth scrolling into view, taps on empty background reported, and the panel order
// written to the settings on request. A closed column holds only a stand-in of the same implicit size: its
// strip and scroll view are made the first time its panel layout is asked for.
ColumnLayout {
    id: control

    property var host_window: QW.Window.window
    readonly property real reveal_extra_height: host_window && host_window.side_panel_reveal
                                                ? host_window.side_panel_reveal.extra_height_for(control) : 0
    required property real committedWidth
    property bool width_animation_enabled: false
    property real _animated_width: committedWidth
    readonly property real effectiveWidth: _animated_width
    property QtObject manager: QVX_Globals.manager
    property bool presentation_enabled: true
    property Item _made_scroll_view: null
    readonly property Item _main_cl: _made_scroll_view ? _made_scroll_view.panel_layout : null
    property bool is_on: !!_main_cl
                         && ((_main_cl.children.length > 0 && _main_cl.children_that_should_be_visible > 0)
                             || _main_cl.keep_showing)
    readonly property Item scroll_view: _made_scroll_view

    // Makes the strip and the scroll view on first use, in their places below the stand-in.
    function get_main_cl() {
        if (!_made_scroll_view) {
            top_strip_component.createObject(control)
            _made_scroll_view = scroll_view_component.createObject(control)
        }
        return _main_cl
    }

    function settle_layout() {
        if (_main_cl) {
            _main_cl.ensurePolished()
            _made_scroll_view.panel_column.ensurePolished()
        }
        control.ensurePolished()
        if (_main_cl)
            _main_cl.ensurePolished()
    }

    function contains_blank_background(item, position) {
        if (position.x < 0 || position.y < 0 || position.x >= item.width || position.y >= item.height)
            return false
        // A closed column has neither scroll bar nor panels: all of it is background.
        if (!_main_cl)
            return true
        const vbar = _made_scroll_view.ScrollBar.vertical
        if (vbar.visible && vbar.contains(item.mapToItem(vbar, position.x, position.y)))
            return false
        for (let i = 0; i < _main_cl.children.length; ++i) {
            const child = _main_cl.children[i]
            if (!child.visible)
                continue
            const mapped = item.mapToItem(child, position.x, position.y)
            if (child.contains(mapped))
                return typeof child.contains_blank_background === "function" ? child.contains_blank_background(mapped)
                                                                             : false
        }
        return true
    }

    spacing: 0
    visible: presentation_enabled && !!host_window && host_window.visibility !== QW.Window.FullScreen && is_on

    Behavior on _animated_width {
        enabled: control.width_animation_enabled

        NumberAnimation {
            objectName: "side_column_width_animation"
            duration: Math.trunc(100 * QVX_Globals.animation_speed_factor)
            easing.type: Easing.InOutQuad
        }
    }

    // The made column's implicit size while closed: the strip's height over an empty scroll view.
    Item {
        id: closed_stand_in
        visible: !control._made_scroll_view
        implicitWidth: control.effectiveWidth
        implicitHeight: QVX_Globals.side_column_spacing
    }

    Component {
        id: top_strip_component

        Rectangle {
            color: QVX_Globals.window_overlay
            Layout.preferredWidth: control.effectiveWidth
            Layout.preferredHeight: QVX_Globals.side_column_spacing

            TapHandler {
                acceptedButtons: Qt.LeftButton
                gesturePolicy: TapHandler.DragThreshold
                onTapped: control.get_main_cl().background_primary_clicked()
            }
        }
    }

    Component {
        id: scroll_view_component

        ScrollView {
            id: scrv
            objectName: "side_column_scroll_view"

            readonly property bool scrollbarNeeded: contentHeight > availableHeight + 0.5
            readonly property Item panel_layout: main_cl
            readonly property Item panel_column: col

            function clamp_scroll_position() {
                const flickable = contentItem
                if (!flickable)
                    return
                const largest = flickable.originY + Math.max(0, contentHeight - availableHeight)
                const bounded = Math.max(flickable.originY, Math.min(flickable.contentY, largest))
                if (flickable.contentY !== bounded)
                    flickable.contentY = bounded
            }

            function cancel_visibility_requests() {
                ensure_visible_animation.stop()
                main_cl.visibility_requests_cancelled()
            }

            function stop_scroll_movement() {
                cancel_visibility_requests()
                contentItem.cancelFlick()
            }

            function ensure_range_visible(top, bottom, viewport_top) {
                stop_scroll_movement()
                const viewport_bottom = viewport_top + availableHeight
                let target
                if (bottom - top > availableHeight || top < viewport_top)
                    target = top
                else if (bottom > viewport_bottom)
                    target = bottom - availableHeight
                else
                    return
                const flickable = contentItem
                const next = flickable.contentY + target - viewport_top
                const bounded = Math.max(flickable.originY,
                                         Math.min(next, flickable.originY + contentHeight - availableHeight))
                if (bounded === flickable.contentY)
                    return
                ensure_visible_animation.from = flickable.contentY
                ensure_visible_animation.to = bounded
                ensure_visible_animation.restart()
            }

            Layout.fillHeight: true
            implicitWidth: control.effectiveWidth
            padding: 0
            topPadding: 0
            clip: true
            hoverEnabled: true
            contentHeight: col.implicitHeight + control.reveal_extra_height

            background: Rectangle {
                color: QVX_Globals.window_overlay
            }

            // Several changes in one turn give one clamp.
            onContentHeightChanged: Qt.callLater(clamp_scroll_position)

            Component.onCompleted: {
                contentItem.boundsBehavior = Flickable.StopAtBounds
                contentItem.maximumFlickVelocity = 9000
                contentItem.flickDeceleration = 12000
            }

            Private.QVX_PixelAlignedFlickable {
                id: flickable
                contentWidth: col.implicitWidth
                pixelAligned: true
                clip: true

                Item {
                    id: blank_background
                    objectName: "side_column_blank_background"
                    // Over the viewport, not scrolled with the panels.
                    parent: flickable
                    x: 0
                    y: 0
                    width: scrv.availableWidth
                    height: scrv.availableHeight
                    z: 1
                    containmentMask: QtObject {
                        function contains(point: point): bool {
                            return control.contains_blank_background(blank_background, point)
                        }
                    }

                    TapHandler {
                        acceptedButtons: Qt.LeftButton
                        gesturePolicy: TapHandler.DragThreshold
                        onTapped: main_cl.background_primary_clicked()
                    }
                }

                ColumnLayout {
                    id: col
                    width: control.effectiveWidth
                    spacing: QVX_Globals.side_column_spacing

                    ColumnLayout {
                        id: main_cl
                        objectName: "sco"

                        property int children_that_should_be_visible: 0
                        property bool keep_showing: false

                        signal visibility_requests_cancelled()
                        signal background_primary_clicked()

                        function get_scroll_offset() {
                            return scrv.contentItem.contentY
                        }

                        function set_scroll_offset(offset) {
                            scrv.stop_scroll_movement()
                            scrv.contentItem.contentY = offset
                            scrv.clamp_scroll_position()
                        }

                        function settle_layout() {
                            control.settle_layout()
                        }

                        function ensure_range_visible(top, bottom) {
                            const viewport_top = scrv.contentItem.mapToItem(main_cl, 0, 0).y
                            scrv.ensure_range_visible(top, bottom, viewport_top)
                        }

                        function save_state() {
                            const order = []
                            for (let i = 0; i < children.length; ++i)
                                order.push(children[i].qvxproject_id)
                            if (control.manager)
                                control.manager.conf_set(control.objectName, order)
                        }

                        function count_shown_children() {
                            let shown = 0
                            for (let i = 0; i < children.length; ++i) {
                                if (children[i].should_be_visible === true)
                                    ++shown
                            }
                            children_that_should_be_visible = shown
                        }

                        width: control.effectiveWidth
                        spacing: QVX_Globals.side_column_spacing

                        onChildrenChanged: count_shown_children()
                    }
                }
            }

            NumberAnimation {
                id: ensure_visible_animation
                objectName: "side_column_ensure_visible_animation"
                target: scrv.contentItem
                property: "contentY"
                duration: Math.trunc(100 * QVX_Globals.animation_speed_factor)
                easing.type: Easing.InOutQuad
            }

            Connections {
                target: scrv.contentItem
                function onMovementStarted() { scrv.cancel_visibility_requests() }
            }

            ScrollBar.vertical: ScrollBar {
                id: vbar
                objectName: "side_column_scrollbar"

                readonly property int thumbWidth: 5
                readonly property real thumbSideMargin: (width - thumbWidth) / 2
                readonly property bool scrollbarActive: scrv.hovered || hovered || pressed

                parent: scrv
                anchors.top: scrv.top
                anchors.right: scrv.right
                anchors.bottom: scrv.bottom
                width: QVX_Globals.side_column_spacing
                z: 10
                policy: scrv.scrollbarNeeded ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                interactive: scrv.scrollbarNeeded
                visible: scrv.scrollbarNeeded
                hoverEnabled: true
                leftPadding: thumbSideMargin
                rightPadding: thumbSideMargin
                topPadding: 2
                bottomPadding: 2
                opacity: !scrv.scrollbarNeeded ? 0 : scrollbarActive ? 0.92 : 0.42

                onPressedChanged: {
                    if (pressed)
                        scrv.cancel_visibility_requests()
                }

                Behavior on opacity {
                    NumberAnimation {
                        objectName: "side_column_scrollbar_fade_animation"
                        duration: 150
                    }
                }

                background: Item {}
                contentItem: Rectangle {
                    objectName: "side_column_scrollbar_thumb"
                    implicitWidth: vbar.thumbWidth
                    implicitHeight: 24
                    radius: width / 2
                    color: QVX_Globals.side_column_scrollbar_thumb
                    opacity: 1
                }
            }
        }
    }
}
