/*
 * Counts one type of posted event in a receiver's thread queue, using Qt's private headers. The
 * filter takes that count as each such event arrives, keeps the highest, then runs the callback
 * and lets the event through.
 */
#include "queued_delivery_events.h"

#include "hosted_worker/hosted_worker_owner_delivery.h"

#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

namespace hosted_worker_test {

int queued_delivery_events(QObject* receiver)
{
    QThreadData* data = QObjectPrivate::get(receiver)->threadData.loadAcquire();
    const QMutexLocker lock(&data->postEventList.mutex);
    int queued = 0;
    for (const QPostEvent& posted : data->postEventList) {
        // Qt leaves entries with a null event behind for those already taken out.
        queued += posted.receiver == receiver && posted.event != nullptr
                  && posted.event->type() == qvx::hosted_worker_owner_delivery_event_type();
    }
    return queued;
}

Queued_delivery_counter::Queued_delivery_counter(QObject* session, std::function<void()> on_delivery)
    : QObject(session), m_on_delivery(std::move(on_delivery))
{
    session->installEventFilter(this);
}

bool Queued_delivery_counter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != qvx::hosted_worker_owner_delivery_event_type())
        return false;
    // The one being delivered has already left the queue.
    const int queued = queued_delivery_events(watched) + 1;
    int seen = m_max_queued.load();
    // A failed exchange reloads seen, so a higher value stored meanwhile is kept.
    while (queued > seen && !m_max_queued.compare_exchange_weak(seen, queued)) {
    }
    ++m_deliveries;
    if (m_on_delivery)
        m_on_delivery();
    return false;
}

}
