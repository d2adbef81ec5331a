#include "lifecycle_fixture.h"

#include "hosted_worker/hosted_worker_session_runtime.h"
#include "tests/support/event_wait.h"

#include <QElapsedTimer>
#include <QTimer>

#include <limits>

namespace hosted_worker_test {
namespace {

using qvx::QVX_hosted_worker_session_runtime;
using qvx::Session_restart_callbacks;
using qvx::Session_restart_policy;
using sorvane::test::pump_events;
using sorvane::test::wait_until;
using namespace std::chrono_literals;

Session_restart_policy policy(bool enabled, std::uint32_t count, std::uint32_t max, std::int64_t cooldown_ms,
                              std::chrono::milliseconds since_crash = 0ms)
{
    return {enabled, count, max, std::chrono::steady_clock::now() - since_crash, cooldown_ms};
}

TEST(hosted_worker_session_runtime, restart_is_decided_by_the_policy_and_its_count)
{
    const QVX_hosted_worker_session_runtime runtime({});
    struct Case {
        bool enabled;
        std::uint32_t count;
        std::uint32_t max;
        bool restarts;
    };
    for (const Case& c : {Case{true, 3, 3, false}, Case{true, 2, 3, true}, Case{false, 0, 3, false}})
        EXPECT_EQ(runtime.should_auto_restart(policy(c.enabled, c.count, c.max, 500)), c.restarts)
            << c.enabled << " " << c.count << "/" << c.max;
    EXPECT_EQ(runtime.make_worker_restart_policy(policy(true, 0, 1, -7)).restart_cooldown_ms, 0u);
    EXPECT_EQ(runtime.make_worker_restart_policy(policy(true, 0, 1, std::int64_t(1) << 40)).restart_cooldown_ms,
              std::numeric_limits<std::uint32_t>::max());
}

// Records the steps of one scheduled restart.
struct Restart_record {
    std::atomic<int> restarted{0};
    std::atomic<int> completed{0};
    std::atomic<QThread*> body_thread{nullptr};
    std::int64_t scheduled_delay = -1;
    qint64 due_after_ms = -1;
    bool close_requested = false;
};

Session_restart_callbacks record_into(Restart_record& record, QObject* context, const QElapsedTimer& clock)
{
    Session_restart_callbacks callbacks;
    callbacks.context = context;
    callbacks.on_scheduled = [&record](std::uint32_t delay) { record.scheduled_delay = delay; };
    callbacks.should_abandon = [&record] { return record.close_requested; };
    callbacks.before_restart = [&record, &clock] { record.due_after_ms = clock.elapsed(); };
    callbacks.restart = [&record] {
        record.body_thread = QThread::currentThread();
        ++record.restarted;
    };
    callbacks.restart_completion = [&record] { ++record.completed; };
    return callbacks;
}

TEST(hosted_worker_session_runtime, cool_down_counts_from_the_crash_and_the_restart_runs_on_a_spawn_thread)
{
    QVX_hosted_worker_session_runtime runtime({});
    QObject context;
    Restart_record record;
    QElapsedTimer clock;
    clock.start();
    runtime.schedule_restart(policy(true, 0, 3, 500, 200ms), record_into(record, &context, clock));
    EXPECT_GE(record.scheduled_delay, 250);
    EXPECT_LE(record.scheduled_delay, 300);
    EXPECT_EQ(runtime.current_generation(), 0u);
    ASSERT_TRUE(wait_until([&] { return record.completed.load() == 1; }));
    EXPECT_GE(record.due_after_ms, 250);
    EXPECT_EQ(record.restarted.load(), 1);
    EXPECT_NE(record.body_thread.load(), QThread::currentThread());
    EXPECT_EQ(runtime.current_generation(), 1u);
    EXPECT_EQ(runtime.generation_counter()->load(), 1u);
}

TEST(hosted_worker_session_runtime, negative_cool_down_restarts_at_once_without_a_timer)
{
    QVX_hosted_worker_session_runtime runtime({});
    QObject context;
    Restart_record record;
    QElapsedTimer clock;
    clock.start();
    runtime.schedule_restart(policy(true, 0, 3, -1), record_into(record, &context, clock));
    EXPECT_EQ(record.scheduled_delay, 0);
    EXPECT_GE(record.due_after_ms, 0);
    EXPECT_TRUE(context.findChildren<QTimer*>().isEmpty());
    ASSERT_TRUE(wait_until([&] { return record.completed.load() == 1; }));

    // Each restart advances the generation once.
    runtime.schedule_restart(policy(true, 1, 3, 0), record_into(record, &context, clock));
    ASSERT_TRUE(wait_until([&] { return record.completed.load() == 2; }));
    EXPECT_EQ(runtime.current_generation(), 2u);
    EXPECT_EQ(runtime.generation_counter()->load(), 2u);
}

TEST(hosted_worker_session_runtime, cool_down_beyond_32_bits_is_clamped)
{
    QVX_hosted_worker_session_runtime runtime({});
    auto context = std::make_unique<QObject>();
    Restart_record record;
    QElapsedTimer clock;
    clock.start();
    runtime.schedule_restart(policy(true, 0, 3, std::int64_t(1) << 40), record_into(record, context.get(), clock));
    EXPECT_EQ(record.scheduled_delay, std::int64_t(std::numeric_limits<std::uint32_t>::max()));
    // Qt's timers count int milliseconds: the first step is armed at their limit.
    const auto timers = context->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.front()->isActive());
    EXPECT_EQ(timers.front()->interval(), std::numeric_limits<int>::max());
    EXPECT_EQ(record.due_after_ms, -1);
}

TEST(hosted_worker_session_runtime, close_requested_during_the_cool_down_abandons_the_restart)
{
    QVX_hosted_worker_session_runtime runtime({});
    QObject context;
    Restart_record record;
    QElapsedTimer clock;
    clock.start();
    runtime.schedule_restart(policy(true, 0, 3, 200), record_into(record, &context, clock));
    record.close_requested = true;
    ASSERT_TRUE(wait_until([&] { return context.findChildren<QTimer*>().isEmpty(); }));
    pump_events(100);
    EXPECT_EQ(record.due_after_ms, -1);
    EXPECT_EQ(record.restarted.load(), 0);
    EXPECT_EQ(runtime.current_generation(), 0u);
}

TEST(hosted_worker_session_runtime, owner_move_needs_a_quiescent_runtime)
{
    QVX_hosted_worker_session_runtime runtime({});
    QObject object;
    QThread elsewhere;
    EXPECT_TRUE(runtime.move_owner_thread(object, QThread::currentThread()));
    runtime.start_transport_thread();
    EXPECT_FALSE(runtime.move_owner_thread(object, &elsewhere));
    EXPECT_EQ(object.thread(), QThread::currentThread());
    runtime.stop_transport_thread();
    EXPECT_TRUE(runtime.move_owner_thread(object, &elsewhere));
    EXPECT_EQ(object.thread(), &elsewhere);
}

TEST(hosted_worker_session_runtime, fresh_tracker_advances_to_generation_one)
{
    qvx::Session_generation_tracker tracker;
    EXPECT_EQ(tracker.advance_generation(), 1u);
    EXPECT_EQ(tracker.generation_counter()->load(), 1u);
    tracker.invalidate_references();
    EXPECT_EQ(tracker.current_generation(), 1u);
    EXPECT_EQ(tracker.generation_counter()->load(), 2u);
}

}
}
