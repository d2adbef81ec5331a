/*
 * Follows a future through a watcher and passes its last result to the handler. The watcher
 * pointer doubles as the running flag: start sets it, the finished slot clears it, and both slots
 * compare it with their own watcher to ignore a superseded task.
 */
#include "app/pool_task.h"

Pool_task::Pool_task(QObject* owner, Handler handler) : owner(owner), handler(std::move(handler)) {}

Pool_task::~Pool_task()
{
    if (!watcher)
        return;
    watcher->waitForFinished();
    delete watcher.data();
}

void Pool_task::start(const QFuture<QVariantMap>& future, Handler early_handler)
{
    auto* next = new QFutureWatcher<QVariantMap>(owner);
    watcher = next;
    if (early_handler)
        QObject::connect(next, &QFutureWatcherBase::resultReadyAt, next,
                         [this, next, early_handler = std::move(early_handler)](int index) {
                             const QFuture<QVariantMap> running = next->future();
                             if (watcher == next && !running.isFinished() &&
                                 index == running.resultCount() - 1)
                                 early_handler(running.resultAt(index));
                         });
    QObject::connect(next, &QFutureWatcherBase::finished, next, [this, next] {
        if (watcher != next)
            return;
        // Cleared before the handler runs, so the handler sees no running task and may start the
        // next one.
        watcher = nullptr;
        next->deleteLater();
        const QFuture<QVariantMap> ended = next->future();
        handler(ended.resultAt(ended.resultCount() - 1));
    });
    // Set after the connections are made, so that no signal is missed.
    next->setFuture(future);
}

void Pool_task::wait_for_finished()
{
    if (watcher)
        watcher->waitForFinished();
}
