#include <qvx/platform/serial_queue.h>

#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qvx::platform {

struct Serial_queue::Impl {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool running = false;
    // A caller of sync running its task in the queue's place while the queue was idle.
    std::thread::id borrower;
    std::thread worker;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock,
                       [this] { return borrower == std::thread::id() && (stopping || !tasks.empty()); });
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            running = true;
            lock.unlock();
            task();
            // The closure's captures are released before the lock is taken again.
            task = nullptr;
            lock.lock();
            running = false;
        }
    }

    // As dispatch_sync does on an idle queue: the task runs on the calling thread, and the queue
    // runs nothing else meanwhile. Saves two thread switches for every barrier on a quiet queue.
    bool run_in_place(const std::function<void()>& task)
    {
        {
            std::lock_guard lock(mutex);
            if (running || !tasks.empty() || borrower != std::thread::id())
                return false;
            borrower = std::this_thread::get_id();
        }
        struct Release {
            Impl& impl;
            ~Release()
            {
                {
                    std::lock_guard lock(impl.mutex);
                    impl.borrower = std::thread::id();
                }
                impl.ready.notify_all();
            }
        } release{*this};
        task();
        return true;
    }
};

Serial_queue::Serial_queue() : m_impl(std::make_unique<Impl>())
{
    m_impl->worker = std::thread([impl = m_impl.get()] { impl->run(); });
}

Serial_queue::~Serial_queue()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->ready.notify_all();
    m_impl->worker.join();
}

void Serial_queue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->tasks.push_back(std::move(task));
    }
    m_impl->ready.notify_one();
}

void Serial_queue::sync(const std::function<void()>& task)
{
    assert(!on_queue_thread());
    if (m_impl->run_in_place(task))
        return;
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(done_mutex);
        done = true;
        done_signal.notify_one();
    });
    std::unique_lock lock(done_mutex);
    done_signal.wait(lock, [&] { return done; });
}

bool Serial_queue::on_queue_thread() const
{
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(m_impl->mutex);
    return self == m_impl->worker.get_id() || self == m_impl->borrower;
}

}
