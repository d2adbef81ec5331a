#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace qvx::text {

// The process-wide pool of two threads for slow file work of open documents. Never null, never destroyed.
QThreadPool* document_workers();

// Runs a callable once on a pool; the callable (and what it captured) is destroyed on the pool thread.
template <typename Callable> class Pool_job final : public QRunnable {
public:
    explicit Pool_job(Callable callable) : m_callable(std::move(callable)) { setAutoDelete(true); }
    void run() override { m_callable(); }

private:
    Callable m_callable;
};

template <typename Callable> void start_on_document_workers(Callable callable)
{
    document_workers()->start(new Pool_job<Callable>(std::move(callable)));
}

// A shared object whose teardown may touch files or free large buffers: the last owner may let go on any
// thread, and the destruction always runs on the pool.
template <typename T, typename... Args> std::shared_ptr<T> make_worker_destroyed(Args&&... args)
{
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                              [](T* object) { start_on_document_workers([object] { delete object; }); });
}

}
