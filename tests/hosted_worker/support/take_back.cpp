/*
 * Queues a call onto the object's own thread, which moves the object to the calling thread and
 * then wakes the waiting caller.
 */
#include "take_back.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <future>

namespace hosted_worker_test {

void take_back(QObject* object)
{
    std::promise<void> moved;
    std::future<void> here_now = moved.get_future();
    QThread* here = QThread::currentThread();
    QMetaObject::invokeMethod(
        object,
        [object, here, &moved] {
            // Qt lets only the object's current thread move it away, so this runs there and not in
            // the caller.
            object->moveToThread(here);
            moved.set_value();
        },
        Qt::QueuedConnection);
    // The lambda refers to the local promise, so returning before it has run would leave it a
    // dangling reference. The object's thread must be running an event loop, or this waits
    // forever.
    here_now.wait();
}

}
