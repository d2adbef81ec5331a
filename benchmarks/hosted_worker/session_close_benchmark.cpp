// A hosted worker session's start and close of a worker against the remote runtime's spawn and reap of the
// bare worker host, and the longest stall of the session's owner thread while a close runs (a plain close, and
// one whose unload the worker refuses, so that the host is reaped). Run as
// `session_close_benchmark WORKER_LIBRARY [benchmark options]`, the library being a test plug-in's (tp_minimal).

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "remote/qvx_remote_runtime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

using Runtime = qvx::QVX_RemoteRuntime;

QString worker_library;

void run_events_until(const bool& done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The longest time the owner thread did not get back to its event loop while it waited for `done`.
qint64 longest_stall_ns(const bool& done)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(1);
    run_events_until(done);
    return std::max(longest, clock.nsecsElapsed() - last);
}

// Starts and closes the worker once per iteration; the payload chooses the worker's answers.
void start_and_close(benchmark::State& state, const char* payload)
{
    qvx::QVX_Hosted_worker_session session;
    session.set_host_executable_path(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));
    session.set_worker_dll_path(worker_library);
    session.set_worker_start_payload(QString::fromUtf8(payload));
    bool started = false;
    bool closed = false;
    QObject::connect(&session, &qvx::QVX_Hosted_worker_session::start_finished, [&] { started = true; });
    QObject::connect(&session, &qvx::QVX_Hosted_worker_session::close_finished, [&] { closed = true; });
    qint64 stall = 0;
    qint64 admission = 0;
    qint64 closing = 0;
    for (auto _ : state) {
        started = false;
        closed = false;
        if (!session.start_async()) {
            state.SkipWithError(session.last_error().toStdString().c_str());
            return;
        }
        run_events_until(started);
        QElapsedTimer call;
        call.start();
        if (!session.close_async()) {
            state.SkipWithError(session.last_error().toStdString().c_str());
            return;
        }
        admission = std::max(admission, call.nsecsElapsed());
        stall = std::max(stall, longest_stall_ns(closed));
        closing += call.nsecsElapsed();
    }
    state.counters["close_ms"] = double(closing) / 1e6 / double(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["close_async_call_ms"] = double(admission) / 1e6;
    state.counters["longest_owner_stall_ms"] = double(stall) / 1e6;
}

void session_start_and_close(benchmark::State& state)
{
    start_and_close(state, "{}");
}

// The worker never stops: the unload fails after its retries and the close reaps the host on its own thread.
void session_close_with_refused_unload(benchmark::State& state)
{
    start_and_close(state, R"({"results":{"qvx_on_stop":[1]}})");
}

void bare_host_spawn_and_reap(benchmark::State& state)
{
    const std::string host = HOSTED_WORKER_HOST_PROGRAM;
    for (auto _ : state) {
        const auto context = Runtime::make_hosted_worker_host_spawn_context();
        const corvix::Managed_child_custody custody =
            Runtime::spawn_hosted_worker_host(context, host, {host}, 15000, {});
        if (!custody.record() || !Runtime::cleanup_hosted_worker_host(custody, 3000)) {
            state.SkipWithError("the host did not start or was not reaped");
            return;
        }
    }
}

}

BENCHMARK(session_start_and_close)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(session_close_with_refused_unload)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(bare_host_spawn_and_reap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: session_close_benchmark WORKER_LIBRARY [benchmark options]\n");
        return 2;
    }
    worker_library = QString::fromLocal8Bit(argv[1]);
    static char program_name[] = "session_close_benchmark";
    static char* program_argv[] = {program_name, nullptr};
    if (!Runtime::initialize(1, program_argv, "session_close_benchmark_" + std::to_string(getpid())))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Runtime::shutdown();
    return 0;
}
