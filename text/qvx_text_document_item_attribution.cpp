/*
 * Runs the attribution margin at index 0 and the bookmark margin at index 2. The item tells its
 * session whether it wants attribution, the session's state then sets the margin's width, type and
 * sensitivity, and each margin row asks for its own label. The last pointer position is kept and
 * turned into a block of lines sharing one entry, which decides what is highlighted. Clicks in
 * both margins end up in the session.
 */
#include "text/qvx_text_document_item_private.h"
#include "text/source_attribution.h"

#include <QHoverEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int attribution_margin = 0;
constexpr int bookmark_margin = 2;
constexpr int bookmark_margin_width = 14;
constexpr int attribution_digit_widths = 28;
constexpr double attribution_width_share = 0.4;

}

void QVX_text_document_item_private::refresh_source_attribution_demand(bool defer)
{
    // Taken before the session is called: if a slot run by that call rebinds or deletes the item,
    // the refresh below is skipped.
    const Session_guard guard(q);
    if (session) {
        const bool visible = source_attribution && session->has_view(view_id);
        session->set_source_attribution_view(q, visible, defer || q->composing());
    }
    if (guard.current())
        refresh_source_attribution_presentation();
}

void QVX_text_document_item_private::refresh_source_attribution_presentation()
{
    const bool shown = source_attribution && session && session->source_attribution_requested() &&
                       !session->source_attribution_failed();
    int width = 0;
    bool ready = false;
    if (shown) {
        ready = session->source_attribution_applied();
        // At least one pixel, so a failed measurement cannot give a zero or negative digit width.
        const int digit =
            std::max(1, int(q->send(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<sptr_t>("0"))));
        // The smaller of 28 digits and 40% of the item's width. With 8 pixel digits, an item 1000
        // wide gets 224 and one 400 wide gets 160. The outer maximum keeps a negative item width
        // from reaching the margin.
        width = int(std::max(
            0.0, std::min(attribution_width_share * q->width(), double(attribution_digit_widths * digit))));
    }
    // Compared with the stored width, not the editor's, so putting right a margin that differs
    // from the stored value sends no signal.
    const bool width_changed = width != attribution_margin_width;
    attribution_margin_width = width;
    if (q->send(SCI_GETMARGINWIDTHN, attribution_margin) != width)
        q->send(SCI_SETMARGINWIDTHN, attribution_margin, width);
    // Until the attribution is applied, the margin already has its full width but is blank and
    // ignores clicks. The text therefore does not shift when the labels arrive.
    const int type = ready ? SC_MARGIN_TEXT : SC_MARGIN_SYMBOL;
    if (q->send(SCI_GETMARGINTYPEN, attribution_margin) != type)
        q->send(SCI_SETMARGINTYPEN, attribution_margin, type);
    if ((q->send(SCI_GETMARGINSENSITIVEN, attribution_margin) != 0) != ready)
        q->send(SCI_SETMARGINSENSITIVEN, attribution_margin, ready);
    const Session_guard guard(q);
    refresh_source_attribution_hover();
    if (width_changed && guard.current())
        Q_EMIT q->source_attribution_margin_width_changed();
}

// Gives null for an entry without an identity. Such lines can still carry a label, but they
// neither highlight nor change the cursor.
const qvx::text::Attribution_entry* QVX_text_document_item_private::interactive_entry_at(int line) const
{
    if (!source_attribution || !session)
        return nullptr;
    const qvx::text::Attribution_entry* entry = session->source_attribution_entry(line);
    return entry && !entry->identity.isEmpty() ? entry : nullptr;
}

// Works out the block afresh from the stored position, so it can be called after a pointer move as
// well as after the attribution itself has changed. The pair -1, -1 stands for no block.
void QVX_text_document_item_private::refresh_source_attribution_hover()
{
    std::pair<int, int> block{-1, -1};
    if (hover_position) {
        const auto row = q->text_margin_row_at(*hover_position);
        const qvx::text::Attribution_entry* entry =
            row && row->margin == attribution_margin ? interactive_entry_at(row->line) : nullptr;
        if (entry) {
            const int line = row->line;
            // The known block is kept only if it still belongs to the same entry. Without that
            // second test, attribution replaced under a resting pointer would leave the old range
            // highlighted.
            const bool inside = line >= hovered_block.first && line < hovered_block.second &&
                                session->source_attribution_entry(hovered_block.first) == entry;
            if (inside) {
                block = hovered_block;
            } else {
                const QList<int>& entries = session->source_attribution_line_entries();
                const int index = entries[line];
                int first = line;
                int end = line + 1;
                while (first > 0 && entries[first - 1] == index)
                    --first;
                while (end < entries.size() && entries[end] == index)
                    ++end;
                block = {first, end};
            }
            q->update_margin_text_cursor(*hover_position, true);
        } else {
            q->update_margin_text_cursor(*hover_position, false);
        }
    }
    // Moves within one block stop here and cause no repaint.
    if (block == hovered_block)
        return;
    hovered_block = block;
    q->request_scene_graph_update(true, false, false);
}

