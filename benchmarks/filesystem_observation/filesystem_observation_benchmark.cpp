/*
 * Measures how soon a file write is delivered, what a watched tree and bare native registrations
 * cost in memory, and how long a tree takes to be covered compared with inotifywait. Each
 * benchmark builds its files under its own temporary directory and reports through counters, since
 * its single iteration holds work that the framework's own time does not separate. The tree
 * benchmarks give a Native_watcher its registry first, then its root, and poll until the root is
 * covered or a deadline passes. Memory figures are differences in resident size, so the first
 * reading has to come before the measured objects exist.
 */
#include "filesystem_observation/direct_native_backend.h"
#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/service.h"
#include "filesystem_observation/wait_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

// The values are matched by position, so their order must follow that of limits_t.
limits_t application_limits()
{
    return {65536, 256, 65536, 32, 1048576, 4096, 67108864, 1, 8388608, false};
}

// Reads the resident size from a line such as "VmRSS:   5120 kB": the label takes six characters,
// and stol skips the blanks and stops before the unit, giving 5120. Without such a line the result
// is 0.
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
    // Each delivery restarts the 300 ms wait, so the loop lasts as long as they keep coming. The
    // capture is acknowledged before the delivery is completed.
    while (auto delivery = channel.wait(300ms)) {
        subscription.acknowledge(delivery->batch.capture);
        delivery->completion.complete();
    }
}

// Compares whole path strings, so the caller must pass the same normalized spelling that it
// subscribed with.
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
    // Notices from the subscription itself are drained here, so that they are not taken for the
    // answer to the first write. The document does not exist yet; the first write creates it.
    std::this_thread::sleep_for(200ms);
    settle(*channel, subscription);
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < 1000; ++i) {
            // The time includes opening, truncating, writing and closing the file. The inner block
            // ends before the wait because closing flushes QFile's buffer; without that the
            // content could still be held in this process.
            const auto written = std::chrono::steady_clock::now();
            {
                QFile file(document);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(QByteArray::number(i));
            }
            // A delivery that does not name the document is completed too, and the wait goes on,
            // so one latency may span several deliveries. The 5 s limit applies to each wait.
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
    // With 1000 sorted latencies, the median is the one at index 500 and the p99 the one at index
    // 990.
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}

