// A blocking call onto an owner thread through the call gate against the same call without the gate.

#include "tests/hosted_worker/support/gated_blocking_call.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One owner thread for the whole run; the gate stays open.
struct Owner {
    Owner()
    {
        // The object must move before the thread starts serving calls, and the move has to be made
        // from the thread the object currently belongs to, which is the one constructing it.
        object->moveToThread(&thread);
        thread.start();
    }
    ~Owner()
    {
        // The gate closes while the owner thread still runs; the thread is then joined, because
        // destroying a running QThread is fatal.
        gate.close();
        thread.quit();
        thread.wait();
    }

    QThread thread;
    std::unique_ptr<QObject> object = std::make_unique<QObject>();
    // Declared after object, which it refers to, so it is built later and destroyed earlier.
    qvx::Owner_thread_call_gate gate{*object, [] {}};
};

Owner& owner()
{
    static Owner instance;
    return instance;
}

void bare_blocking_call(benchmark::State& state)
{
    QObject* receiver = owner().object.get();
    int sum = 0;
    for (auto _ : state)
        sum += qvx::qt::blocking_call(receiver, [] { return 1; });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void gated_blocking_call(benchmark::State& state)
{
    qvx::Owner_thread_call_gate& gate = owner().gate;
    int sum = 0;
    // The lambda changes the caller's sum from another thread, which relies on the call not
    // returning before it has run.
    for (auto _ : state)
        hosted_worker_test::gated_blocking_call(gate, [&sum] { ++sum; });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

// With four threads the callers compete for the one owner thread.
BENCHMARK(bare_blocking_call)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(gated_blocking_call)->Threads(1)->Threads(4)->UseRealTime();

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
