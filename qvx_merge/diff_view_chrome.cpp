/*
 * Builds and drives the controls around the two panes: scroll bars, toolbar, context menu and the
 * boundaries of the active hunk. ensure_chrome loads them from QML through create_chrome_item,
 * then connects them and brings them up to date. From then on, button clicks go to slots of the
 * view, and scroll bar moves pass through a timer to a handler that scrolls the panes. In the
 * other direction update_hunk_controls writes the view's state into labels and buttons, and does
 * nothing until chrome_ready is set.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QQmlComponent>
#include <QQmlContext>

namespace qvx_merge {
namespace {

// Searches the whole object tree by objectName and gives null when nothing matches, so the caller
// has to check.
QObject* find_descendant(QObject* root, const char* name)
{
    return root->findChild<QObject*>(QLatin1String(name), Qt::FindChildrenRecursively);
}

// The controls are defined in QML, so their properties are reached by name instead of through a
// C++ type.
void set_text(QObject* label, const QString& text)
{
    label->setProperty("text", text);
}

void set_enabled(QObject* control, bool enabled)
{
    control->setProperty("enabled", enabled);
}

// Turns a zero-based range with an exclusive end into one-based row numbers: {4, 5} gives "Row 5"
// and {4, 7} gives "Rows 5-7". A negative start or an empty range gives "Rows -".
QString row_status_text(std::pair<int, int> range)
{
    const auto [start, end] = range;
    if (start < 0 || start >= end)
        return QStringLiteral("Rows -");
    if (end == start + 1)
        return QStringLiteral("Row %1").arg(end);
    return QStringLiteral("Rows %1-%2").arg(start + 1).arg(end);
}

}

void QVX_MergeDiffView::Impl::ensure_chrome()
{
    // While component_building is set nothing is created, so ensure_chrome has to be called again
    // afterwards.
    if (chrome_ready || component_building)
        return;
    vertical_scroll_bar = create_chrome_item(QStringLiteral("merge_scrollbar.qml"), &view);
    vertical_scroll_bar->setProperty("orientation", int(Qt::Vertical));
    horizontal_scroll_bar = create_chrome_item(QStringLiteral("merge_scrollbar.qml"), &view);
    horizontal_scroll_bar->setProperty("orientation", int(Qt::Horizontal));
    create_toolbar();
    create_context_menu();
    create_boundaries();
    // Must be set before the calls below, because update_hunk_controls returns at once without it
    // and the buttons would keep their initial state.
    chrome_ready = true;
    rebuild_host_context_menu();
    install_chrome_connections();
    apply_style_to_controls();
    layout_panes();
    update_hunk_controls();
    update_active_hunk_boundaries();
}

// Loads one QML file as an item that has the view as its QObject parent and visual_parent as the
// place where it is drawn. The returned pointer owns the item; deleting it also takes it out of
// the view's children. A file that fails to load, or whose root is not an item, ends the process.
std::unique_ptr<QQuickItem> QVX_MergeDiffView::Impl::create_chrome_item(const QString& file_name,
                                                                        QQuickItem* visual_parent)
{
    QQmlEngine* engine = qmlEngine(&view);
    // A view that was not created by QML may have no engine. One fallback engine is then made and
    // shared by the controls created after it.
    if (!engine) {
        if (!fallback_engine)
            fallback_engine = std::make_unique<QQmlEngine>();
        engine = fallback_engine.get();
    }
    const QUrl url(QStringLiteral("qrc:/qvx_merge/chrome/%1").arg(file_name));
    QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
    std::unique_ptr<QObject> object(component.create());
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item)
        qFatal("[qvx_merge] QVX Merge chrome %s failed to load: %s", qPrintable(url.toString()),
               qPrintable(component.errorString()));
    // Ownership passes to the pointer returned below; without the release the item would be
    // deleted at the end of this function.
    object.release();
    item->setParent(&view);
    item->setParentItem(visual_parent);
    return std::unique_ptr<QQuickItem>(item);
}

void QVX_MergeDiffView::Impl::create_toolbar()
{
    toolbar = create_chrome_item(QStringLiteral("merge_toolbar.qml"), &view);
    QObject* root = toolbar.get();
    row_status = find_descendant(root, "qvx_merge_row_status");
    added_count = find_descendant(root, "qvx_merge_added_line_count");
    deleted_count = find_descendant(root, "qvx_merge_deleted_line_count");
    save_status = find_descendant(root, "qvx_merge_save_status");
    undo_button = find_descendant(root, "qvx_merge_undo_action");
    redo_button = find_descendant(root, "qvx_merge_redo_action");
    save_button = find_descendant(root, "qvx_merge_save_action");
    next_button = find_descendant(root, "qvx_merge_next_hunk_action");
    previous_button = find_descendant(root, "qvx_merge_previous_hunk_action");
    copy_left_to_right_button = find_descendant(root, "qvx_merge_copy_left_to_right_action");
    copy_right_to_left_button = find_descendant(root, "qvx_merge_copy_right_to_left_action");
    // Stops at startup if a name no longer matches the QML, which lets the rest of the code use
    // these pointers without null checks.
    for (QObject* control :
         {row_status, added_count, deleted_count, save_status, undo_button, redo_button, save_button,
          next_button, previous_button, copy_left_to_right_button, copy_right_to_left_button})
        if (!control)
            qFatal("[qvx_merge] QVX Merge Step 12 hunk toolbar controls were not found.");
    // A toolbar of another height moves the panes, and the boundaries have to follow them.
    QObject::connect(toolbar.get(), &QQuickItem::implicitHeightChanged, &view, [this] {
        layout_panes();
        update_active_hunk_boundaries();
    });
}

void QVX_MergeDiffView::Impl::create_context_menu()
{
    context_menu = create_chrome_item(QStringLiteral("merge_context_menu.qml"), &view);
    auto* column = context_menu->findChild<QQuickItem*>(QStringLiteral("qvx_merge_context_menu_column"));
    if (column) {
        // Rows may be added to the column later, so the repair runs on each change and once
        // directly for the rows already there.
        QObject::connect(column, &QQuickItem::childrenChanged, &view,
                         [this, column] { repair_menu_column_parents(column); });
        repair_menu_column_parents(column);
    }
    // The signals are declared in QML and have no C++ member to point to, hence the string form of
    // connect.
    QObject::connect(context_menu.get(), SIGNAL(mergeActionTriggered(int)), &view,
                     SLOT(handle_context_menu_action(int)));
    QObject::connect(context_menu.get(), SIGNAL(hostActionTriggered(int)), &view,
                     SLOT(handle_host_context_action(int)));
}

void QVX_MergeDiffView::Impl::repair_menu_column_parents(QQuickItem* column)
{
    // Keeps the object tree equal to the visual tree, so that menu rows are found by name under the menu.
    const QObjectList children = column->children();
    // Works on a copy of the list, because setParent changes the column's own list during the
    // loop. Children that are not items, and items still shown in the column, are left alone.
    for (QObject* child : children) {
        auto* item = qobject_cast<QQuickItem*>(child);
        if (item && item->parentItem() != column)
            item->setParent(nullptr);
    }
    for (QQuickItem* child : column->childItems())
        child->setParent(column);
}

void QVX_MergeDiffView::Impl::create_boundaries()
{
    top_boundary = create_chrome_item(QStringLiteral("merge_boundary.qml"), &boundary_layer);
    top_boundary->setObjectName(QStringLiteral("qvx_merge_active_hunk_top_boundary"));
    // Lets mouse presses on the line through to whatever lies beneath it.
    top_boundary->setAcceptedMouseButtons(Qt::NoButton);
    bottom_boundary = create_chrome_item(QStringLiteral("merge_boundary.qml"), &boundary_layer);
    bottom_boundary->setObjectName(QStringLiteral("qvx_merge_active_hunk_bottom_boundary"));
    bottom_boundary->setAcceptedMouseButtons(Qt::NoButton);
}

void QVX_MergeDiffView::Impl::install_chrome_connections()
{
    // Starting a running timer restarts it, so a burst of position changes ends in one call of the
    // handler.
    QObject::connect(vertical_scroll_bar.get(), SIGNAL(positionChanged()), &vertical_scroll_timer,
                     SLOT(start()));
    QObject::connect(&vertical_scroll_timer, &QTimer::timeout, &view,
                     [this] { handle_vertical_scroll_bar(); });
    QObject::connect(horizontal_scroll_bar.get(), SIGNAL(positionChanged()), &horizontal_scroll_timer,
                     SLOT(start()));
    QObject::connect(&horizontal_scroll_timer, &QTimer::timeout, &view,
                     [this] { handle_horizontal_scroll_bar(); });
    QObject::connect(next_button, SIGNAL(clicked()), &view, SLOT(handle_next_hunk_button_clicked()));
    QObject::connect(previous_button, SIGNAL(clicked()), &view, SLOT(handle_previous_hunk_button_clicked()));
    QObject::connect(undo_button, SIGNAL(clicked()), &view, SLOT(handle_undo_button_clicked()));
    QObject::connect(redo_button, SIGNAL(clicked()), &view, SLOT(handle_redo_button_clicked()));
    QObject::connect(save_button, SIGNAL(clicked()), &view, SLOT(handle_save_button_clicked()));
    QObject::connect(copy_left_to_right_button, SIGNAL(clicked()), &view,
                     SLOT(handle_copy_left_to_right_button_clicked()));
    QObject::connect(copy_right_to_left_button, SIGNAL(clicked()), &view,
                     SLOT(handle_copy_right_to_left_button_clicked()));
}

void QVX_MergeDiffView::Impl::handle_vertical_scroll_bar()
{
    const auto lines = std::max<sptr_t>(1, left_pane.send(SCI_GETLINECOUNT));
    sptr_t on_screen = left_pane.send(SCI_LINESONSCREEN);
    on_screen = on_screen <= 0 ? 1 : std::min(on_screen, lines);
    const sptr_t last = lines - on_screen;
    // All lines fit on the screen, so there is nothing to scroll.
    if (last <= 0)
        return;
    const double position = vertical_scroll_bar->property("position").toDouble();
    const sptr_t target = std::clamp<sptr_t>(sptr_t(position * double(lines) + 0.5), 0, last);
    const sptr_t current = std::clamp<sptr_t>(left_pane.send(SCI_GETFIRSTVISIBLELINE), 0, last);
    if (target != current)
        left_pane.scrollVertical(int(target));
}

void QVX_MergeDiffView::Impl::handle_horizontal_scroll_bar()
{
    const HorizontalScrollbarMetrics metrics = horizontal_scrollbar_metrics();
    if (metrics.maximum_offset < 1)
        return;
    const double position = horizontal_scroll_bar->property("position").toDouble();
    // The fraction applies to the full content width: 0.25 of 1000 gives offset 250, limited to
    // the largest offset allowed.
    const int target =
        std::clamp(int(position * double(metrics.content_width) + 0.5), 0, metrics.maximum_offset);
    // The right pane is asked as well, so that it is still brought into line when it lags behind
    // the common offset.
    if (target == metrics.position && right_pane.send(SCI_GETXOFFSET) == metrics.position)
        return;
    // The flag is set while the panes scroll, so a nested call of this handler does not scroll
    // them again.
    if (!syncing_scroll) {
        syncing_scroll = true;
        for (Quillpane_item* pane : {&left_pane, &right_pane})
            if (pane->send(SCI_GETXOFFSET) != target)
                pane->scrollHorizontal(target);
        syncing_scroll = false;
    }
    refresh_horizontal_scrollbar();
}

void QVX_MergeDiffView::Impl::apply_toolbar_layout_options()
{
    if (!toolbar)
        return;
    toolbar->setProperty("buttonTopMargin", options.toolbar_button_top_margin);
    toolbar->setProperty("buttonBottomMargin", options.toolbar_button_bottom_margin);
    toolbar->setProperty("buttonVerticalPadding", 4.0);
    toolbar->setProperty("buttonExtraHorizontalPadding", 4.0);
    toolbar->setProperty("buttonCornerRadius", 3.0);
    toolbar->setProperty("buttonOutlineWidth", 1.0);
}

void QVX_MergeDiffView::Impl::update_hunk_controls()
{
    if (!chrome_ready)
        return;
    set_text(added_count, QStringLiteral("%1(+)").arg(added_line_count));
    set_text(deleted_count, QStringLiteral("%1(-)").arg(deleted_line_count));
    set_text(row_status, row_status_text(active_row_range));
    const bool range = active_row_range.first >= 0 && active_row_range.first < active_row_range.second;
    // A copy needs a non-empty active range and permission to change the side that receives the
    // text: the right one here, the left one below.
    set_enabled(copy_left_to_right_button, !viewer_mode && range && right_merge_enabled);
    set_enabled(copy_right_to_left_button, !viewer_mode && range && left_merge_enabled);
    // A negative navigation target means there is no change in that direction.
    set_enabled(next_button, loaded && change_navigation_target(+1) >= 0);
    set_enabled(previous_button, loaded && change_navigation_target(-1) >= 0);
    set_enabled(undo_button, !viewer_mode && !undo_history.empty());
    set_enabled(redo_button, !viewer_mode && !redo_history.empty());
    // Saving stays disabled while an earlier save is pending, so two saves do not overlap.
    set_enabled(save_button, !viewer_mode && modified && !pending_save_input && saves_right_text());
    // An edit error hides any save status. "Saved" is shown as "Modified" once there are new
    // changes, while other status texts stay visible even then.
    if (!edit_error.isEmpty())
        set_text(save_status, edit_error);
    else if (modified && save_status_text == QLatin1String("Saved"))
        set_text(save_status, QStringLiteral("Modified"));
    else
        set_text(save_status, save_status_text);
}

}
