/*
 * Takes over the connection by which a text input hears of clipboard changes, and keeps it only
 * while the input can be seen and used. bind_target removes the item's own connection;
 * update_eligibility makes it again when item, window and presentation_active allow and cuts it
 * when they do not; release_target aims to leave the item connected. Restoring it calls the item's
 * slot, which can run other code, so several methods then check for a new target or their own
 * deletion.
 */
#include "qvx_qml_chrome/qvx_text_input_clipboard_notifications.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QPointer>
#include <QQuickWindow>

namespace {

Q_LOGGING_CATEGORY(clipboard_log, "qvx.qml_chrome.clipboard", QtInfoMsg)

void disconnect_all(QList<QMetaObject::Connection>& connections)
{
    for (const QMetaObject::Connection& connection : std::as_const(connections))
        QObject::disconnect(connection);
    connections.clear();
}

}

struct QVX_Text_input_clipboard_notifications::Private {
    QPointer<QQuickItem> target;
    bool supported = false;
    bool presentation_active = true;
    QMetaMethod clipboard_signal;
    QMetaMethod paste_slot;
    QMetaObject::Connection restored_connection;
    QList<QMetaObject::Connection> target_connections;
    QList<QMetaObject::Connection> window_connections;
    bool complete = false;
    // Raised by each set_target call, so an outer call can tell that a nested one replaced it.
    quint64 target_generation = 0;
};

QVX_Text_input_clipboard_notifications::QVX_Text_input_clipboard_notifications(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
}

QVX_Text_input_clipboard_notifications::~QVX_Text_input_clipboard_notifications()
{
    release_target();
}

QQuickItem* QVX_Text_input_clipboard_notifications::target() const
{
    return d->target;
}

bool QVX_Text_input_clipboard_notifications::supported() const
{
    return d->supported;
}

bool QVX_Text_input_clipboard_notifications::presentation_active() const
{
    return d->presentation_active;
}

void QVX_Text_input_clipboard_notifications::classBegin() {}

void QVX_Text_input_clipboard_notifications::componentComplete()
{
    // Until this point set_target only stores the item; binding waits for the component to be
    // complete.
    d->complete = true;
    if (bind_target())
        Q_EMIT supported_changed();
}

void QVX_Text_input_clipboard_notifications::set_target(QQuickItem* item)
{
    const quint64 generation = ++d->target_generation;
    // Naming the same item again retries binding if it failed after completion.
    if (item == d->target && (d->supported || !d->complete))
        return;
    const bool was_supported = d->supported;
    QPointer<QVX_Text_input_clipboard_notifications> self(this);
    release_target();
    // release_target can run the item's slot and, through it, another set_target: if this call
    // took generation 5 and the nested one 6, the later call wins and this one stops.
    if (!self || generation != d->target_generation)
        return;
    d->target = item;
    if (d->complete)
        bind_target();
    // Only the net result is reported here, so moving between two items that both bind adds no
    // supported_changed.
    if (d->supported != was_supported) {
        Q_EMIT supported_changed();
        if (!self)
            return;
    }
    Q_EMIT target_changed();
}

void QVX_Text_input_clipboard_notifications::set_presentation_active(bool value)
{
    if (value == d->presentation_active)
        return;
    d->presentation_active = value;
    QPointer<QVX_Text_input_clipboard_notifications> self(this);
    update_eligibility();
    if (self)
        Q_EMIT presentation_active_changed();
}

bool QVX_Text_input_clipboard_notifications::bind_target()
{
    QQuickItem* item = d->target;
    if (!item)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The slot is found by name at run time, and the index is -1 if the item has none.
    const int slot_index = item->metaObject()->indexOfSlot("q_canPasteChanged()");
    if (!clipboard || slot_index < 0) {
        qCDebug(clipboard_log) << "Text input clipboard notification slot is unavailable";
        return false;
    }
    d->clipboard_signal = QMetaMethod::fromSignal(&QClipboard::dataChanged);
    d->paste_slot = item->metaObject()->method(slot_index);
    // Disconnecting doubles as the test: false means that the expected connection was not there,
    // and the item is left as it was.
    if (!QObject::disconnect(clipboard, d->clipboard_signal, item, d->paste_slot)) {
        qCDebug(clipboard_log) << "Text input clipboard notification connection is unavailable";
        return false;
    }
    d->supported = true;
    d->target_connections.append(connect(item, &QQuickItem::visibleChanged, this,
                                         &QVX_Text_input_clipboard_notifications::update_eligibility));
    d->target_connections.append(connect(item, &QQuickItem::enabledChanged, this,
                                         &QVX_Text_input_clipboard_notifications::update_eligibility));
    d->target_connections.append(connect(item, &QQuickItem::windowChanged, this,
                                         &QVX_Text_input_clipboard_notifications::observe_window));
    d->target_connections.append(
        connect(item, &QObject::destroyed, this, &QVX_Text_input_clipboard_notifications::target_destroyed));
    // supported must already be true here, or update_eligibility would return without connecting.
    observe_window();
    return true;
}