// Memory of a registry watching a tree of the given number of directories (200 per branch):
// resident growth and the accounted plan bytes.
void registry_memory(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
    // For 5000 directories this makes 25 branches of 200; the root and the branches themselves
    // come on top of that number.
    for (int outer = 0; outer < state.range(0) / 200; ++outer) {
        for (int inner = 0; inner < 200; ++inner)
            QDir().mkpath(root + QStringLiteral("/o%1/i%2").arg(outer).arg(inner));
    }
    for (auto _ : state) {
        // Read before the registry and the watcher are created, so that their own memory counts as
        // growth.
        const long before = resident_kib();
        auto registry = std::make_shared<detail::Direct_registry>(detail::direct_limits_t{0, 0, 1, 0, false});
        Native_watcher watcher([](const Native_batch&) {}, Watch_mode::recursive, "benchmark", nullptr, {},
                               {});
        // Set before the directories, so that the registry is in place when the watching starts.
        watcher.set_direct_registry(registry);
        const auto started = std::chrono::steady_clock::now();
        watcher.set_directories({root});
        // After 900 s the loop gives up and the counters show what had been reached by then, so
        // the entries and armed counts should be read along with the time.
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

// What one native registration costs: resident growth per armed directory in this process, and
// the kernel's charge per inotify watch as it sizes max_user_watches (1 % of memory).
void native_registration_memory(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
    const int directories = static_cast<int>(state.range(0));
    QStringList paths;
    for (int i = 0; i < directories; ++i) {
        // Index 199 becomes o0/i199 and index 200 becomes o1/i0.
        paths.append(root + QStringLiteral("/o%1/i%2").arg(i / 200).arg(i % 200));
        QDir().mkpath(paths.constLast());
    }
    for (auto _ : state) {
        // The path list is already built, so its memory is not charged to the registrations.
        const long before = resident_kib();
        detail::Direct_native_backend backend;
        QString error;
        // The tree's root first, as the registry arms it, so that every directory shares its stream.
        if (!backend.arm(static_cast<unsigned long long>(directories + 1), root, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        for (int i = 0; i < directories; ++i) {
            // The leaves take the identifiers 1 to 20000 for an argument of 20000, and the root
            // took 20001, so none is used twice. The branch directories between them are not
            // armed.
            if (!backend.arm(static_cast<unsigned long long>(i + 1), paths.at(i), error)) {
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
        }
        // QString counts UTF-16 code units, not bytes. The average length is reported because the
        // cost of a registration may depend on its path.
        qsizetype units = 0;
        for (const auto& path : paths)
            units += path.size();
        state.counters["path_units"] = static_cast<double>(units) / directories;
        state.counters["process_bytes"] = static_cast<double>(resident_kib() - before) * 1024.0 / directories;
    }
    // MemTotal is given in KiB, after a label of nine characters.
    long memory_kib = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        if (line.rfind("MemTotal:", 0) == 0)
            memory_kib = std::stol(line.substr(9));
    }
    long max_watches = 0;
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> max_watches;
    // One percent of memory is divided by the number of watches: 16 GiB and a limit of 100000
    // would give about 1718 bytes each. The counter is left out when the limit cannot be read.
    if (max_watches > 0)
        state.counters["kernel_bytes"] = static_cast<double>(memory_kib) * 1024.0 / 100.0 / max_watches;
}

// Seconds until inotifywait -r -m reports "Watches established." on the tree; negative when it
// cannot be run.
double inotifywait_settle_seconds(const QString& root)
{
    QProcess process;
    // inotifywait reports on its standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("inotifywait"), {QStringLiteral("-r"), QStringLiteral("-m"), root});
    if (!process.waitForStarted())
        return -1;
    // Output is collected because the message may arrive split over several reads.
    QByteArray said;
    while (!said.contains("Watches established.")) {
        // The limit of 900 s holds for each wait for output, not for the whole run. The wait also
        // fails when the process ends early; QProcess then cleans up the child in its destructor.
        if (!process.waitForReadyRead(900000))
            return -1;
        said += process.readAll();
    }
    // Taken before the kill, so that stopping the process is not counted. With -m, inotifywait
    // would otherwise go on running.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    process.kill();
    process.waitForFinished();
    return seconds;
}

// Settle time of a tree of the given number of directories (200 per branch), budgets off, against
// inotifywait watching the same tree in the same run.
void settle_tree(benchmark::State& state)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path()) + "/tree";
    // Rounds the number of branches up, and the inner condition stops at the exact total: 1100
    // directories would make six branches, the last with 100.
    for (int outer = 0; outer < state.range(0) / 200 + (state.range(0) % 200 != 0); ++outer) {
        for (int inner = 0; inner < 200 && outer * 200 + inner < state.range(0); ++inner)
            QDir().mkpath(root + QStringLiteral("/o%1/i%2").arg(outer).arg(inner));
    }
    for (auto _ : state) {
        auto registry = std::make_shared<detail::Direct_registry>(detail::direct_limits_t{0, 0, 1, 0, false});
        Native_watcher watcher([](const Native_batch&) {}, Watch_mode::recursive, "benchmark", nullptr, {},
                               {});
        watcher.set_direct_registry(registry);
        const auto started = std::chrono::steady_clock::now();
        watcher.set_directories({root});
        // Polls every 2 ms, so the measured time can exceed the real one by about that much.
        while (!watcher.covers_directory(root) && std::chrono::steady_clock::now() - started < 1800s)
            std::this_thread::sleep_for(2ms);
        const double settle =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.counters["armed"] = watcher.resource_counts().armed_directories;
        state.counters["settle_s"] = settle;
        // Runs after the watcher's time has been taken, on the same tree; the watcher stays alive
        // meanwhile.
        const double reference = inotifywait_settle_seconds(root);
        state.counters["inotifywait_s"] = reference;
        // A negative time means that inotifywait gave no result, and then there is no ratio.
        if (reference > 0)
            state.counters["ratio"] = settle / reference;
    }
}

// One iteration is enough because the function itself repeats the write 1000 times. Real time is
// used since most of it is spent waiting, which CPU time would not show.
BENCHMARK(write_to_delivery)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(native_registration_memory)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(settle_tree)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(registry_memory)->Arg(5000)->Arg(50000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}

BENCHMARK_MAIN();
