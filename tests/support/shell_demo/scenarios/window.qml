import QtQuick
import QtQuick.Window
import QVX_Framework 1.0
import Sorvane_Shell_Demo 1.0

// The main window on a stand-in manager whose settings live in --profile DIR; --dirty T1,T2 adds unsaved
// documents with those titles, which make the manager refuse to close without a message.
Item {
    id: root

    readonly property string profile_directory: shell_demo.option("profile") || ""
    readonly property var dirty_titles: (shell_demo.option("dirty") || "").split(",").filter(function(title) {
        return title !== ""
    })
    readonly property var op_target: main_window
    readonly property var grab_window: main_window
    // The window's two dialogs, each made the first time it is shown, and its full-screen exit strip, found
    // once the window is complete.
    readonly property var dialogs: [main_window.application_close_error_dialog,
                                    main_window.unsaved_text_documents_dialog].filter(function(dialog) { return !!dialog })
    property Item exit_strip: null
    readonly property var open_dialog: dialogs.filter(function(dialog) { return dialog.opened })[0] || null
    property int quit_requests: 0
    readonly property bool dialog_in_transition: dialogs.some(function(dialog) {
        return dialog.visible !== dialog.opened
    })
    readonly property bool settled: main_window.visible && main_window.is_complete
                                    && !main_window.windowed_restore_pending
                                    && (main_window.visibility === Window.Windowed
                                        || main_window.visibility === Window.Maximized
                                        || main_window.visibility === Window.FullScreen)
                                    && !manager.close_answer_pending
                                    && (!main_window.application_close_granted || quit_requests > 0)
                                    && !dialog_in_transition
                                    && (!exit_strip || !exit_strip.revealed || !exit_strip.exit_button
                                        || exit_strip.exit_button.y === 0)

    implicitWidth: 1
    implicitHeight: 1

    function find_item(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find_item(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function rect_in_window(item) {
        if (!item)
            return null
        const corner = item.mapToItem(main_window.contentItem, 0, 0)
        return { x: corner.x, y: corner.y, width: item.width, height: item.height }
    }

    function report() {
        const header = find_item(main_window.contentItem, "default_header_bar_loader")
        const logo = find_item(main_window.contentItem, "header_bar_logo")
        const status = find_item(main_window.contentItem, "status_bar_loader")
        const close_dialog = main_window.unsaved_text_documents_dialog
        return {
            x: main_window.x,
            y: main_window.y,
            width: main_window.width,
            height: main_window.height,
            visibility: main_window.visibility,
            header: {
                height: header && header.item ? header.item.height : null,
                width: header && header.item ? header.item.width : null,
                logo_rect: rect_in_window(logo),
                logo_source: logo ? logo.source.toString() : null
            },
            status_height: status && status.item ? status.item.height : null,
            open_dialog: open_dialog ? open_dialog.objectName : null,
            dialog_titles: close_dialog && close_dialog.opened
                           ? close_dialog.documents.map(function(entry) { return entry.title }) : [],
            quit: quit_requests,
            active: main_window.active,
            exit_strip: exit_strip ? { visible: exit_strip.visible, height: exit_strip.height,
                                       revealed: exit_strip.revealed } : null
        }
    }

    function finish() {
        store.flush()
    }

    Demo_profile_store {
        id: store
        profile_directory: root.profile_directory
    }

    QtObject {
        id: manager

        property bool dark_mode: shell_demo.dark
        property string application_close_error: ""
        property bool text_workspace_enabled: false
        property string text_workspace_error: ""
        readonly property bool has_dirty_text_documents: root.dirty_titles.length > 0
        readonly property var dirty_text_document_close_entries: root.dirty_titles.map(function(title, index) {
            return { document_id: "doc-" + index, title: title, display_title: title, path: "",
                     suggested_file_name: title + ".txt", can_direct_save: false,
                     save_block_reason: "The document has not been saved yet.", error_text: "", error_paths: [] }
        })
        property bool close_answer_pending: false

        signal application_close_ready()
        signal application_close_cancelled()

        function conf_get(key, fallback) {
            return store.conf_get(key, fallback)
        }

        function conf_set(key, value) {
            store.conf_set(key, value)
        }

        function set_dark_mode(value) {
            dark_mode = value
        }

        // Answers a turn later, as the real protocol does: silently refused while documents are dirty.
        function begin_application_close() {
            close_answer_pending = true
            Qt.callLater(answer_close)
        }

        function answer_close() {
            close_answer_pending = false
            if (has_dirty_text_documents)
                application_close_cancelled()
            else
                application_close_ready()
        }

        onDark_modeChanged: QVX_Globals.dark_mode = dark_mode
    }

    QVX_DefaultSideColumnLayoutPolicy {
        id: policy
    }

    QVX_MainWindow {
        id: main_window
        manager: manager
        side_column_layout_policy: policy
        initial_windowed_geometry: function(available) { return { x: 300, y: 100, width: 1180, height: 760 } }
        // A top-level window of its own, not one that waits for the program's view.
        transientParent: null
        minimumWidth: 640
        minimumHeight: 400

        Rectangle {
            id: middle
            color: QVX_Globals.dark_mode ? "#2b2f36" : "#f7f7f2"
        }
        middle_layout: middle
    }

    Component.onCompleted: {
        exit_strip = find_item(main_window.contentItem, "full_screen_menu")
        QVX_Globals.dark_mode = shell_demo.dark
        if (main_window.initial_visibility_mode === Window.Maximized)
            main_window.showMaximized()
        else
            main_window.show()
    }
}