void QVX_Text_input_clipboard_notifications::observe_window()
{
    disconnect_all(d->window_connections);
    if (d->target && d->target->window())
        d->window_connections.append(connect(d->target->window(), &QWindow::visibilityChanged, this,
                                             &QVX_Text_input_clipboard_notifications::update_eligibility));
    update_eligibility();
}

// Windows are judged by their own visibility alone: no private window state shortcuts the test.
bool QVX_Text_input_clipboard_notifications::eligible() const
{
    QQuickItem* item = d->target;
    // isVisible and isEnabled also reflect the item's ancestors, so a hidden parent is enough to
    // say no.
    if (!d->presentation_active || !item || !item->isVisible() || !item->isEnabled())
        return false;
    QQuickWindow* window = item->window();
    return window && window->isVisible() && window->visibility() != QWindow::Minimized;
}

bool QVX_Text_input_clipboard_notifications::connect_clipboard()
{
    // A unique connection fails if the same one exists, so the slot cannot be connected twice and
    // run twice for one clipboard change.
    d->restored_connection =
        QObject::connect(QGuiApplication::clipboard(), d->clipboard_signal, d->target, d->paste_slot,
                         Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    return bool(d->restored_connection);
}

void QVX_Text_input_clipboard_notifications::update_eligibility()
{
    if (!d->supported)
        return;
    if (!eligible()) {
        QObject::disconnect(d->restored_connection);
        d->restored_connection = {};
        return;
    }
    // A live connection has missed nothing, so the slot is not run again.
    if (d->restored_connection)
        return;
    if (!connect_clipboard()) {
        set_supported_and_notify(false);
        qCDebug(clipboard_log) << "Text input clipboard notification connection could not be restored";
        return;
    }
    const quint64 generation = d->target_generation;
    QPointer<QQuickItem> item = d->target;
    QPointer<QVX_Text_input_clipboard_notifications> self(this);
    // Changes made while disconnected went unheard, so the slot is run once to bring the item up
    // to date.
    const bool refreshed = d->paste_slot.invoke(item.data(), Qt::DirectConnection);
    if (!refreshed && self && generation == d->target_generation) {
        set_supported_and_notify(false);
        qCDebug(clipboard_log) << "Text input clipboard availability could not be refreshed";
    }
}

void QVX_Text_input_clipboard_notifications::set_supported_and_notify(bool value)
{
    if (value == d->supported)
        return;
    d->supported = value;
    Q_EMIT supported_changed();
}

void QVX_Text_input_clipboard_notifications::release_target()
{
    disconnect_all(d->target_connections);
    disconnect_all(d->window_connections);
    QQuickItem* item = d->target;
    // If the connection is in place it simply stays with the item; only an item currently cut off
    // needs it made again.
    const bool give_back = d->supported && item && !d->restored_connection;
    // Dropping the handle does not disconnect anything.
    d->restored_connection = {};
    d->supported = false;
    if (!give_back)
        return;
    if (!connect_clipboard() || !d->paste_slot.invoke(item, Qt::DirectConnection))
        qCDebug(clipboard_log) << "Text input clipboard ownership could not be restored";
    // connect_clipboard stored a handle that now belongs to the old item; kept, it would make the
    // next target look connected.
    d->restored_connection = {};
}

void QVX_Text_input_clipboard_notifications::target_destroyed()
{
    // Read before release_target clears it. The QPointer is already null when destroyed is
    // emitted, so nothing is handed back to the dying item.
    const bool was_supported = d->supported;
    release_target();
    d->target = nullptr;
    QPointer<QVX_Text_input_clipboard_notifications> self(this);
    if (was_supported) {
        Q_EMIT supported_changed();
        if (!self)
            return;
    }
    Q_EMIT target_changed();
}
