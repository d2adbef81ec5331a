/*
 * Steps between blocks of changed rows and keeps one row range active, marked by two boundary
 * lines. Block starts are collected in change_starts; a button or F7 picks a target from them, and
 * reveal_change makes it active and scrolls both panes to centre it. Mouse presses, releases and
 * selection updates also set the active range, with observed_selections and context_press_active
 * telling new selections from ones already handled. The first change is revealed once, from a
 * polish pass, unless the user acts first.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qvx_merge {
namespace {

// Scintilla's SC_UPDATE_SELECTION flag, tested against the flags of an updateUi notification.
constexpr int selection_changed_bit = 2;

int rounded_coordinate(double value)
{
    // The clamp is done in double because converting an out-of-range double to int is undefined.
    const double rounded = std::round(value);
    return int(std::clamp(rounded, double(std::numeric_limits<int>::min()),
                          double(std::numeric_limits<int>::max())));
}

// SCI_POSITIONFROMPOINT answers with the nearest position, so a point to the right of a line's
// text still yields that line's row.
std::optional<int> hit_row(const Quillpane_item& pane, QPointF point)
{
    const sptr_t position = pane.send(SCI_POSITIONFROMPOINT, uptr_t(rounded_coordinate(point.x())),
                                      rounded_coordinate(point.y()));
    if (position < 0)
        return std::nullopt;
    const sptr_t row = pane.send(SCI_LINEFROMPOSITION, uptr_t(position));
    if (row < 0)
        return std::nullopt;
    return int(row);
}

}

void QVX_MergeDiffView::go_to_next_hunk()
{
    handle_next_hunk_button_clicked();
}

void QVX_MergeDiffView::go_to_previous_hunk()
{
    handle_previous_hunk_button_clicked();
}

void QVX_MergeDiffView::handle_next_hunk_button_clicked()
{
    // Cleared even if no target is found, so a later polish cannot jump back to the first change
    // after the user has navigated.
    impl_->initial_reveal_pending = false;
    const int target = impl_->change_navigation_target(+1);
    if (target >= 0)
        impl_->reveal_change(target);
}

void QVX_MergeDiffView::handle_previous_hunk_button_clicked()
{
    impl_->initial_reveal_pending = false;
    const int target = impl_->change_navigation_target(-1);
    if (target >= 0)
        impl_->reveal_change(target);
}

void QVX_MergeDiffView::updatePolish()
{
    // An attempt made before the layout is ready leaves the pending flag set, so a later polish
    // can try again.
    impl_->reveal_initial_change();
}

void QVX_MergeDiffView::Impl::rebuild_change_navigation()
{
    // A start is a row whose positive block id differs from the row above. Ids 0, 3, 3, 0, 5 give
    // {1, 4}, and two blocks that touch each get their own start.
    std::set<int> starts;
    for (std::size_t i = 0; i < input.rows.size(); ++i) {
        const int block = input.rows[i].block_id;
        if (block > 0 && (i == 0 || input.rows[i - 1].block_id != block))
            starts.insert(int(i));
    }
    change_starts = std::move(starts);
}

// Returns the start row to go to, or -1 if there is none in that direction; it does not wrap
// around. With starts {5, 20, 40}, active 20 and rows 10 to 39 shown, next is 40 and previous is
// 5. Scrolled to rows 25 to 34, the active start is out of view, so the search begins at row 25
// and gives 40 or 20.
int QVX_MergeDiffView::Impl::change_navigation_target(int direction) const
{
    if (change_starts.empty())
        return -1;
    const auto first = int(left_pane.send(SCI_GETFIRSTVISIBLELINE));
    const auto shown = int(std::max<sptr_t>(1, left_pane.send(SCI_LINESONSCREEN)));
    // Revealing centres a block, so the top visible line usually lies above it. Searching from
    // that line alone could return the active block again and navigation would stick.
    if (change_starts.count(active_change_start) && first <= active_change_start &&
        active_change_start < first + shown) {
        if (direction > 0) {
            const auto next = change_starts.upper_bound(active_change_start);
            return next == change_starts.end() ? -1 : *next;
        }
        if (direction < 0) {
            const auto found = change_starts.find(active_change_start);
            return found == change_starts.begin() ? -1 : *std::prev(found);
        }
        return -1;
    }
    if (direction > 0) {
        // lower_bound accepts a block that starts exactly on the top line; the backward search
        // below accepts one there too, since it takes the last start not after that line.
        const auto next = change_starts.lower_bound(first);
        return next == change_starts.end() ? -1 : *next;
    }
    const auto after = change_starts.upper_bound(first);
    return after == change_starts.begin() ? -1 : *std::prev(after);
}

// Widens a row to its whole block as a half-open range: with ids 0, 3, 3, 0, row 2 gives {1, 3}. A
// row out of range or outside a block gives {-1, -1}.
std::pair<int, int> QVX_MergeDiffView::Impl::block_of(int row) const
{
    const int count = int(input.rows.size());
    if (row < 0 || row >= count || input.rows[std::size_t(row)].block_id < 1)
        return {-1, -1};
    const int block = input.rows[std::size_t(row)].block_id;
    int first = row;
    while (first > 0 && input.rows[std::size_t(first - 1)].block_id == block)
        --first;
    int end = row + 1;
    while (end < count && input.rows[std::size_t(end)].block_id == block)
        ++end;
    return {first, end};
}

void QVX_MergeDiffView::Impl::reveal_change(int row)
{
    active_change_start = row;
    // Records the present selections as seen, so an updateUi that reports them afterwards does not
    // replace the range set here. The order is left anchor, left caret, right anchor, right caret.
    observed_selections = {left_pane.send(SCI_GETANCHOR), left_pane.send(SCI_GETCURRENTPOS),
                           right_pane.send(SCI_GETANCHOR), right_pane.send(SCI_GETCURRENTPOS)};
    active_row_range = block_of(row);
    if (!syncing_scroll) {
        const sptr_t lines = std::max<sptr_t>(1, left_pane.send(SCI_GETLINECOUNT));
        const sptr_t visible = std::clamp<sptr_t>(left_pane.send(SCI_LINESONSCREEN), 1, lines);
        const sptr_t top =
            std::max<sptr_t>(0, std::min<sptr_t>(row - visible / 2, std::max<sptr_t>(lines - visible, 0)));
        mirror_scroll(int(top));
    }
    refresh_vertical_scrollbar();
    update_hunk_controls();
    update_active_hunk_boundaries();
}

void QVX_MergeDiffView::Impl::reveal_initial_change()
{
    if (!initial_reveal_pending || !chrome_ready || !view.isVisible() || !view.window())
        return;
    // Centring needs a real line count on screen, so a pane without a size postpones the reveal
    // and leaves the flag set.
    for (const Quillpane_item* pane : {&left_pane, &right_pane})
        if (pane->width() <= 0 || pane->height() <= 0 || pane->send(SCI_LINESONSCREEN) < 1)
            return;
    initial_reveal_pending = false;
    if (!change_starts.empty())
        reveal_change(*change_starts.begin());
}

void QVX_MergeDiffView::Impl::mirror_scroll(int line)
{
    if (syncing_scroll)
        return;
    // While the flag is set, a nested call caused by either pane scrolling returns at once instead
    // of scrolling again.
    syncing_scroll = true;
    left_pane.scrollVertical(line);
    right_pane.scrollVertical(line);
    syncing_scroll = false;
}

// Accepts the bounds in either order and widens an empty range to one row. With 10 rows, (7, 3)
// becomes {3, 7} and (4, 4) becomes {4, 5}.
void QVX_MergeDiffView::Impl::set_active_display_row_range(int a, int b)
{
    const int count = int(input.rows.size());
    const int first = std::clamp(std::min(a, b), 0, count);
    int end = std::clamp(std::max(a, b), 0, count);
    if (first == end && first < count)
        end = first + 1;
    active_row_range = first < end && count > 0 ? std::pair{first, end} : std::pair{-1, -1};
    active_change_start = -1;
    if (active_row_range.first >= 0) {
        for (int i = active_row_range.first; i < active_row_range.second && active_change_start < 0; ++i) {
            const int block = input.rows[std::size_t(i)].block_id;
            if (block <= 0)
                continue;
            // The last start at or before row i belongs to its block if the ids agree. The start
            // may lie above the range: for a block at rows 2 to 6 and range {4, 9},
            // active_change_start is 2.
            const auto after = change_starts.upper_bound(i);
            if (after == change_starts.begin())
                continue;
            const int start = *std::prev(after);
            if (input.rows[std::size_t(start)].block_id == block)
                active_change_start = start;
        }
    }
    update_hunk_controls();
    update_active_hunk_boundaries();
}

void QVX_MergeDiffView::Impl::set_active_changed_block_from_display_row(int row)
{
    const int count = int(input.rows.size());
    // A right click inside the active range keeps it, so a range made from a selection survives
    // opening the menu.
    if (active_row_range.first <= row && row < active_row_range.second)
        return;
    if (row >= 0 && row < count && input.rows[std::size_t(row)].block_id > 0) {
        const int block = input.rows[std::size_t(row)].block_id;
        const auto after = change_starts.upper_bound(row);
        if (after != change_starts.begin() && input.rows[std::size_t(*std::prev(after))].block_id == block) {
            const auto [first, end] = block_of(*std::prev(after));
            set_active_display_row_range(first, end);
            return;
        }
    }
    if (count == 0) {
        set_active_display_row_range(-1, -1);
        return;
    }
    const int first = std::clamp(row, 0, count);
    int end = std::clamp(row + 1, 0, count);
    if (first == end && first < count)
        end = first + 1;
    if (first < end)
        set_active_display_row_range(first, end);
    else
        set_active_display_row_range(-1, -1);
}

void QVX_MergeDiffView::Impl::set_range_from_selection(Quillpane_item& pane)
{
    const sptr_t start = pane.send(SCI_GETSELECTIONSTART);
    const sptr_t end = pane.send(SCI_GETSELECTIONEND);
    const auto first = int(pane.send(SCI_LINEFROMPOSITION, uptr_t(start)));
    const auto last = int(pane.send(SCI_LINEFROMPOSITION, uptr_t(end > start ? end - 1 : start))) + 1;
    set_active_display_row_range(std::min(first, last), std::max(first, last));
}

void QVX_MergeDiffView::Impl::install_active_hunk_tracking(Quillpane_item& pane, bool left)
{
    // Index of this pane's anchor in observed_selections, with its caret in the next slot;
    // reveal_change fills the array in the same order.
    const std::size_t slot = left ? 0 : 2;
    QObject::connect(&pane, &Quillpane_item::buttonPressed, &view, [this, &pane, left](QMouseEvent* event) {
        initial_reveal_pending = false;
        if (event->button() != Qt::RightButton) {
            if (chrome_ready)
                context_menu->setVisible(false);
            return;
        }
        context_pane_is_left = left;
        // Until the right button is released, selection updates are recorded but do not change the
        // active range.
        context_press_active = true;
        if (const auto row = hit_row(pane, event->position()))
            set_active_changed_block_from_display_row(*row);
    });
    QObject::connect(&pane, &Quillpane_item::buttonReleased, &view,
                     [this, &pane, left, slot](QMouseEvent* event) {
                         if (event->button() == Qt::LeftButton) {
                             set_range_from_selection(pane);
                             return;
                         }
                         if (event->button() != Qt::RightButton)
                             return;
                         context_pane_is_left = left;
                         if (const auto row = hit_row(pane, event->position()))
                             set_active_changed_block_from_display_row(*row);
                         // Stored before the press flag drops, so a late update with this same
                         // selection counts as unchanged.
                         observed_selections[slot] = pane.send(SCI_GETANCHOR);
                         observed_selections[slot + 1] = pane.send(SCI_GETCURRENTPOS);
                         context_press_active = false;
                         const QPointF at = pane.mapToItem(&view, event->position());
                         open_context_menu_at(at.x(), at.y(), &pane);
                     });
    QObject::connect(&pane, &Quillpane_item::updateUi, &view, [this, &pane, slot](Scintilla::Update updated) {
        if ((int(updated) & selection_changed_bit) == 0)
            return;
        const sptr_t anchor = pane.send(SCI_GETANCHOR);
        const sptr_t caret = pane.send(SCI_GETCURRENTPOS);
        const bool unchanged = observed_selections[slot] == anchor && observed_selections[slot + 1] == caret;
        // Recorded even during a right press; otherwise the same selection would look new at the
        // next update.
        observed_selections[slot] = anchor;
        observed_selections[slot + 1] = caret;
        if (context_press_active || unchanged)
            return;
        set_range_from_selection(pane);
    });
}

void QVX_MergeDiffView::Impl::update_active_hunk_boundaries()
{
    if (!chrome_ready)
        return;
    const auto [first, end] = active_row_range;
    if (first < 0 || first >= end) {
        top_boundary->setVisible(false);
        bottom_boundary->setVisible(false);
        return;
    }
    const double window_ratio = view.window() ? view.window()->effectiveDevicePixelRatio() : 1.0;
    const double ratio = window_ratio > 1 ? window_ratio : 1.0;
    // Two device pixels in logical units. Edges are rounded on the device grid too: at ratio 1.5,
    // y 10.3 becomes 15.45, rounds to 15 and is placed at 10.
    const double thickness = 2 / ratio;
    const auto line_y = [this](int row) {
        return double(
            left_pane.send(SCI_POINTYFROMPOSITION, 0, left_pane.send(SCI_POSITIONFROMLINE, uptr_t(row))));
    };
    const double width = std::max(0.0, boundary_layer.width());
    top_boundary->setPosition(QPointF(0, std::round(ratio * line_y(first)) / ratio));
    top_boundary->setSize(QSizeF(width, thickness));
    top_boundary->setVisible(true);
    const double height = std::max<double>(1, double(left_pane.send(SCI_TEXTHEIGHT, uptr_t(end - 1))));
    const double bottom = std::round(ratio * (line_y(end - 1) + height)) / ratio;
    // Drawn upwards from the lower edge of row end - 1, so the line stays inside the active range.
    bottom_boundary->setPosition(QPointF(0, bottom - thickness));
    bottom_boundary->setSize(QSizeF(width, thickness));
    bottom_boundary->setVisible(true);
}

bool QVX_MergeDiffView::Impl::handle_hunk_shortcut(QKeyEvent* event)
{
    // Any key that reaches this handler cancels the pending initial reveal, even one it does not
    // consume.
    initial_reveal_pending = false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!viewer_mode &&
        (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        const bool shift = modifiers & Qt::ShiftModifier;
        if (event->key() == Qt::Key_Z || (event->key() == Qt::Key_Y && !shift)) {
            // Ctrl+Y and Ctrl+Shift+Z pass true, plain Ctrl+Z passes false. Ctrl+Shift+Y is not
            // matched.
            move_history(event->key() == Qt::Key_Y || shift);
            event->accept();
            return true;
        }
    }
    if (!viewer_mode && modifiers == Qt::ControlModifier && event->key() == Qt::Key_S) {
        const bool consumed = handle_save_key();
        if (consumed)
            event->accept();
        return consumed;
    }
    if (event->key() != Qt::Key_F7 || (modifiers & ~Qt::ShiftModifier))
        return false;
    const int target = change_navigation_target(modifiers & Qt::ShiftModifier ? -1 : +1);
    if (target >= 0)
        reveal_change(target);
    // F7 is consumed even with no further change, so it does not travel on to another handler. It
    // also works in viewer mode, unlike the keys above.
    event->accept();
    return true;
}

}
