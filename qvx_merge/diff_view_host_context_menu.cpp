/*
 * Fills, places and runs the context menu that the host application extends with its own actions.
 * The host's list is parsed into entries, each shown as a menu row, and a chosen row comes back as
 * an index that is looked up among those entries. Opening the menu rebuilds the rows first, so
 * they follow the host's current list.
 */
#include "qvx_merge/diff_view_impl.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace qvx_merge {
namespace {

// Text that is no number gives 0, but a NaN converts without error and passes through, so callers
// must still test for it.
double coordinate(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? number : 0.0;
}

// Keeps the menu inside the view; a negative or non-numeric place pins it to that edge.
double menu_position(double wanted, double view_extent, double menu_extent)
{
    if (std::isnan(wanted) || wanted < 0)
        return 0;
    // With a view of 300 and a menu of 120, a wanted 250 becomes 180; a menu larger than the view
    // is placed at 0.
    return std::min(wanted, std::max(view_extent - menu_extent, 0.0));
}

}

void QVX_MergeDiffView::rebuild_host_context_menu()
{
    impl_->rebuild_host_context_menu();
}

void QVX_MergeDiffView::clear_host_context_menu()
{
    impl_->clear_host_context_menu();
}

void QVX_MergeDiffView::open_host_context_menu(const QVariant& x, const QVariant& y)
{
    impl_->open_context_menu_at(coordinate(x), coordinate(y), nullptr);
}

void QVX_MergeDiffView::handle_host_context_action(int index)
{
    impl_->run_host_context_action(index);
}

void QVX_MergeDiffView::Impl::rebuild_host_context_menu()
{
    if (!chrome_ready)
        return;
    host_action_entries = parse_host_context_actions(host_context_actions);
    QVariantList rows;
    rows.reserve(qsizetype(host_action_entries.size()));
    for (const HostContextAction& entry : host_action_entries)
        rows.append(host_context_menu_row(entry));
    context_menu->setProperty("host_actions", rows);
}

void QVX_MergeDiffView::Impl::clear_host_context_menu()
{
    // The entries go even when no menu exists yet, so a late index finds nothing to run.
    host_action_entries.clear();
    if (chrome_ready)
        context_menu->setProperty("host_actions", QVariantList());
}

void QVX_MergeDiffView::Impl::open_context_menu_at(double x, double y, Quillpane_item* pane)
{
    ensure_chrome();
    if (!chrome_ready)
        return;
    const bool offers_find = pane && pane->hasFindSelection();
    // Written on each opening, null included, so the pane of an earlier opening does not linger.
    context_menu->setProperty("find_pane", QVariant::fromValue<QObject*>(offers_find ? pane : nullptr));
    rebuild_host_context_menu();
    const bool merge_enabled = context_pane_is_left ? left_merge_enabled : right_merge_enabled;
    context_menu->setProperty("mergeActionsEnabled", !viewer_mode && merge_enabled);
    const bool placeable = !std::isnan(x) && !std::isnan(y);
    context_menu->setPosition(
        QPointF(placeable ? menu_position(x, view.width(), context_menu->width()) : 0,
                placeable ? menu_position(y, view.height(), context_menu->height()) : 0));
    context_menu->setVisible(true);
}

void QVX_MergeDiffView::Impl::run_host_context_action(int index)
{
    // Matches the index stored in the entry, not its place in the vector.
    const auto entry =
        std::find_if(host_action_entries.begin(), host_action_entries.end(),
                     [index](const HostContextAction& action) { return action.index == index; });
    if (entry == host_action_entries.end())
        return;
    // The trigger may change the host's list and so the entries: keep what the call needs.
    QJSValue trigger = entry->trigger;
    // The trigger is host script and may destroy the view, so no member is touched after the call
    // until this pointer has been checked.
    const QPointer<QVX_MergeDiffView> alive(&view);
    if (entry->enabled && trigger.isCallable())
        trigger.call();
    if (!alive)
        return;
    Q_EMIT view.host_context_action_triggered(index);
    if (chrome_ready)
        context_menu->setVisible(false);
}

}
