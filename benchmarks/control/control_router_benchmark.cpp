/*
 * Measures an action call through the router beside a direct call of the same handler, and the
 * making of a full router's catalogue beside Qt writing that catalogue as JSON. The handler does
 * almost nothing, so the difference between the two calls is mostly the router's own work. Both
 * routers are statics, built on first use and shared.
 */
#include "control/control_router.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace qvx;

namespace {

QVX_control_result echo(const QVX_control_call& call)
{
    // Without an argument "n" the value is an invalid QVariant, and the call still succeeds.
    return QVX_control_result::success(call.arguments.value("n"));
}

struct Routed_router {
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("bench");

    Routed_router() { group.provider_class("bench.calls").class_action("echo", "Echo", echo); }
};

Routed_router& routed()
{
    static Routed_router instance;
    return instance;
}

// 256 classes, each with 256 actions and 256 state providers.
struct Full_router {
    QVX_control_router router;
    // The groups are kept as long as the router and, being declared after it, are destroyed first.
    std::vector<QVX_control_provider_group> groups;

    Full_router()
    {
        for (int g = 0; g < 256; ++g) {
            groups.push_back(router.make_provider_group(QStringLiteral("g%1").arg(g)));
            QVX_control_provider_class_builder builder =
                groups.back().provider_class(QStringLiteral("g%1.c").arg(g));
            builder.label("Class").tag("bench");
            // 256 classes with 256 actions and 256 states each make 131,072 registrations in all.
            for (int c = 0; c < 256; ++c) {
                builder.class_action(QStringLiteral("action_%1").arg(c), "An action", echo);
                builder.class_state(QStringLiteral("state_%1").arg(c), "A state", echo);
            }
        }
    }
};

Full_router& full()
{
    static Full_router instance;
    return instance;
}

void call_action_through_router(benchmark::State& state)
{
    const QVX_control_target target = qvx_control_class_target("bench.calls", 0);
    const QVariantMap arguments{{"n", 1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(routed().router.call_action(target, "echo", arguments, {}, {}, 0));
    state.SetItemsProcessed(state.iterations());
}

void direct_handler_call(benchmark::State& state)
{
    // Called through the handler type instead of as a plain function, so that the baseline
    // includes the indirect call.
    const QVX_control_handler handler = echo;
    QVX_control_call call;
    call.arguments = {{"n", 1}};
    for (auto _ : state)
        benchmark::DoNotOptimize(handler(call));
    state.SetItemsProcessed(state.iterations());
}

void discover_full_router(benchmark::State& state)
{
    // Builds the router before the timed loop, as its many registrations would otherwise count as
    // discovery.
    full();
    for (auto _ : state)
        benchmark::DoNotOptimize(full().router.discover());
}

void qt_write_catalogue(benchmark::State& state)
{
    // Discovery happens once, outside the loop; only the conversion to JSON and the writing are
    // timed.
    const QVariantMap catalogue = full().router.discover();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QJsonDocument(QJsonObject::fromVariantMap(catalogue)).toJson(QJsonDocument::Compact));
}

}

// All eight threads call the same action on one router, so comparing the two rates shows how far
// they hold each other up.
BENCHMARK(call_action_through_router)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(direct_handler_call);
BENCHMARK(discover_full_router)->Unit(benchmark::kMillisecond);
BENCHMARK(qt_write_catalogue)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
