#include "tests/hosted_worker/support/gate_stress.h"

#include "tests/hosted_worker/support/gated_blocking_call.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace hosted_worker_test {

namespace {

struct Round_counts {
    std::atomic<std::int64_t> ran{0};
    std::atomic<std::int64_t> refused{0};
    std::atomic<std::int64_t> cancelled{0};
    std::atomic<std::int64_t> drained_action_runs{0};
    std::atomic<std::int64_t> drained_off_owner{0};
    std::atomic<std::int64_t> late_bodies{0};
};

void run_round(const Gate_stress_options& options, Round_counts& counts, std::int64_t& counters_left)
{
    QThread owner_thread;
    auto owner = std::make_unique<QObject>();
    owner->moveToThread(&owner_thread);
    std::atomic<bool> drained{false};
    std::atomic<bool> drain_posted{false};
    std::atomic<std::int64_t> bodies{0};
    // The owner reports the end of its drain through a standard mutex: unlike Qt's thread wait, race detectors
    // see it, so the next round may reuse this round's memory.
    std::mutex end_mutex;
    std::condition_variable end_changed;
    bool owner_done = false;

    qvx::Owner_thread_call_gate gate(*owner, [&] {
        ++counts.drained_action_runs;
        if (QThread::currentThread() != &owner_thread)
            ++counts.drained_off_owner;
    });
    // Posted past the gate: the drain is the owner's own work, not a call.
    const auto drain = [&] {
        gate.close_for_owner_drain();
        gate.wait_until_drained();
        drained = true;
        owner_thread.quit();
        std::lock_guard lock(end_mutex);
        owner_done = true;
        end_changed.notify_all();
    };
    const auto body = [&] {
        if (drained)
            ++counts.late_bodies;
        ++counts.ran;
        if (++bodies == options.calls / 2 && !drain_posted.exchange(true))
            QMetaObject::invokeMethod(owner.get(), drain, Qt::QueuedConnection);
    };

    owner_thread.start();
    std::vector<std::thread> callers;
    for (int t = 0; t < options.threads; ++t) {
        const int per_thread = options.calls / options.threads + (t < options.calls % options.threads ? 1 : 0);
        callers.emplace_back([&, per_thread] {
            for (int i = 0; i < per_thread; ++i) {
                switch (gated_blocking_call(gate, body)) {
                case Gated_call_outcome::ran:
                    break;
                case Gated_call_outcome::refused:
                    ++counts.refused;
                    break;
                case Gated_call_outcome::cancelled:
                    ++counts.cancelled;
                    break;
                }
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    // With every call refused or run before the midway mark (a single call), the owner drains at the end.
    if (!drain_posted.exchange(true))
        QMetaObject::invokeMethod(owner.get(), drain, Qt::QueuedConnection);
    {
        std::unique_lock lock(end_mutex);
        end_changed.wait(lock, [&] { return owner_done; });
    }
    owner_thread.wait();
    const qvx::Owner_thread_call_gate::Counters left = gate.counters();
    counters_left += left.admitted_calls + left.undispatched_calls;
}

}

Gate_stress_totals run_gate_stress(const Gate_stress_options& options)
{
    Gate_stress_totals totals;
    Round_counts counts;
    for (int round = 0; round < options.rounds; ++round)
        run_round(options, counts, totals.counters_left);
    totals.calls = std::int64_t(options.calls) * options.rounds;
    totals.ran = counts.ran;
    totals.refused = counts.refused;
    totals.cancelled = counts.cancelled;
    totals.drained_action_runs = counts.drained_action_runs;
    totals.drained_off_owner = counts.drained_off_owner;
    totals.late_bodies = counts.late_bodies;
    return totals;
}

}
