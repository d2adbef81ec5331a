#pragma once

#include "text/document_workers.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace qvx::text {

// The process-wide pool of two threads for save writes. Never null, never destroyed.
QThreadPool* save_workers();

// A pool whose threads never expire; created once, never destroyed.
QThreadPool* make_lasting_pool();

// A shared save record: the last owner may let go on the GUI thread, and the large byte arrays it
// holds are freed on the pool.
template <typename T> std::shared_ptr<T> make_save_value(QThreadPool* pool)
{
    return std::shared_ptr<T>(new T(),
                              [pool](T* object) { pool->start(new Pool_job([object] { delete object; })); });
}

// The message of an escaped exception, or the fallback for anything else.
QString exception_text(std::exception_ptr failure, const QString& fallback);

// Runs `work` on the snapshot on `pool`, then `completion` with it on the context's thread; the
// completion never runs once the context is gone.
template <typename Snapshot>
void run_pool_work(QThreadPool* pool, QObject* context, std::shared_ptr<Snapshot> snapshot,
                   std::function<void(Snapshot&)> work,
                   std::function<void(std::shared_ptr<Snapshot>)> completion, const QString& fallback_error)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<Snapshot>>>();
    promise->start();
    auto* watcher = new QFutureWatcher<std::shared_ptr<Snapshot>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, completion = std::move(completion)] {
                         std::shared_ptr<Snapshot> result = watcher->result();
                         watcher->deleteLater();
                         completion(std::move(result));
                     });
    watcher->setFuture(promise->future());
    pool->start(new Pool_job(
        [promise, snapshot = std::move(snapshot), work = std::move(work), fallback_error]() mutable {
            try {
                work(*snapshot);
            } catch (...) {
                snapshot->error = exception_text(std::current_exception(), fallback_error);
            }
            promise->addResult(std::move(snapshot));
            promise->finish();
        }));
}

}
