// Frame notices at a steady rate from a thread of the bridge, for some seconds, while the owner thread spends
// a fixed time on each notice it handles: through the remote surface adapter's delivery (coalesced per store
// generation) against one queued invokeMethod call per notice, in the same run. Reports for each the notices
// the owner handled, the longest owner queue seen, and the CPU time of the owner thread and of the process.
// Usage: adapter_frame_benchmark [seconds [notices_per_second [owner_work_us]]]; prints one JSON line.

#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_corvix_ui_bridge.h"

#include <QCoreApplication>
#include <QThread>
#include <QtCore/private/qthread_p.h>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    double seconds = 10;
    std::uint64_t rate = 10000;
    std::uint64_t owner_work_us = 50;
};

struct Result {
    std::uint64_t sent = 0;
    std::uint64_t handled = 0;
    std::uint64_t max_queue = 0;
    double owner_cpu_s = 0;
    double process_cpu_s = 0;
};

double thread_cpu_s()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double process_cpu_s()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void owner_work(std::uint64_t microseconds)
{
    const auto until = Clock::now() + std::chrono::microseconds(microseconds);
    while (Clock::now() < until) {
    }
}

// Events posted to the thread and not yet taken by its current pass (entries a pass already sent count until
// it ends).
std::uint64_t owner_queue_length(QThread* thread)
{
    QThreadData* data = QThreadData::get2(thread);
    QMutexLocker lock(&data->postEventList.mutex);
    return std::uint64_t(data->postEventList.size() - data->postEventList.startOffset);
}

// `send(i)` at the rate from a thread of its own while this thread runs its event loop until every queued call
// ran; the owner's queue is sampled once a millisecond.
Result run(const Options& options, const std::function<void(std::uint64_t)>& send,
           const std::function<std::uint64_t()>& handled)
{
    QThread* owner = QThread::currentThread();
    const auto queued = [owner] { return owner_queue_length(owner); };
    Result result;
    const std::uint64_t total = std::uint64_t(options.seconds * double(options.rate));
    QEventLoop loop;
    std::atomic<std::uint64_t> max_queue{0};
    const double owner_before = thread_cpu_s();
    const double process_before = process_cpu_s();
    std::thread producer([&] {
        const auto start = Clock::now();
        for (std::uint64_t i = 0; i < total; ++i) {
            // In batches of one millisecond.
            if (i % std::max<std::uint64_t>(1, options.rate / 1000) == 0) {
                max_queue = std::max(max_queue.load(), queued());
                std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1000000000ull / options.rate));
            }
            send(i);
        }
        // Behind every call the producer queued.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    producer.join();
    QCoreApplication::sendPostedEvents();
    result.sent = total;
    result.handled = handled();
    result.max_queue = max_queue.load();
    result.owner_cpu_s = thread_cpu_s() - owner_before;
    result.process_cpu_s = process_cpu_s() - process_before;
    return result;
}

void print(const char* name, const Result& r, bool last)
{
    std::printf("\"%s\":{\"sent\":%llu,\"handled\":%llu,\"max_queue\":%llu,\"owner_cpu_s\":%.3f,"
                "\"process_cpu_s\":%.3f}%s",
                name, (unsigned long long)r.sent, (unsigned long long)r.handled, (unsigned long long)r.max_queue,
                r.owner_cpu_s, r.process_cpu_s, last ? "" : ",");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    if (argc > 1)
        options.seconds = std::atof(argv[1]);
    if (argc > 2)
        options.rate = std::strtoull(argv[2], nullptr, 10);
    if (argc > 3)
        options.owner_work_us = std::strtoull(argv[3], nullptr, 10);
    if (options.seconds <= 0 || options.rate == 0)
        return 1;

    // The adapter: armed, with a surface of store generation 1; the bridge's calls go straight to its
    // registration, as the transport's reader would make them.
    constexpr std::uint64_t session = 1;
    qvx::QVX_Corvix_remote_surface_adapter adapter(session);
    adapter.arm_start_generation(1);
    std::thread([] { qvx::qvx_corvix_dispatch_surface_created(session, 1, "/tmp/benchmark.qrui", 1, 1); })
        .detach();
    while (!adapter.has_surface())
        QCoreApplication::processEvents();
    std::atomic<std::uint64_t> adapter_handled{0};
    QObject::connect(&adapter, &qvx::QVX_Remote_surface_session::frame_ready, &adapter, [&] {
        owner_work(options.owner_work_us);
        ++adapter_handled;
    });
    const Result coalesced = run(
        options, [](std::uint64_t) { qvx::qvx_corvix_dispatch_frame_ready(session, 1, 1); },
        [&] { return adapter_handled.load(); });

    QObject receiver;
    std::atomic<std::uint64_t> invoked{0};
    const Result queued_calls = run(
        options,
        [&](std::uint64_t) {
            QMetaObject::invokeMethod(
                &receiver,
                [&] {
                    owner_work(options.owner_work_us);
                    ++invoked;
                },
                Qt::QueuedConnection);
        },
        [&] { return invoked.load(); });

    std::printf("{\"seconds\":%.1f,\"rate\":%llu,\"owner_work_us\":%llu,", options.seconds,
                (unsigned long long)options.rate, (unsigned long long)options.owner_work_us);
    print("adapter", coalesced, false);
    print("invoke_method", queued_calls, true);
    std::printf(",\"owner_cpu_ratio\":%.3f}\n",
                queued_calls.owner_cpu_s > 0 ? coalesced.owner_cpu_s / queued_calls.owner_cpu_s : 0.0);
    return 0;
}
