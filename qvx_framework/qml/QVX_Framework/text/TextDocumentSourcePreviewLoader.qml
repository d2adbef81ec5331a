import QtQuick

// The document's source preview beside the editor, loaded only while it is enabled, with the editor,
// bookmarks, occurrences and colours handed to it, and its requests passed on.
Loader {
    id: source_preview

    property Item editor: null
    property bool detailed_view: true
    property bool view_selection_enabled: false
    property var bookmark_projection: ({})
    property var occurrence_source: null
    property var occurrence_rows: ""
    property color bookmark_color: "transparent"
    property color viewport_color: "transparent"
    property color occurrence_color: "transparent"

    signal detailed_view_requested(bool detailed)
    signal line_requested(int line_number)

    function refresh_style() {
        if (item)
            item.refresh_style()
    }

    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "editor"
        value: source_preview.editor
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "detailed_view"
        value: source_preview.detailed_view
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "view_selection_enabled"
        value: source_preview.view_selection_enabled
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "bookmark_projection"
        value: source_preview.bookmark_projection
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "bookmark_color"
        value: source_preview.bookmark_color
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "viewport_color"
        value: source_preview.viewport_color
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "occurrence_source"
        value: source_preview.occurrence_source
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "occurrence_rows"
        value: source_preview.occurrence_rows
    }
    Binding {
        when: source_preview.item !== null
        target: source_preview.item
        property: "occurrence_color"
        value: source_preview.occurrence_color
    }

    Connections {
        target: source_preview.item
        ignoreUnknownSignals: true

        function onDetailed_view_requested(detailed) {
            source_preview.detailed_view_requested(detailed)
        }

        function onLine_requested(line_number) {
            source_preview.line_requested(line_number)
        }
    }
}
