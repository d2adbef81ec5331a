import QtQuick
import QVX_Framework 1.0
import "../text" as TextComponents

// Puts the text document panels into the layout tree and keeps three things in step: where each panel sits,
// which tab is selected and which text view the manager counts as current. The tree's first restore waits
// until every open view has its panel; a requested presentation waits until its panel can take the focus.
TextComponents.TextDocumentPanelHost {
    id: host

    property Item layout_root: null
    property string pending_presentation_view_id: ""
    property bool presenting_requested_view: false
    property bool text_selection_superseded: false
    readonly property var pending_presentation_panel: pending_presentation_view_id !== ""
                                                      && text_document_panel_by_view_id[pending_presentation_view_id]
                                                      ? text_document_panel_by_view_id[pending_presentation_view_id]
                                                      : null

    function manager_current_view_id() {
        return manager && manager.current_text_view_id !== undefined && manager.current_text_view_id !== null
                ? String(manager.current_text_view_id) : ""
    }

    function tree_is_quiet() {
        return !layout_root.restoring_layout_state && !layout_root.save_suppressed
                && !layout_root.layout_internal_mutation_active
    }

    function apply_host_layout_change(operation) {
        const was_suppressed = layout_root.save_suppressed
        layout_root.save_suppressed = true
        let result = false
        try {
            result = !!operation()
        } finally {
            layout_root.save_suppressed = was_suppressed
        }
        if (!was_suppressed && result)
            layout_root.save_layout_state()
        return result
    }

    function place_text_document_panel(panel) {
        if (!layout_root || !panel)
            return false
        const provider = layout_root.text_document_placement_provider
        if (typeof provider !== "function")
            return layout_root.request_newcomer(panel)
        const request = provider(panel)
        request.completed = function(result) {
            if (!result || result.status !== "placed")
                return
            host.apply_host_layout_change(function() {
                host.select_text_document_view(host.manager_current_view_id())
                host.present_requested_text_view()
                return true
            })
        }
        return layout_root.request_newcomer(panel, request)
    }

    function place_dynamic_text_document_panel(panel) {
        const current_view_id = manager_current_view_id()
        return apply_host_layout_change(function() {
            const result = host.place_text_document_panel(panel)
            if (!host.model_view_is_active(panel.view_id))
                host.select_text_document_view(current_view_id)
            return !!result && result.ok === true && result.status === "placed"
        })
    }

    function model_view_is_active(view_id) {
        const model = manager ? manager.text_document_model : null
        if (!model || typeof model.get !== "function")
            return false
        for (let i = 0; i < model.count; ++i) {
            const row = model.get(i)
            if (row && String(row.view_id) === view_id)
                return !!row.active
        }
        return false
    }

    function model_panel_map_is_complete() {
        const model = manager ? manager.text_document_model : null
        if (!model || typeof model.get !== "function")
            return false
        for (let i = 0; i < model.count; ++i) {
            const row = model.get(i)
            if (!row || !text_document_panel_by_view_id[String(row.view_id)])
                return false
        }
        return true
    }

    function select_text_document_view(view_id) {
        if (!view_id || !layout_root || text_selection_superseded)
            return
        const panel = text_document_panel_by_view_id[view_id]
        if (!panel)
            return
        layout_root.select_panel_in_stack(panel)
        sync_selected_text_document_view_to_manager(layout_root.stack_for_panel(panel))
    }

    function present_requested_text_view() {
        const view_id = pending_presentation_view_id
        const panel = pending_presentation_panel
        if (view_id === "" || presenting_requested_view || !panel || !layout_root || !manager
                || manager_current_view_id() !== view_id || layout_root.initial_restore_done !== true
                || layout_root.restoring_layout_state || layout_root.layout_internal_mutation_active)
            return
        const stack = layout_root.stack_for_panel(panel)
        if (!stack)
            return
        presenting_requested_view = true
        try {
            apply_host_layout_change(function() { return layout_root.select_panel_in_stack(panel) })
            if (stack.presented_panel === panel && panel.focus_document_presentation() === true
                    && pending_presentation_view_id === view_id)
                pending_presentation_view_id = ""
        } finally {
            presenting_requested_view = false
        }
    }

    function restore_initial_layout_if_ready() {
        if (!layout_root || layout_root.initial_restore_done === true || !manager
                || typeof layout_root.default_layout_builder !== "function" || !model_panel_map_is_complete())
            return
        const current_view_id = manager_current_view_id()
        const was_suppressed = layout_root.save_suppressed
        layout_root.save_suppressed = true
        let answer = ""
        try {
            answer = layout_root.restore_initial_layout(layout_root.default_layout_builder)
            if (answer !== "restored")
                select_text_document_view(current_view_id)
        } finally {
            layout_root.save_suppressed = was_suppressed
        }
        if (was_suppressed)
            return
        if (answer === "restored")
            layout_root.save_layout_state_if_persisted_state_changed()
        else if (answer !== "refused")
            layout_root.save_layout_state()
    }

    function sync_selected_text_document_view_to_manager(stack) {
        if (!manager || !layout_root || !tree_is_quiet() || !stack)
            return
        const panel = stack.selected_panel
        if (!panel || !panel.view_id || text_document_panel_by_view_id[panel.view_id] !== panel
                || manager_current_view_id() === panel.view_id)
            return
        if (typeof manager.activate_text_view === "function")
            manager.activate_text_view(panel.view_id)
    }

    function stack_tab_activated(stack) {
        if (!stack || !layout_root || !tree_is_quiet())
            return
        const selected = stack.selected_panel
        text_selection_superseded = !selected || !manager || !selected.view_id
                || selected.view_id !== manager_current_view_id()
        if (pending_presentation_view_id !== "" && selected !== pending_presentation_panel)
            pending_presentation_view_id = ""
        sync_selected_text_document_view_to_manager(stack)
    }

    function stack_selected_tab_changed(stack) {
        if (layout_root && tree_is_quiet())
            stack_tab_activated(stack)
        sync_selected_text_document_view_to_manager(stack)
    }

    onPresentation_requested: function(view_id) {
        text_selection_superseded = false
        pending_presentation_view_id = view_id
        present_requested_text_view()
    }

    onPanel_added: function(panel) {
        if (layout_root && layout_root.initial_restore_done === true)
            place_dynamic_text_document_panel(panel)
        else
            place_text_document_panel(panel)
        restore_initial_layout_if_ready()
        if (layout_root && layout_root.initial_restore_done === true && manager
                && manager_current_view_id() === panel.view_id)
            select_text_document_view(panel.view_id)
        present_requested_text_view()
    }

    onPanel_removed: function(panel) {
        if (pending_presentation_view_id !== "" && pending_presentation_view_id === panel.view_id)
            pending_presentation_view_id = ""
        if (!layout_root)
            return
        apply_host_layout_change(function() {
            return layout_root.with_layout_mutation(function() {
                const removed = layout_root.remove_panel_from_owner(panel)
                layout_root.unregister_panel(panel)
                return removed
            })
        })
    }

    onCurrent_text_view_changed: function(view_id) {
        text_selection_superseded = false
        if (pending_presentation_view_id !== "" && pending_presentation_view_id !== view_id)
            pending_presentation_view_id = ""
        restore_initial_layout_if_ready()
        if (layout_root && layout_root.initial_restore_done === true) {
            apply_host_layout_change(function() {
                const panel = host.text_document_panel_by_view_id[view_id]
                return !!panel && layout_root.select_panel_in_stack(panel)
            })
        }
    }

    Component.onCompleted: restore_initial_layout_if_ready()

    Connections {
        target: host.pending_presentation_panel

        function onVisibleChanged() {
            host.present_requested_text_view()
        }

        function onWidthChanged() {
            host.present_requested_text_view()
        }

        function onHeightChanged() {
            host.present_requested_text_view()
        }

        function onPanel_completeChanged() {
            host.present_requested_text_view()
        }
    }

    Connections {
        target: host.layout_root
        ignoreUnknownSignals: true

        function onLayout_internal_mutation_activeChanged() {
            host.present_requested_text_view()
        }

        function onInitial_restore_doneChanged() {
            host.present_requested_text_view()
        }
    }
}
