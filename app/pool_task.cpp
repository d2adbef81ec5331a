#include "app/pool_task.h"

Pool_task::Pool_task(QObject* owner, Handler handler) : owner(owner), handler(std::move(handler)) {}

Pool_task::~Pool_task()
{
    if (!watcher)
        return;
    watcher->waitForFinished();
    delete watcher.data();
}

void Pool_task::start(const QFuture<QVariantMap>& future)
{
    auto* next = new QFutureWatcher<QVariantMap>(owner);
    watcher = next;
    QObject::connect(next, &QFutureWatcherBase::finished, next, [this, next] {
        if (watcher != next)
            return;
        watcher = nullptr;
        next->deleteLater();
        handler(next->result());
    });
    next->setFuture(future);
}

void Pool_task::wait_for_finished()
{
    if (watcher)
        watcher->waitForFinished();
}
