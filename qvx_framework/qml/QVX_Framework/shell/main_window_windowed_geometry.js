// The main window's windowed geometry: cached while windowed, stored and restored onto a screen that can show
// it, and the switches to and from full screen and maximized. Code behind QVX_MainWindow: it reads the
// window's properties and calls its functions by name.

function cache_windowed_geometry(rect) {
    const left = SideColumnLayout.get_l_decoration_width()
    const right = SideColumnLayout.get_r_decoration_width()
    last_width = rect.width - (left + right)
    last_height = rect.height
    last_x = rect.x + left
    last_y = rect.y
    last_windowed_decoration = { left: left, right: right }
}

function synchronize_windowed_geometry(rect) {
    if (!QVX_system_window.is_windowed(root))
        return
    cache_windowed_geometry(rect)
    manager.conf_set(conf_key_window_width, last_width)
    manager.conf_set(conf_key_window_height, last_height)
    manager.conf_set(conf_key_window_x, last_x)
    manager.conf_set(conf_key_window_y, last_y)
    manager.conf_set(conf_key_window_decoration, last_windowed_decoration)
}

function stored_windowed_rect(decoration) {
    const d = decoration.left + decoration.right
    const rect = MainWindowGeometry.validated_windowed_rect({
        x: manager.conf_get(conf_key_window_x, null),
        y: manager.conf_get(conf_key_window_y, null),
        width: manager.conf_get(conf_key_window_width, null),
        height: manager.conf_get(conf_key_window_height, null)
    }, d)
    if (rect === null)
        return null
    rect.x = rect.x - decoration.left
    rect.width = rect.width + d
    return rect
}

function loaded_windowed_rect() {
    if (typeof initial_windowed_geometry !== "function")
        throw new Error("QVX_MainWindow: initial_windowed_geometry must be a function.")
    const decoration = MainWindowGeometry.validated_decoration(manager.conf_get(conf_key_window_decoration, null))
                       || { left: SideColumnLayout.get_l_decoration_width(), right: SideColumnLayout.get_r_decoration_width() }
    let rect = stored_windowed_rect(decoration)
    if (rect !== null) {
        initial_visibility_mode = manager.conf_get(conf_key_window_visibility, Window.Windowed)
    } else {
        const available = screen_available_rect(screen_geometry.current_screen(root))
        rect = MainWindowGeometry.validated_windowed_rect(initial_windowed_geometry(available))
        if (rect === null)
            throw new Error("QVX_MainWindow: initial_windowed_geometry returned an unusable rectangle.")
        initial_visibility_mode = Window.Windowed
    }
    rect = MainWindowGeometry.clamped_windowed_restore_rect(
        rect, screen_available_rect(best_restore_screen(rect)), windowed_top_guard_px)
    if (!SideColumnLayout.commit_side_column_target(rect.width, false))
        throw new Error("QVX_MainWindow: could not restore side-column geometry.")
    return rect
}

// A window that cannot work out where to open still opens: windowed, on most of its screen's
// available area, or on a plain rectangle when no screen is known.
function fallback_windowed_rect() {
    const available = screen_available_rect(screen_geometry.current_screen(root))
    if (!available || available.width < 1 || available.height < 1)
        return { x: 0, y: 0, width: 1024, height: 768 }
    const rect = {
        x: available.x + Math.round(available.width / 10),
        y: available.y + Math.round(available.height / 10),
        width: Math.round(available.width * 0.8),
        height: Math.round(available.height * 0.8)
    }
    return MainWindowGeometry.clamped_windowed_restore_rect(rect, available, windowed_top_guard_px)
}

function load_windowed_geometry() {
    let rect
    try {
        rect = loaded_windowed_rect()
    } catch (error) {
        window_geometry_failed = true
        console.warn(String(error && error.message ? error.message : error)
                     + " Opening windowed on a fallback rectangle.")
        rect = fallback_windowed_rect()
        initial_visibility_mode = Window.Windowed
    }
    cache_windowed_geometry(rect)
    return rect
}

function raw_windowed_restore_rect() {
    const left = last_windowed_decoration.left
    const right = last_windowed_decoration.right
    return { x: last_x - left, y: last_y, width: last_width + left + right, height: last_height }
}

function screen_available_rect(screen_obj) {
    return MainWindowGeometry.screen_available_rect(screen_obj)
}

function best_restore_screen(rect) {
    return MainWindowGeometry.best_restore_screen(rect, screen_geometry.screens(),
                                                  screen_geometry.current_screen(root))
}