void QVX_text_document_item_private::apply_bookmark_margin()
{
    if (session && session->bookmarks_enabled()) {
        // Saves the margin's settings only on the first pass. A repeated call would otherwise
        // store the bookmark settings as the ones to restore.
        if (!bookmark_margin_saved) {
            saved_bookmark_margin_width = int(q->send(SCI_GETMARGINWIDTHN, bookmark_margin));
            saved_bookmark_margin_mask = int(q->send(SCI_GETMARGINMASKN, bookmark_margin));
            saved_bookmark_margin_sensitive = q->send(SCI_GETMARGINSENSITIVEN, bookmark_margin) != 0;
            bookmark_margin_saved = true;
        }
        // Mask 1 has only bit 0 set, so this margin shows marker 0 and no other.
        q->send(SCI_SETMARGINMASKN, bookmark_margin, 1);
        q->send(SCI_SETMARGINSENSITIVEN, bookmark_margin, 1);
        q->send(SCI_SETMARGINWIDTHN, bookmark_margin, bookmark_margin_width);
        q->send(SCI_MARKERDEFINE, 0, SC_MARK_BOOKMARK);
    } else if (bookmark_margin_saved) {
        q->send(SCI_SETMARGINMASKN, bookmark_margin, saved_bookmark_margin_mask);
        q->send(SCI_SETMARGINSENSITIVEN, bookmark_margin, saved_bookmark_margin_sensitive);
        q->send(SCI_SETMARGINWIDTHN, bookmark_margin, saved_bookmark_margin_width);
        bookmark_margin_saved = false;
    }
}

void QVX_text_document_item_private::on_margin_clicked(Scintilla::Position position, int margin)
{
    if (!session)
        return;
    const int line = int(q->send(SCI_LINEFROMPOSITION, uptr_t(position)));
    if (margin == bookmark_margin && session->bookmarks_enabled())
        session->toggle_bookmark(line + 1);
    else if (margin == attribution_margin && source_attribution)
        session->activate_source_attribution(line);
}

void QVX_text_document_item_private::store_hover_position(QPointF position)
{
    hover_position = position;
    refresh_source_attribution_hover();
}

// Decides whether one margin row gets a label. A block that began above the view shows its label
// on the top row at all times, so the reader knows what the visible lines belong to. The block's
// real first row is labelled only while the block is hovered.
bool QVX_text_document_item::margin_text_for_row(const text_margin_row_t& row, QByteArray& text, int& style)
{
    if (row.margin != attribution_margin || !d->source_attribution || !d->session)
        return false;
    const int line = row.line;
    const qvx::text::Attribution_entry* entry = d->session->source_attribution_entry(line);
    if (!entry)
        return false;
    // Lines of one block share the same entry object, so comparing addresses is enough to find
    // where a block starts.
    const bool block_start = line == 0 || d->session->source_attribution_entry(line - 1) != entry;
    bool continuation = false;
    bool labelled = false;
    if (row.top_row) {
        continuation = row.sub_line > 0 || !block_start;
        labelled = continuation || row.sub_line == 0;
    } else {
        labelled = block_start && row.sub_line == 0;
    }
    if (!labelled)
        return false;
    const QByteArray label = d->session->source_attribution_label(line);
    if (label.isEmpty())
        return false;
    const bool hovered =
        !entry->identity.isEmpty() && line >= d->hovered_block.first && line < d->hovered_block.second;
    if (!continuation && !hovered)
        return false;
    text = label;
    style = d->attribution_style_base + (hovered ? 1 : 0);
    return true;
}

void QVX_text_document_item::hoverEnterEvent(QHoverEvent* event)
{
    d->store_hover_position(event->position());
    QQuickItem::hoverEnterEvent(event);
}

void QVX_text_document_item::hoverMoveEvent(QHoverEvent* event)
{
    d->store_hover_position(event->position());
    Quillpane_item::hoverMoveEvent(event);
}

void QVX_text_document_item::hoverLeaveEvent(QHoverEvent* event)
{
    // The cursor has to be reset here, because the refresh below leaves it alone once there is no
    // position.
    update_margin_text_cursor(event->position(), false);
    // Cleared before the refresh, which then finds no block and drops the highlight.
    d->hover_position.reset();
    d->refresh_source_attribution_hover();
    QQuickItem::hoverLeaveEvent(event);
}

void QVX_text_document_item::mouseMoveEvent(QMouseEvent* event)
{
    Quillpane_item::mouseMoveEvent(event);
    // A drag arrives as mouse moves, so the hover state is kept current from here too.
    d->store_hover_position(event->position());
}

int QVX_text_document_item::source_attribution_margin_width() const
{
    return d->attribution_margin_width;
}
