import QtQuick
import QVX_Framework 1.0

// The application's window: a layout tree whose one tab stack holds the git log viewer of the start-up
// manager's repository; diff tabs open beside it.
QVX_MainWindow {
    id: window

    // One layout transaction: a horizontal root with the viewer's tagged stack.
    function build_default_layout() {
        return ml.with_layout_mutation(function() {
            ml.clear_tree_to_empty_root()
            ml.set_root_orientation("h")
            const stack = ml.add_stack(ml.root_node, "sorvane_git_viewer_stack", 1)
            ml.tag_stack_sid(stack, "sorvane_git_viewer")
            ml.add_panel_to_stack(git_log_viewer, stack)
            return true
        })
    }

    minimumWidth: 980
    minimumHeight: 640
    side_column_layout_policy: typeof sorvane_side_column_layout_policy !== "undefined"
                               ? sorvane_side_column_layout_policy : null
    initial_windowed_geometry: function(available) { return { x: 300, y: 100, width: 1180, height: 760 } }
    middle_layout: ml

    QVX_ML_LayoutTree {
        id: ml
        objectName: "sorvane_layout_tree"
        newcomer_fallback_sid: "sorvane_git_viewer"
        persistence_provider: window.manager
        manager: null
        default_layout_builder: null
    }

    // Where the viewer waits, unseen, until the layout tree places it.
    Item {
        visible: false

        GitLogViewerPanel {
            id: git_log_viewer
            objectName: "sorvane_git_log_viewer"
            git_log_manager: window.manager
            middle_layout: ml
            diff_identity_prefix: "sorvane_git_diff|viewer|"
                                  + (window.manager ? String(window.manager.layout_run_identity || "") : "")
        }
    }

    Component.onCompleted: {
        ml.register_panel(git_log_viewer)
        ml.default_layout_builder = build_default_layout
        ml.restore_initial_layout(build_default_layout)
    }
}
