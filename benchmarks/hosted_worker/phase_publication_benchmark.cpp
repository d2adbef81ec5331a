// One phase publication delivered to a session through its posted owner-delivery event (three signals)
// against a queued invokeMethod that emits the same three signals.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using qvx::QVX_Hosted_worker_session;

// A session whose three signals each reach one receiver.
struct Receiving_session {
    // Sender and receiver are the same object on one thread, so the lambdas run directly during
    // the emit. They capture this, so the struct must stay where it was built.
    Receiving_session()
    {
        QObject::connect(&session, &QVX_Hosted_worker_session::starting_changed, &session, [this] { ++received; });
        QObject::connect(&session, &QVX_Hosted_worker_session::running_changed, &session, [this] { ++received; });
        QObject::connect(&session, &QVX_Hosted_worker_session::started, &session, [this] { ++received; });
    }

    QVX_Hosted_worker_session session;
    // Rises by one per signal: 1000 iterations of the queued route, with three emits each, give
    // 3000.
    long long received = 0;
};

// Prepared as its producer would: its events reserved, then queued and announced by one of them.
void publication_through_the_delivery_event(benchmark::State& state)
{
    Receiving_session receiving;
    qvx::Hosted_worker_provider_request_registry& registry = *receiving.session.delivery_registry();
    for (auto _ : state) {
        // A new publication for each iteration, so its allocation and the reservation of its
        // events are part of the measured time.
        auto publication = std::make_shared<qvx::Hosted_worker_phase_publication>();
        publication->events = qvx::reserve_phase_delivery_events();
        publication->step = qvx::phase_step::starting;
        publication->running_changed = true;
        publication->resume_step = qvx::phase_step::started;
        publication->after_start_terminal_step = qvx::phase_step::done;
        {
            // Both _locked calls need the registry's mutex. The publication is retained before the
            // event announcing it is posted, and the block ends before sendPostedEvents, so the
            // delivery on this same thread does not run with the lock held.
            const std::lock_guard lock(registry.mutex);
            qvx::retain_phase_publication_locked(registry, publication);
            qvx::post_phase_delivery_event_locked(registry, *publication);
        }
        // Delivers the event here without an event loop, so it does not pile up over the
        // iterations.
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(receiving.received);
    state.SetItemsProcessed(state.iterations());
}

void queued_invoke_method(benchmark::State& state)
{
    Receiving_session receiving;
    QVX_Hosted_worker_session* session = &receiving.session;
    for (auto _ : state) {
        // The connection type is given explicitly because the session lives on the calling thread,
        // where the default would run the lambda at once and post no event.
        QMetaObject::invokeMethod(
            session,
            [session] {
                Q_EMIT session->starting_changed(false);
                Q_EMIT session->running_changed(true);
                Q_EMIT session->started();
            },
            Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(receiving.received);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(publication_through_the_delivery_event);
BENCHMARK(queued_invoke_method);

}

int main(int argc, char** argv)
{
    // Must exist before the benchmarks, which deliver their posted events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
