/*
 * Runs a file job on the worker pool and brings its result back through a promise and a watcher; a
 * thrown exception travels as the snapshot's error text.
 */
#include "text/retention_work.h"

#include "text/document_workers.h"

#include <QFutureWatcher>
#include <QPromise>

#include <exception>

namespace qvx::text {
namespace {

using Snapshot_pointer = std::shared_ptr<Retention_snapshot>;

const QString unknown_failure_text =
    QStringLiteral("The recovery draft could not be retained. Your draft remains open.");

// Catches everything so that the pool job goes on to finish its promise; otherwise the watcher
// would not report and the continuation would not run. Fields the work set before throwing stay
// filled.
void run_work_into(Retention_snapshot& snapshot, const Retention_work& work)
{
    try {
        work(snapshot);
    } catch (const std::exception& error) {
        snapshot.error = QString::fromUtf8(error.what());
    } catch (...) {
        snapshot.error = unknown_failure_text;
    }
}

}

std::shared_ptr<Retention_snapshot> make_retention_snapshot()
{
    return make_worker_destroyed<Retention_snapshot>();
}

void run_retention_work(QObject* context, Retention_work work, Retention_continuation continuation)
{
    auto promise = std::make_shared<QPromise<Snapshot_pointer>>();
    promise->start();
    auto* watcher = new QFutureWatcher<Snapshot_pointer>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, continuation = std::move(continuation)] {
                         Snapshot_pointer snapshot = watcher->result();
                         // Deletion is deferred because the watcher is still emitting the signal
                         // that runs this lambda.
                         watcher->deleteLater();
                         continuation(std::move(snapshot));
                     });
    // Set after connecting, so that a job that finishes at once cannot signal before anyone
    // listens.
    watcher->setFuture(promise->future());
    start_on_document_workers([promise, work = std::move(work)] {
        Snapshot_pointer snapshot = make_retention_snapshot();
        run_work_into(*snapshot, work);
        if (!promise->isCanceled())
            promise->addResult(std::move(snapshot));
        promise->finish();
    });
}

}
