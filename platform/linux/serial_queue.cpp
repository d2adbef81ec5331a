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
    std::thread worker;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty())
                return;
            auto task = std::move(tasks.front());
            tasks.pop_front();
            lock.unlock();
            task();
            // The closure's captures are released before the lock is taken again.
            task = nullptr;
            lock.lock();
        }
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
    return std::this_thread::get_id() == m_impl->worker.get_id();
}

}
