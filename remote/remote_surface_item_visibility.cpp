/*
 * Decides when the session learns that the item is visible. Hiding is told at once, while an item
 * appearing in an exposed window waits in that window's queue, which releases a few after each
 * animation step. Presenting sets session_visible before the viewport sync, because the size and
 * scale senders stay silent until it is true.
 */
#include "remote/remote_surface_item_private.h"

#include <QQuickWindow>

namespace qvx {

// Brings a session up to date without the queue, with everything forced. Each send may cost the
// item or the session, so both are tested before the next one.
void QVX_Remote_surface_item_private::send_initial_state()
{
    hover_message_current = false;
    if (!session)
        return;
    QPointer<QVX_Remote_surface_item> self(&item);
    catch_up_pending = false;
    session_visible = item.isVisible();
    sync_pixel_precise_viewport(true, true, true);
    if (!self || !session)
        return;
    session->send_visible(session_visible);
    if (!self || !session)
        return;
    session->send_dark_mode(dark_mode);
    if (!self || !session)
        return;
    session->send_focus(item.hasActiveFocus());
    if (!self || !session)
        return;
    send_presentation_cadence_state(true);
}

void QVX_Remote_surface_item_private::sync_session_visibility()
{
    if (!session)
        return;
    if (!item.isVisible()) {
        // An item hidden while still waiting just leaves the queue's interest; the session was not
        // told visible, so no message is due.
        catch_up_pending = false;
        if (session_visible) {
            // Cleared before the cadence is sent, which therefore becomes 0.
            session_visible = false;
            QPointer<QVX_Remote_surface_item> self(&item);
            session->send_visible(false);
            if (!self)
                return;
            send_presentation_cadence_state(false);
        }
        return;
    }
    if (session_visible || catch_up_pending)
        return;
    sync_pixel_precise_viewport(true, false, false);
    request_session_catch_up();
}

void QVX_Remote_surface_item_private::request_session_catch_up()
{
    QQuickWindow* window = item.window();
    // A window that is not exposed may not render, so waiting for its next tick could take
    // forever.
    if (!window || !window->isExposed()) {
        present_to_session();
        return;
    }
    catch_up_pending = true;
    Visibility_catch_up_queue::for_window(window)->append(&item);
    // Requests a frame, since the queue advances only when the window animates.
    window->update();
}

void QVX_Remote_surface_item_private::present_to_session()
{
    if (!session)
        return;
    QPointer<QVX_Remote_surface_item> self(&item);
    session_visible = true;
    catch_up_pending = false;
    // Size and scale go out before the visible message, so the session knows them when it starts
    // showing.
    sync_pixel_precise_viewport(true, true, true);
    if (!self || !session)
        return;
    session->send_visible(true);
    if (!self)
        return;
    send_presentation_cadence_state(true);
}

bool QVX_Remote_surface_item::catch_up_session_visibility(QQuickWindow* window)
{
    if (!d->catch_up_pending || !window || this->window() != window)
        return false;
    d->present_to_session();
    return true;
}

// Keeps one queue per window by searching its children; as a child, the queue is destroyed with
// the window.
Visibility_catch_up_queue* Visibility_catch_up_queue::for_window(QQuickWindow* window)
{
    for (QObject* child : window->children()) {
        if (auto* queue = qobject_cast<Visibility_catch_up_queue*>(child))
            return queue;
    }
    return new Visibility_catch_up_queue(window);
}

Visibility_catch_up_queue::Visibility_catch_up_queue(QQuickWindow* window) : QObject(window), m_window(window)
{
    connect(window, &QQuickWindow::afterAnimating, this, [this] { catch_up(items_per_tick); });
    window->installEventFilter(this);
}

void Visibility_catch_up_queue::append(QVX_Remote_surface_item* item)
{
    m_queue.emplace_back(item);
}

// With ten waiting items and four per tick, three ticks present 4, 4 and 2.
void Visibility_catch_up_queue::catch_up(int count)
{
    int presented = 0;
    while (presented < count && !m_queue.empty()) {
        QPointer<QVX_Remote_surface_item> item = m_queue.front();
        // Removed before presenting, because that can run code that appends to the queue.
        m_queue.erase(m_queue.begin());
        // Entries of items gone, already presented or moved to another window are dropped uncounted.
        if (!item || !item->internals().catch_up_pending || item->window() != m_window)
            continue;
        item->internals().present_to_session();
        ++presented;
    }
    if (!m_queue.empty() && m_window)
        m_window->update();
}

// Returns false so that the window still handles the event itself.
bool Visibility_catch_up_queue::eventFilter(QObject* watched, QEvent* event)
{
    // A window being hidden gets no more ticks: everything waiting is told at once.
    if (watched == m_window.data() && event->type() == QEvent::Expose && !m_window->isExposed())
        catch_up(int(m_queue.size()));
    return false;
}

}