function clamped_windowed_restore_rect() {
    const rect = raw_windowed_restore_rect()
    return MainWindowGeometry.clamped_windowed_restore_rect(
        rect, screen_available_rect(best_restore_screen(rect)), windowed_top_guard_px)
}

function settle_windowed_geometry() {
    if (windowed_restore_pending)
        restore_windowed_geometry()
    else
        persist_windowed_geometry()
}

// Goes by the visibility the window has been told of (chrome_resize_enabled follows it): leaving maximized or
// full screen moves the window before that news arrives, and the restore the news queues must win.
function persist_windowed_geometry() {
    if (!is_complete || visibility !== Window.Windowed || !chrome_resize_enabled || ignore_geometry_changes
            || windowed_restore_pending || !manager)
        return
    synchronize_windowed_geometry({ x: x, y: y, width: width, height: height })
}

function restore_windowed_geometry() {
    if (!windowed_restore_pending || !QVX_system_window.is_windowed(root))
        return
    const rect = clamped_windowed_restore_rect()
    if (!SideColumnLayout.commit_side_column_target(rect.width, false))
        return
    ignore_geometry_changes = true
    setGeometry(rect.x, rect.y, rect.width, rect.height)
    ignore_geometry_changes = false
    windowed_restore_pending = false
    synchronize_windowed_geometry(rect)
    side_column_layout_commit_scheduled = false
}

function toggle_full_screen() {
    if (!full_screen_toggle_enabled)
        return
    ignore_geometry_changes = true
    if (visibility !== Window.FullScreen) {
        last_visibility_mode_before_full_screen = visibility === Window.Maximized ? Window.Maximized
                                                                                  : Window.Windowed
        showFullScreen()
    } else if (last_visibility_mode_before_full_screen === Window.Maximized) {
        showMaximized()
    } else {
        QVX_system_window.show_normal(root)
    }
    ignore_geometry_changes = false
}

// The View menu's full-screen action, and the key that stands for it elsewhere: leaving goes through the exit
// handler, as the exit strip does.
function trigger_full_screen_action() {
    if (visibility === Window.FullScreen)
        full_screen_exit_handler()
    else
        toggle_full_screen()
}

function toggle_window_maximized() {
    if (visibility === Window.Maximized)
        QVX_system_window.show_normal(root)
    else
        showMaximized()
}

// Remembers a windowed or maximized mode, and restores the windowed geometry on the way back to it.
function follow_visibility(mode) {
    if (!is_complete || !manager)
        return
    if (mode === Window.Windowed || mode === Window.Maximized)
        manager.conf_set(conf_key_window_visibility, mode)
    windowed_restore_pending = mode === Window.Windowed
    if (windowed_restore_pending)
        Qt.callLater(root.restore_windowed_geometry)
    else if (mode === Window.Maximized)
        Qt.callLater(root.commit_maximized_side_columns)
}

// The first show reports workspace errors and maximizes when asked; a later one restores the last mode.
function follow_visible() {
    if (!visible || !manager)
        return
    const first_show = !initial_show_done
    Qt.callLater(root.show_workspace_error,
                 first_show ? "Could not restore documents" : "Could not preserve documents")
    if (first_show) {
        initial_show_done = true
        if (initial_visibility_mode === Window.Maximized && visibility !== Window.Maximized)
            showMaximized()
        return
    }
    load_windowed_geometry()
    if (initial_visibility_mode === Window.Windowed)
        QVX_system_window.show_normal(root)
    else
        visibility = initial_visibility_mode
}

// The window's first layout, once it is complete: the middle layout attached, the side panels placed and
// their columns committed, then the windowed geometry loaded.
function complete_window() {
    if (!manager) {
        Logger.debug_info("QVX_MainWindow: 'manager' is not set. Ensure your manager subclasses QVX_manager_base and is passed via qvx_run_app / qvx_pre_load_init.")
        return
    }
    if (typeof get_panel !== "function") {
        Logger.debug_info("QVX_MainWindow: get_panel must be a function.")
        return
    }
    attach_middle_layout()
    if (side_columns_enabled)
        restore_panel_layout()
    if (!SideColumnLayout.commit_side_column_target(SideColumnLayout.side_column_available_budget(), false))
        return
    const rect = load_windowed_geometry()
    width = rect.width
    height = rect.height
    x = rect.x
    y = rect.y
    is_complete = true
}
