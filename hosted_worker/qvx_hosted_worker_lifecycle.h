#pragma once

// The lifecycle operations of hosted worker sessions: each start and close runs its task on a thread of its
// own; the result comes back to the receiver's thread exactly once after that thread was joined, or, when the
// receiver went away, moved or the delivery was closed, the cleanup disposes of it on a background thread.
// A process-wide registry lets the remote runtime's shutdown cancel, close and wait for them, or defer itself
// while it runs on a thread an operation still needs.

#include "remote/qvx_remote_runtime.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace qvx {

struct QVX_RemoteRuntime::Hosted_worker_lifecycle_callbacks {
    // Admits the operation and receives the result on its thread; required.
    QObject* receiver = nullptr;
    // Kept alive until the operation settles; required.
    std::shared_ptr<void> result_state;
    std::function<void()> deliver_result;
    // Disposes of a result that cannot be delivered; false keeps the operation for the next drain. Required.
    std::function<bool()> retained_cleanup;
};

class QVX_RemoteRuntime::Hosted_worker_lifecycle_operation {
public:
    class Impl;
    using Task = std::function<void(const std::shared_ptr<std::atomic<bool>>& cancel_requested)>;

    Hosted_worker_lifecycle_operation();
    ~Hosted_worker_lifecycle_operation();
    Hosted_worker_lifecycle_operation(const Hosted_worker_lifecycle_operation&) = delete;
    Hosted_worker_lifecycle_operation& operator=(const Hosted_worker_lifecycle_operation&) = delete;

    // False when the task could not start; the result then goes to the cleanup (silently for a second call).
    bool launch(Task task);
    void request_cancel();
    void close_delivery();
    // Cancels and closes the delivery; an operation never launched is settled through its cleanup.
    void settle_unlaunched();
    bool settled() const;
    bool wait_for_settled(std::chrono::milliseconds timeout) const;
    void wait_until_settled() const;

    const std::shared_ptr<Impl>& impl() const { return m_impl; }

private:
    std::shared_ptr<Impl> m_impl;
};

}
