#include "hosted_worker/hosted_worker_detached_threads.h"

#include "logging/log_stream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvx::hosted_worker_threads {
namespace {

struct Counted_threads {
    std::mutex mutex;
    std::condition_variable changed;
    // Counted threads outside the shutdown.
    std::size_t running = 0;
};

// Never destroyed: a counted thread may still leave after static destruction began.
Counted_threads& counted()
{
    static auto* threads = new Counted_threads;
    return *threads;
}

// Whether the calling thread is counted in `running` now.
thread_local bool counted_here = false;

std::atomic<bool> gave_up_logged{false};

void count_in()
{
    Counted_threads& threads = counted();
    const std::lock_guard<std::mutex> lock(threads.mutex);
    ++threads.running;
}

void count_out()
{
    Counted_threads& threads = counted();
    const std::lock_guard<std::mutex> lock(threads.mutex);
    --threads.running;
    threads.changed.notify_all();
}

}

void start_detached_thread(std::function<void()> body)
{
    count_in();
    try {
        std::thread([body = std::move(body)]() mutable {
            counted_here = true;
            body();
            body = nullptr;
            counted_here = false;
            count_out();
        }).detach();
    } catch (...) {
        count_out();
        throw;
    }
}

void run_within_shutdown(const std::function<void()>& call)
{
    if (!counted_here) {
        call();
        return;
    }
    counted_here = false;
    count_out();
    try {
        call();
    } catch (...) {
        count_in();
        counted_here = true;
        throw;
    }
    count_in();
    counted_here = true;
}

bool wait_for_detached_threads(std::chrono::milliseconds limit)
{
    Counted_threads& threads = counted();
    const std::size_t own = counted_here ? 1 : 0;
    std::size_t left = 0;
    {
        std::unique_lock<std::mutex> lock(threads.mutex);
        if (threads.changed.wait_for(lock, limit, [&] { return threads.running <= own; }))
            return true;
        left = threads.running - own;
    }
    if (!gave_up_logged.exchange(true))
        qz_warning() << "Hosted worker detached threads still running after the shutdown drain: " << left;
    return false;
}

std::size_t detached_thread_count()
{
    Counted_threads& threads = counted();
    const std::lock_guard<std::mutex> lock(threads.mutex);
    return threads.running;
}

}
