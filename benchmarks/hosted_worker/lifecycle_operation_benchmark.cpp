// An empty hosted worker lifecycle operation (admitted, launched, its thread joined on the pool and its result
// delivered to the receiver's thread) against a plain QThread started, joined and its result queued to the
// same receiver.

#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

using Runtime = qvx::QVX_RemoteRuntime;

void run_events_until(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void lifecycle_operation(benchmark::State& state)
{
    QObject receiver;
    for (auto _ : state) {
        bool delivered = false;
        const auto operation = Runtime::admit_hosted_worker_lifecycle_operation(
            {&receiver, std::make_shared<int>(0), [&delivered] { delivered = true; }, [] { return true; }});
        if (!operation || !operation->launch([](const auto&) {})) {
            state.SkipWithError("the operation was refused");
            return;
        }
        run_events_until(delivered);
    }
}

void plain_thread(benchmark::State& state)
{
    QObject receiver;
    for (auto _ : state) {
        bool delivered = false;
        QThread* thread = QThread::create([] {});
        thread->start();
        thread->wait();
        delete thread;
        QMetaObject::invokeMethod(&receiver, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        run_events_until(delivered);
    }
}

BENCHMARK(lifecycle_operation)->UseRealTime();
BENCHMARK(plain_thread)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!Runtime::initialize_transport_only(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Runtime::shutdown();
    return 0;
}
