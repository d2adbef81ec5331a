import QtQuick
import QtQuick.Controls
import QVX_Framework 1.0

// The edit menu of a text input. Its rows are rebuilt at each opening, so that a read-only editor offers
// only the commands that leave its text alone.
QVX_ContextMenu {
    id: control

    required property Item editor
    readonly property bool editor_has_selection: editor.selectedText.length > 0
    readonly property Action undo_action: Action {
        text: "Undo"
        enabled: !control.editor.readOnly && control.editor.canUndo
        onTriggered: control.edit(() => control.editor.undo())
    }
    readonly property Action redo_action: Action {
        text: "Redo"
        enabled: !control.editor.readOnly && control.editor.canRedo
        onTriggered: control.edit(() => control.editor.redo())
    }
    readonly property Action history_separator: Action {
        property bool separator: true
        enabled: false
    }
    readonly property Action cut_action: Action {
        text: "Cut"
        enabled: !control.editor.readOnly && control.editor_has_selection
        onTriggered: control.edit(() => control.editor.cut())
    }
    readonly property Action copy_action: Action {
        text: "Copy"
        enabled: control.editor_has_selection
        onTriggered: control.editor.copy()
    }
    readonly property Action paste_action: Action {
        text: "Paste"
        enabled: !control.editor.readOnly && control.editor.canPaste
        onTriggered: control.edit(() => control.editor.paste())
    }
    readonly property Action delete_action: Action {
        text: "Delete"
        enabled: !control.editor.readOnly && control.editor_has_selection
        onTriggered: control.edit(() => control.editor.remove(control.editor.selectionStart,
                                                              control.editor.selectionEnd))
    }
    readonly property Action clipboard_separator: Action {
        property bool separator: true
        enabled: false
    }
    readonly property Action select_all_action: Action {
        text: "Select All"
        enabled: control.editor.length > 0
        onTriggered: control.editor.selectAll()
    }

    // Multi-line editors have no textEdited of their own; theirs is declared by the editor and sent here,
    // once per command that changed the text. An editor that declares none is left alone.
    function edit(operation) {
        const before = editor.text
        operation()
        if (editor instanceof TextEdit && editor.text !== before && typeof editor.textEdited === "function")
            editor.textEdited()
    }

    onAboutToShow: {
        while (count > 0)
            removeItem(itemAt(0))
        const actions = editor.readOnly
                ? [copy_action, select_all_action]
                : [undo_action, redo_action, history_separator, cut_action, copy_action, paste_action,
                   delete_action, clipboard_separator, select_all_action]
        for (const action of actions)
            addAction(action)
        update_width()
    }
}
