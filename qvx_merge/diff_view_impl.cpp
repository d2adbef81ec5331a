/*
 * Builds the two text panes of the diff view, couples them and lays them out with their gutters,
 * scroll bars and toolbar. The constructor places and wires the items before the first refresh
 * fills them. After that, size, range, scroll, zoom and screen signals lead back to the layout,
 * the gutters and the active hunk's boundaries, and a scroll or zoom in one pane is repeated in
 * the other. Flags raised around changes made by the code itself keep such signals from echoing
 * between the panes or passing for user input. Copying maps display rows back to source lines.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace qvx_merge {

QVX_MergeDiffView::Impl::Impl(QVX_MergeDiffView& owner)
    : view(owner), options(default_options(palette_is_dark())), dark_mode(palette_is_dark()),
      left_gutter(left_pane, options.style, true, &left_container),
      right_gutter(right_pane, options.style, false, &right_container)
{
    view.setClip(true);
    set_up_items();
    apply_style_to_controls();
    install_connections();
    layout_panes();
    refresh_panes_from_input(true);
    update_hunk_controls();
    update_active_hunk_boundaries();
}

QVX_MergeDiffView::Impl::~Impl()
{
    // Nothing the members emit while they go may reach the half-destroyed view.
    for (QObject* source :
         {static_cast<QObject*>(&left_pane), static_cast<QObject*>(&right_pane),
          static_cast<QObject*>(&vertical_scroll_timer), static_cast<QObject*>(&horizontal_scroll_timer)})
        source->disconnect();
    // These signals come from the window and screen, which can outlive this object, and their
    // handlers capture this.
    for (auto& connection : display_metric_connections)
        QObject::disconnect(connection);
    // A QObject deletes its children, but these items are members held by value, so each is
    // detached before a parent could try to free it.
    for (QObject* member : {static_cast<QObject*>(&right_gutter), static_cast<QObject*>(&left_gutter),
                            static_cast<QObject*>(&right_pane), static_cast<QObject*>(&left_pane),
                            static_cast<QObject*>(&boundary_layer), static_cast<QObject*>(&right_container),
                            static_cast<QObject*>(&left_container)})
        member->setParent(nullptr);
}

void QVX_MergeDiffView::Impl::set_up_items()
{
    left_pane.setObjectName(QStringLiteral("qvx_merge_left_text"));
    right_pane.setObjectName(QStringLiteral("qvx_merge_right_text"));
    left_container.setObjectName(QStringLiteral("qvx_merge_left_container"));
    right_container.setObjectName(QStringLiteral("qvx_merge_right_container"));
    left_gutter.setObjectName(QStringLiteral("qvx_merge_left_source_line_gutter"));
    right_gutter.setObjectName(QStringLiteral("qvx_merge_right_source_line_gutter"));
    boundary_layer.setObjectName(QStringLiteral("qvx_merge_active_hunk_boundary_layer"));

    for (QQuickItem* item : {&left_container, &right_container, &boundary_layer}) {
        // The QObject parent governs ownership, the parent item the drawing and the coordinates;
        // both have to be set.
        item->setParent(&view);
        item->setParentItem(&view);
        item->setClip(true);
    }
    left_pane.setParent(&left_container);
    left_pane.setParentItem(&left_container);
    right_pane.setParent(&right_container);
    right_pane.setParentItem(&right_container);
    left_gutter.setParent(&left_container);
    // The gutter is drawn inside the pane and shares its origin, although the container is its
    // QObject parent.
    left_gutter.setParentItem(&left_pane);
    right_gutter.setParent(&right_container);
    right_gutter.setParentItem(&right_pane);
    // The containers keep the default z of 0, so the boundary lines are drawn above both panes.
    boundary_layer.setZ(5);
}

void QVX_MergeDiffView::Impl::install_connections()
{
    for (QTimer* timer : {&vertical_scroll_timer, &horizontal_scroll_timer}) {
        timer->setSingleShot(true);
        // A zero interval fires on the next turn of the event loop, and restarting a single-shot
        // timer merges several requests of one turn into one.
        timer->setInterval(0);
    }
    const auto relayout = [this] {
        layout_panes();
        update_active_hunk_boundaries();
    };
    QObject::connect(&view, &QQuickItem::widthChanged, &view, relayout);
    QObject::connect(&view, &QQuickItem::heightChanged, &view, relayout);
    for (Quillpane_item* pane : {&left_pane, &right_pane}) {
        Quillpane_item& other = pane == &left_pane ? right_pane : left_pane;
        // A new horizontal range can show or hide the scroll bar, which changes the height left
        // for the panes, so a full layout is needed.
        QObject::connect(pane, &Quillpane_item::horizontalRangeChanged, &view, [this] { layout_panes(); });
        QObject::connect(pane, &Quillpane_item::verticalRangeChanged, &view, relayout);
        QObject::connect(pane, &Quillpane_item::verticalScrolled, &view,
                         [this, &other](int first) { mirror_vertical_scroll(other, first); });
        QObject::connect(pane, &Quillpane_item::horizontalScrolled, &view, [this, &other](int x) {
            // Scrolling the other pane can raise its own signal; the flag lets that nested call
            // refresh the scroll bar without scrolling back.
            if (!syncing_scroll) {
                syncing_scroll = true;
                other.scrollHorizontal(x);
                syncing_scroll = false;
            }
            refresh_horizontal_scrollbar();
        });
        QObject::connect(pane, &Quillpane_item::zoom, &view, [this, &other](int zoom) {
            if (!syncing_zoom) {
                syncing_zoom = true;
                // Setting the zoom only when it differs avoids a needless signal from the other
                // pane.
                if (other.send(SCI_GETZOOM) != zoom)
                    other.send(SCI_SETZOOM, uptr_t(zoom));
                syncing_zoom = false;
            }
            // Zooming changes the text width and the margin widths, so the shared width is updated
            // before the layout reads the margins.
            update_shared_horizontal_scroll_width();
            layout_panes();
            repaint_gutters();
            update_active_hunk_boundaries();
        });
    }
    QObject::connect(&left_pane, &Quillpane_item::keyPressed, &view,
                     [this](QKeyEvent* event) { handle_hunk_shortcut(event); });
    // The type test comes first because the cast is valid only for key events. A true result
    // swallows the key, so a shortcut never reaches the editable right pane as typing; the left
    // pane is read-only and needs just the signal.
    key_filter = std::make_unique<EventFilter>([this](QEvent* event) {
        return event->type() == QEvent::KeyPress && handle_hunk_shortcut(static_cast<QKeyEvent*>(event));
    });
    right_pane.installEventFilter(key_filter.get());
    install_right_edit_handler();
    install_active_hunk_tracking(left_pane, true);
    install_active_hunk_tracking(right_pane, false);
    QObject::connect(&left_pane, &Quillpane_item::aboutToCopy, &view,
                     [this](QMimeData* data) { copy_from_pane(data, left_pane, true); });
    QObject::connect(&right_pane, &Quillpane_item::aboutToCopy, &view,
                     [this](QMimeData* data) { copy_from_pane(data, right_pane, false); });
}

void QVX_MergeDiffView::Impl::mirror_vertical_scroll(Quillpane_item& other, int first)
{
    // A scroll that comes from neither a refresh, a layout nor the other pane counts as the
    // user's, and the view must not jump to the first change afterwards.
    if (!refreshing_panes && !laying_out && !syncing_scroll)
        initial_reveal_pending = false;
    if (!syncing_scroll) {
        syncing_scroll = true;
        other.scrollVertical(first);
        syncing_scroll = false;
    }
    repaint_gutters();
    refresh_vertical_scrollbar();
    update_hunk_controls();
    update_active_hunk_boundaries();
}

void QVX_MergeDiffView::Impl::watch_display_metrics()
{
    // Dropping the old connections first makes repeated calls harmless: no handler is registered
    // twice, and a screen the window has left no longer triggers a refresh.
    for (auto& connection : display_metric_connections)
        QObject::disconnect(connection);
    display_metric_connections.clear();
    QQuickWindow* window = view.window();
    if (!window)
        return;
    const auto refresh = [this] { refresh_display_metrics(); };
    display_metric_connections.push_back(QObject::connect(window, &QWindow::screenChanged, &view, refresh));
    if (QScreen* screen = window->screen()) {
        display_metric_connections.push_back(
            QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, &view, refresh));
        display_metric_connections.push_back(
            QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, &view, refresh));
        display_metric_connections.push_back(
            QObject::connect(screen, &QScreen::geometryChanged, &view, refresh));
    }
}

void QVX_MergeDiffView::Impl::refresh_display_metrics()
{
    // Runs before the loaded test, since the window may have moved to another screen whose signals
    // must be followed even while there is nothing to lay out.
    watch_display_metrics();
    if (!loaded)
        return;
    update_shared_horizontal_scroll_width();
    layout_panes();
    update_active_hunk_boundaries();
    repaint_gutters();
}

double QVX_MergeDiffView::Impl::screen_dpi() const
{
    // Falls back from the window's screen to the primary one, and to 96 when there is no screen at
    // all.
    QScreen* screen = view.window() ? view.window()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

void QVX_MergeDiffView::Impl::layout_panes()
{
    // Resizing a pane can emit range signals that lead back here; the flag ends that recursion.
    if (!chrome_ready || laying_out)
        return;
    laying_out = true;
    // Showing one scroll bar takes room from the panes and can make the other necessary, which the
    // next pass picks up. The loop stops once a pass leaves both visibilities unchanged, and the
    // limit of three ends any flicker between two states.
    for (int pass = 0; pass < 3; ++pass) {
        const bool vertical_before = vertical_scroll_bar->isVisible();
        const bool horizontal_before = horizontal_scroll_bar->isVisible();
        apply_pane_geometry();
        refresh_vertical_scrollbar();
        refresh_horizontal_scrollbar();
        if (vertical_before == vertical_scroll_bar->isVisible() &&
            horizontal_before == horizontal_scroll_bar->isVisible())
            break;
    }
    // If the passes ran out while a bar was still changing, this fits the geometry to the
    // visibility the last pass left.
    apply_pane_geometry();
    refresh_vertical_scrollbar();
    refresh_horizontal_scrollbar();
    laying_out = false;
    update_hunk_controls();
    // The first reveal is left to the polish step, once the items have their sizes.
    if (initial_reveal_pending)
        view.polish();
}

void QVX_MergeDiffView::Impl::apply_pane_geometry()
{
    const double width = std::max(0.0, view.width());
    const double height = std::max(0.0, view.height());
    const double thickness = options.scroll_bar_thickness;
    const double implicit = toolbar->implicitHeight();
    // The toolbar is shown whole or not at all: a view no taller than the toolbar gives all its
    // height to the panes.
    const double toolbar_height = implicit > 0 && height > implicit ? implicit : 0;
    toolbar->setPosition(QPointF(0, 0));
    toolbar->setSize(QSizeF(width, toolbar_height));
    toolbar->setVisible(toolbar_height > 0);

    // With a width of 1000 and a visible bar 12 thick, content is 988, the gap 8, and each pane
    // gets 490.
    const double content = std::max(0.0, width - (vertical_scroll_bar->isVisible() ? thickness : 0));
    // A content width of 8 or less drops the gap, so the pane widths cannot become negative.
    const double gap = content > 8 ? 8 : 0;
    const double left_width = (content - gap) / 2;
    const double pane_height =
        std::max(0.0, height - toolbar_height - (horizontal_scroll_bar->isVisible() ? thickness : 0));
    left_container.setPosition(QPointF(0, toolbar_height));
    left_container.setSize(QSizeF(left_width, pane_height));
    right_container.setPosition(QPointF(left_width + gap, toolbar_height));
    right_container.setSize(QSizeF(content - gap - left_width, pane_height));
    boundary_layer.setPosition(QPointF(0, toolbar_height));
    boundary_layer.setSize(QSizeF(content, pane_height));
    for (auto [pane, gutter, container] : {std::tuple{&left_pane, &left_gutter, &left_container},
                                           std::tuple{&right_pane, &right_gutter, &right_container}}) {
        pane->setPosition(QPointF(0, 0));
        pane->setSize(container->size());
        gutter->setPosition(QPointF(0, 0));
        // The gutter covers exactly margins 0 and 1 of its pane, so it follows their current
        // widths at each layout.
        gutter->setSize(
            QSizeF(double(pane->send(SCI_GETMARGINWIDTHN, 0) + pane->send(SCI_GETMARGINWIDTHN, 1)),
                   container->height()));
        gutter->repaint();
    }
    vertical_scroll_bar->setPosition(QPointF(content, toolbar_height));
    vertical_scroll_bar->setSize(QSizeF(thickness, pane_height));
    horizontal_scroll_bar->setPosition(QPointF(0, toolbar_height + pane_height));
    horizontal_scroll_bar->setSize(QSizeF(content, thickness));
}

bool QVX_MergeDiffView::Impl::right_pane_editable() const
{
    return right_merge_enabled && !viewer_mode;
}

void QVX_MergeDiffView::Impl::update_pane_editability()
{
    const bool editable = right_pane_editable();
    // Raised so that a scroll caused by the switch is not taken for the user's.
    refreshing_panes = true;
    left_pane.set_readonly(true);
    right_pane.set_readonly(!editable);
    refreshing_panes = false;
    const DiffWidgetStyle& style = options.style;
    // The caret is hidden by painting it in the background colour and giving it no width.
    left_pane.send(SCI_SETCARETFORE, style.editor_background);
    left_pane.send(SCI_SETCARETWIDTH, 0);
    right_pane.send(SCI_SETCARETFORE, editable ? style.editor_foreground : style.editor_background);
    right_pane.send(SCI_SETCARETWIDTH, editable ? 1 : 0);
}

void QVX_MergeDiffView::Impl::copy_from_pane(QMimeData* data, Quillpane_item& pane, bool left)
{
    // A pane shows one line per display row, so the line where the selection starts is also the
    // row of the first copied piece.
    const auto first =
        std::int64_t(pane.send(SCI_LINEFROMPOSITION, uptr_t(pane.send(SCI_GETSELECTIONSTART))));
    const std::int32_t line_count = left ? left_line_count : right_line_count;
    const bool had_final_newline = left ? model.left_had_final_newline : model.right_had_final_newline;
    const QStringList parts = data->text().split(QLatin1Char('\n'));
    const auto row_count = std::int64_t(input.rows.size());
    // Rows of the other side only are left out; a copied line keeps its line feed when the copy goes on
    // past it, the side's last line only when its file ends with one.
    QString result;
    // Piece i belongs to row first + i. If a copy starts at row 4 and row 5 exists only on the
    // other side, pieces 0 and 2 are kept and piece 1 is dropped.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::int64_t row = first + i;
        if (row < 0 || row >= row_count)
            continue;
        const DiffRow& display = input.rows[std::size_t(row)];
        const std::int32_t line = left ? display.left_source_line : display.right_source_line;
        if (line == -1)
            continue;
        result += parts[i];
        if (i + 1 < parts.size() && (line < line_count || had_final_newline))
            result += QLatin1Char('\n');
    }
    data->setText(result);
}

}
