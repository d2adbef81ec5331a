#pragma once

#include <functional>
#include <memory>

namespace qvx::platform {

// One worker thread running closures one at a time in submission order;
// the stand-in for a serial dispatch queue.
class Serial_queue {
public:
    // Throws std::system_error when the thread cannot be started.
    Serial_queue();
    // Runs the closures already queued, then joins the thread.
    ~Serial_queue();
    Serial_queue(const Serial_queue&) = delete;
    Serial_queue& operator=(const Serial_queue&) = delete;

    void async(std::function<void()> task);
    // Runs the task in the queue's order and waits for it; on an idle queue it runs on the calling
    // thread, which counts as the queue's own meanwhile. Must not be called from a queue task.
    void sync(const std::function<void()>& task);
    bool on_queue_thread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
