#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

// One kind of pool task of an object: at most one runs, and its result map is handed to the handler on
// the object's thread. A fresh watcher per task keeps a late signal of an earlier task from ever reading a
// newer task's future.
class Pool_task {
public:
    using Handler = std::function<void(const QVariantMap&)>;

    Pool_task(QObject* owner, Handler handler);
    // Blocks until a running task has returned; its result is not handled.
    ~Pool_task();
    Pool_task(const Pool_task&) = delete;
    Pool_task& operator=(const Pool_task&) = delete;

    // A task may report earlier results before its last one: each is handed to early_handler unless a later
    // one is already there; the handler always gets the last.
    void start(const QFuture<QVariantMap>& future, Handler early_handler = {});
    // True from start until the handler has been called.
    bool running() const { return !watcher.isNull(); }
    void wait_for_finished();

private:
    QObject* owner;
    Handler handler;
    QPointer<QFutureWatcher<QVariantMap>> watcher;
};
