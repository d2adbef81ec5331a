#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/service.h"
#include "filesystem_observation/wait_channel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace qvx::filesystem_observation;
using namespace std::chrono_literals;

namespace {

limits_t application_limits()
{
    return {65536, 256, 65536, 32, 1048576, 4096, 67108864, 1, 8388608, false};
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Settles coverage notices, acknowledging them, until nothing arrives for a while.
void settle(Wait_channel& channel, Subscription& subscription)
{
    while (auto delivery = channel.wait(300ms)) {
        subscription.acknowledge(delivery->batch.capture);
        delivery->completion.complete();
    }
}

bool names(const Batch& batch, const QString& path)
{
    return std::any_of(batch.events.begin(), batch.events.end(),
                       [&](const Event& event) { return event.path == path; });
}

// Time from writing a watched document to the delivery that names it.
void write_to_delivery(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString document = qvx::path_name::normalized(temp.path()) + "/document.txt";
    Service service(application_limits());
    const auto channel = std::make_shared<Wait_channel>();
    Subscription_options options;
    options.files = {document};
    options.interval = 1ms;
    Subscription subscription = service.subscribe(std::move(options), channel);
    std::this_thread::sleep_for(200ms);
    settle(*channel, subscription);
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < 1000; ++i) {
            const auto written = std::chrono::steady_clock::now();
            {
                QFile file(document);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(QByteArray::number(i));
            }
            for (;;) {
                auto delivery = channel->wait(5s);
                if (!delivery) {
                    state.SkipWithError("a write was not delivered");
                    return;
                }
                const bool seen = names(delivery->batch, document);
                if (delivery->batch.rescan_required)
                    subscription.acknowledge(delivery->batch.capture);
                delivery->completion.complete();
                if (seen)
                    break;
            }
            latencies.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
                    .count());
            // Lets the native stream go quiet, as between two saves.
            std::this_thread::sleep_for(30ms);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}

// Memory of a registry watching a tree of the given number of directories (200 per branch):
// resident growth and the accounted plan bytes.
void registry_memory(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
    for (int outer = 0; outer < state.range(0) / 200; ++outer) {
        for (int inner = 0; inner < 200; ++inner)
            QDir().mkpath(root + QStringLiteral("/o%1/i%2").arg(outer).arg(inner));
    }
    for (auto _ : state) {
        const long before = resident_kib();
        auto registry = std::make_shared<detail::Direct_registry>(detail::direct_limits_t{0, 0, 1, 0, false});
        Native_watcher watcher([](const Native_batch&) {}, Watch_mode::recursive, "benchmark", nullptr, {},
                               {});
        watcher.set_direct_registry(registry);
        const auto started = std::chrono::steady_clock::now();
        watcher.set_directories({root});
        while (!watcher.covers_directory(root) && std::chrono::steady_clock::now() - started < 900s)
            std::this_thread::sleep_for(20ms);
        const Resource_counts counts = watcher.resource_counts();
        state.counters["entries"] = counts.directories;
        state.counters["armed"] = counts.armed_directories;
        state.counters["rss_growth_MiB"] = static_cast<double>(resident_kib() - before) / 1024.0;
        state.counters["plan_MiB"] = static_cast<double>(counts.plan_bytes) / 1048576.0;
        state.counters["settle_s"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
}

BENCHMARK(write_to_delivery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(registry_memory)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}

BENCHMARK_MAIN();
