// lifecycle-race --operations N --seed S: N lifecycle operations, at most a window of them in flight, whose
// receivers are kept, destroyed or moved to another thread at random moments, and one runtime shutdown at a
// random point while the last of them are in flight. Each result must reach its receiver or its cleanup once.

#include "probe_commands.h"
#include "probe_output.h"

#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace qvx::hosted_worker_probe {
namespace {

using Runtime = QVX_RemoteRuntime;
using Operation = Runtime::Hosted_worker_lifecycle_operation;

constexpr int window = 64;
constexpr qint64 time_limit_ms = 120000;

enum class Fate { kept, destroyed, moved };

struct Outcomes {
    explicit Outcomes(int operations) : delivered(operations), cleaned(operations) {}
    std::vector<std::atomic<int>> delivered;
    std::vector<std::atomic<int>> cleaned;
    std::atomic<int> results{0};
};

struct Tracked {
    std::shared_ptr<Operation> operation;
    QObject* receiver = nullptr;
    Fate fate = Fate::kept;
    int turns_left = 0;
};

class Race {
public:
    Race(int operations, unsigned long long seed) : operations(operations), random(seed), outcomes(operations) {}

    bool admit_next()
    {
        const int index = static_cast<int>(tracked.size());
        Tracked entry;
        entry.receiver = new QObject;
        entry.fate = static_cast<Fate>(pick(0, 2));
        entry.turns_left = pick(0, 3);
        Runtime::Hosted_worker_lifecycle_callbacks callbacks;
        callbacks.receiver = entry.receiver;
        callbacks.result_state = std::make_shared<int>(index);
        callbacks.deliver_result = [this, index] {
            ++outcomes.delivered[index];
            ++outcomes.results;
        };
        callbacks.retained_cleanup = [this, index] {
            ++outcomes.cleaned[index];
            ++outcomes.results;
            return true;
        };
        entry.operation = Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
        if (!entry.operation) {
            delete entry.receiver;
            return false;
        }
        const auto work = std::chrono::microseconds(pick(0, 400));
        entry.operation->launch([work](const std::shared_ptr<std::atomic<bool>>& cancel) {
            const auto end = std::chrono::steady_clock::now() + work;
            while (!cancel->load() && std::chrono::steady_clock::now() < end)
                std::this_thread::yield();
        });
        tracked.push_back(entry);
        return true;
    }

    void apply_due_fates(QThread* elsewhere)
    {
        for (Tracked& entry : tracked) {
            if (entry.fate == Fate::kept || !entry.receiver || entry.turns_left-- > 0)
                continue;
            if (entry.fate == Fate::destroyed) {
                delete entry.receiver;
                entry.receiver = nullptr;
            } else if (entry.receiver->thread() != elsewhere) {
                entry.receiver->moveToThread(elsewhere);
            }
        }
    }

    void release_receivers()
    {
        for (Tracked& entry : tracked) {
            if (entry.receiver)
                entry.receiver->deleteLater();
        }
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    const int operations;
    std::mt19937_64 random;
    Outcomes outcomes;
    std::vector<Tracked> tracked;
};

}

int run_lifecycle_race_command(int argc, char** argv)
{
    QList<int> values;
    QString error;
    if (!read_positive_options(argc, argv, {QStringLiteral("operations"), QStringLiteral("seed")}, &values, &error))
        return fail(error);
    const int operations = values[0];
    const auto seed = static_cast<unsigned long long>(values[1]);
    char program_name[] = "hosted_worker_probe";
    char* program_argv[] = {program_name, nullptr};
    if (!Runtime::initialize_transport_only(1, program_argv))
        return fail(QStringLiteral("the remote runtime did not start"));

    Race race(operations, seed);
    QThread elsewhere;
    elsewhere.start();
    QObject observer;
    bool finalized = false;
    auto observation = Runtime::observe_shutdown_completion(&observer, [&](Runtime::Shutdown_completion completion) {
        finalized = completion == Runtime::Shutdown_completion::finalized;
    });
    // The shutdown comes once every operation was admitted and this many more results came in.
    const int drain_after_results = operations - race.pick(0, std::min(window, operations));
    bool shut_down = false;
    bool drain_deferred = false;
    QElapsedTimer clock;
    clock.start();
    while (!finalized && clock.elapsed() < time_limit_ms) {
        while (static_cast<int>(race.tracked.size()) < operations
               && static_cast<int>(race.tracked.size()) - race.outcomes.results.load() < window) {
            if (!race.admit_next())
                return fail(QStringLiteral("an operation was not admitted"));
        }
        race.apply_due_fates(&elsewhere);
        if (!shut_down && static_cast<int>(race.tracked.size()) == operations
            && race.outcomes.results.load() >= drain_after_results) {
            shut_down = true;
            drain_deferred = Runtime::shutdown();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const bool resumed = drain_deferred && finalized;

    int delivered = 0;
    int cleaned = 0;
    int twice = 0;
    int lost = 0;
    for (int i = 0; i < operations; ++i) {
        const int to_receiver = race.outcomes.delivered[i].load();
        const int to_cleanup = race.outcomes.cleaned[i].load();
        if (to_receiver + to_cleanup == 0)
            ++lost;
        else if (to_receiver + to_cleanup > 1)
            ++twice;
        else if (to_receiver)
            ++delivered;
        else
            ++cleaned;
    }
    race.release_receivers();
    QCoreApplication::processEvents();
    elsewhere.quit();
    elsewhere.wait();
    std::printf("{\"seed\":%llu,\"operations\":%d,\"delivered\":%d,\"cleaned\":%d,\"twice\":%d,\"lost\":%d,"
                "\"drain_deferred\":%s,\"resumed\":%s}\n",
                seed, operations, delivered, cleaned, twice, lost, drain_deferred ? "true" : "false",
                resumed ? "true" : "false");
    std::fflush(stdout);
    return 0;
}

}
