/*
 * Measures what the router adds when it publishes an event. One case reaches 1024 subscribers of
 * one class, one publishes on separate classes from one or eight threads, and a plain loop over
 * 1024 callbacks gives the baseline. The routers are statics built on first use, and the
 * benchmarks call for them once before the timed loop to keep that work out of the figures.
 */
#include "control/control_router.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

using namespace qvx;

namespace {

std::atomic<long long> s_received{0};

QVX_control_result count(const QVX_control_provider_delivered_event&)
{
    // Eight threads may publish at once, so the counter is atomic. Relaxed order is enough because
    // no other data depends on it.
    s_received.fetch_add(1, std::memory_order_relaxed);
    return QVX_control_result::success(QVariant());
}

QVX_control_provider_event event_for(const QString& class_id)
{
    QVX_control_provider_event event;
    event.namespace_ = "bench";
    event.provider_class = class_id;
    event.event_type = "changed";
    event.payload = {{"line", 12}};
    return event;
}

QVX_control_provider_event_subscription subscription_for(const QString& class_id)
{
    QVX_control_provider_event_subscription subscription;
    subscription.namespace_ = "bench";
    subscription.provider_class = class_id;
    return subscription;
}

// A router holds at most 1024 subscriptions: one router has them all on one class, another has eight classes
// with one subscriber each.
struct Event_router {
    QVX_control_router router;
    // Declared after the router it is made from, so it is built second and destroyed first.
    QVX_control_provider_group group = router.make_provider_group("bench");

    Event_router(int classes, int subscribers_per_class)
    {
        for (int c = 0; c < classes; ++c) {
            const QString class_id = QStringLiteral("bench.c%1").arg(c);
            group.provider_class(class_id);
            // 1 class with 1024 subscribers uses up the router's limit exactly; 8 classes with 1
            // each need only 8.
            for (int s = 0; s < subscribers_per_class; ++s)
                router.subscribe_provider_events(subscription_for(class_id), count);
        }
    }
};

Event_router& wide()
{
    static Event_router instance(1, 1024);
    return instance;
}

Event_router& distinct()
{
    static Event_router instance(8, 1);
    return instance;
}

void publish_to_1024_subscriptions(benchmark::State& state)
{
    const QVX_control_provider_event event = event_for("bench.c0");
    wide();
    for (auto _ : state)
        benchmark::DoNotOptimize(wide().router.publish_provider_event(event));
    // Counting 1024 items per publish gives a rate per callback, which compares directly with
    // call_1024_callbacks.
    state.SetItemsProcessed(state.iterations() * 1024);
}

void call_1024_callbacks(benchmark::State& state)
{
    // Held in the router's callback type, so the baseline pays for the same indirect call.
    std::vector<QVX_control_provider_event_callback> callbacks(1024, count);
    QVX_control_provider_delivered_event delivered;
    delivered.payload = {{"line", 12}};
    for (auto _ : state) {
        for (const QVX_control_provider_event_callback& callback : callbacks)
            benchmark::DoNotOptimize(callback(delivered));
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

void publish_on_distinct_classes(benchmark::State& state)
{
    // Threads 0 to 7 publish on bench.c0 to bench.c7, so no two share a class. More than eight
    // threads would name classes that distinct() does not have.
    const QVX_control_provider_event event = event_for(QStringLiteral("bench.c%1").arg(state.thread_index()));
    distinct();
    for (auto _ : state)
        benchmark::DoNotOptimize(distinct().router.publish_provider_event(event));
    state.SetItemsProcessed(state.iterations());
}

}

BENCHMARK(publish_to_1024_subscriptions);
BENCHMARK(call_1024_callbacks);
// With several threads the rate must come from elapsed time, not from CPU time.
BENCHMARK(publish_on_distinct_classes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_MAIN();
