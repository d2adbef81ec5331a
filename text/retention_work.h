#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace qvx::text {

// One result of a background file job of the document manager.
struct Retention_snapshot {
    QByteArray fingerprint;
    QDateTime modified;
    qint64 size = 0;
    bool exists = false;
    bool fingerprint_valid = false;
    QString error;
    QString path;
};

// An empty snapshot that is always destroyed on the document worker pool.
std::shared_ptr<Retention_snapshot> make_retention_snapshot();

using Retention_work = std::function<void(Retention_snapshot&)>;
using Retention_continuation = std::function<void(std::shared_ptr<Retention_snapshot>)>;

// Runs work on the document worker pool and hands its snapshot to the continuation on the context's thread.
// When the context is destroyed first, the continuation never runs.
void run_retention_work(QObject* context, Retention_work work, Retention_continuation continuation);

}
