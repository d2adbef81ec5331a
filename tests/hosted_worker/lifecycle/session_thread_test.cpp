#include "lifecycle_fixture.h"

#include "hosted_worker/hosted_worker_session_thread.h"
#include "hosted_worker/hosted_worker_spawn_supervision.h"
#include "tests/support/event_wait.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <atomic>
#include <memory>

namespace hosted_worker_test {
namespace {

using qvx::Session_runtime_thread_hooks;
using qvx::Session_spawn_thread_controller;
using qvx::Session_spawn_thread_mode;
using qvx::Session_thread_dispatch;
using Wait_result = qvx::Session_spawn_thread_wait_result;
using sorvane::test::pump_events;
using sorvane::test::wait_until;
using namespace std::chrono_literals;

class Restartless_supervision : public qvx::Spawn_thread_worker_supervision_base {
public:
    using Spawn_thread_worker_supervision_base::Spawn_thread_worker_supervision_base;
    bool should_auto_restart(const qvx::Worker_supervision_restart_policy&) const override { return false; }
};

TEST(hosted_worker_session_runtime, session_thread_runs_what_was_posted_before_it_stops)
{
    Session_thread_dispatch dispatch;
    EXPECT_EQ(dispatch.post_thread([] {}), qvx::qt::Post_result::null_receiver);
    try {
        dispatch.call_thread([] {});
        ADD_FAILURE() << "call_thread ran before start";
    } catch (const qvx::qt::Dispatch_error& error) {
        EXPECT_STREQ(error.what(), "Session thread is not running");
    }

    dispatch.start_thread();
    QThread* session_thread = nullptr;
    bool inline_on_session_thread = false;
    dispatch.call_thread([&] {
        session_thread = QThread::currentThread();
        dispatch.call_thread([&] { inline_on_session_thread = QThread::currentThread() == session_thread; });
    });
    EXPECT_TRUE(inline_on_session_thread);
    EXPECT_NE(session_thread, QThread::currentThread());
    QThread elsewhere;
    EXPECT_FALSE(dispatch.prepare_owner_thread_transfer(QThread::currentThread(), &elsewhere));
    EXPECT_TRUE(dispatch.require_owner_thread("test"));

    std::atomic<bool> ran{false};
    EXPECT_EQ(dispatch.post_thread([&] {
        std::this_thread::sleep_for(50ms);
        ran = true;
    }),
              qvx::qt::Post_result::posted);
    dispatch.stop_thread();
    EXPECT_TRUE(ran.load());
    dispatch.stop_thread();
    EXPECT_EQ(dispatch.post_thread([] {}), qvx::qt::Post_result::null_receiver);

    EXPECT_TRUE(dispatch.prepare_owner_thread_transfer(QThread::currentThread(), &elsewhere));
    EXPECT_FALSE(dispatch.require_owner_thread("test"));
    dispatch.rollback_owner_thread_transfer(QThread::currentThread(), &elsewhere);
    EXPECT_TRUE(dispatch.require_owner_thread("test"));
}

// While `shortened` holds, waits of at most 100 ms in place of the supervision's 15 s and 2 s, so that a thread
// that will not end costs little; then the waits asked for, which end as soon as the thread does however late
// a loaded machine runs it.
Session_runtime_thread_hooks short_waits(std::shared_ptr<std::atomic<bool>> shortened)
{
    return {[shortened](QThread* thread, std::chrono::milliseconds timeout) {
                const qint64 limit = shortened->load() ? std::min<qint64>(timeout.count(), 100) : timeout.count();
                return thread->wait(QDeadlineTimer(limit));
            },
            {}};
}

TEST(hosted_worker_session_runtime, spawn_thread_that_ignores_cancellation_blocks_starts_until_claimed)
{
    const auto shortened = std::make_shared<std::atomic<bool>>(true);
    Restartless_supervision supervision(short_waits(shortened));
    auto latch = std::make_shared<Latch>();
    ASSERT_TRUE(supervision.start_spawn_thread([latch] { latch->wait(); }));
    std::atomic<int> second_runs{0};
    const auto second = [&] { ++second_runs; };
    EXPECT_FALSE(supervision.start_spawn_thread(second));
    EXPECT_TRUE(supervision.spawn_threads().spawn_thread_ownership_failed());
    EXPECT_FALSE(supervision.spawn_threads().owner_transfer_quiescent());
    EXPECT_EQ(supervision.spawn_threads().wait_for_spawn_thread(0ms, nullptr), Wait_result::expired);
    EXPECT_FALSE(supervision.start_spawn_thread(second));

    latch->open();
    shortened->store(false);
    ASSERT_TRUE(supervision.start_spawn_thread(second));
    EXPECT_FALSE(supervision.spawn_threads().spawn_thread_ownership_failed());
    EXPECT_EQ(supervision.spawn_threads().wait_and_delete_spawn_thread(10s, 10s, nullptr), Wait_result::finished);
    EXPECT_EQ(second_runs.load(), 1);
    EXPECT_TRUE(supervision.spawn_threads().owner_transfer_quiescent());
}

enum class Completion_fate { delivered, withdrawn, receiver_gone };

TEST(hosted_worker_session_runtime, spawn_completion_comes_once_after_the_thread_object_is_gone)
{
    struct Case {
        const char* name;
        Completion_fate fate;
        int completions;
    };
    for (const Case& c : {Case{"delivered", Completion_fate::delivered, 1},
                          Case{"withdrawn", Completion_fate::withdrawn, 0},
                          Case{"receiver gone", Completion_fate::receiver_gone, 0}}) {
        SCOPED_TRACE(c.name);
        Session_spawn_thread_controller controller({}, Session_spawn_thread_mode::bounded_wait);
        auto receiver = std::make_unique<QObject>();
        auto latch = std::make_shared<Latch>();
        int completions = 0;
        bool thread_gone_at_completion = false;
        ASSERT_TRUE(controller.start_spawn_thread([latch] { latch->wait(); }, receiver.get(), [&] {
            ++completions;
            thread_gone_at_completion = !controller.spawn_thread_active();
        }));
        QPointer<QThread> thread = controller.acquire_spawn_thread_waiter();
        controller.release_spawn_thread_waiter(thread, false);
        EXPECT_FALSE(controller.start_spawn_thread([] {}, receiver.get(), [] {}));
        if (c.fate == Completion_fate::withdrawn)
            controller.cancel_spawn_thread_completion();
        if (c.fate == Completion_fate::receiver_gone)
            receiver.reset();
        latch->open();
        ASSERT_TRUE(wait_until([&] { return thread.isNull(); }));
        pump_events(100);
        EXPECT_EQ(completions, c.completions);
        if (c.completions) {
            EXPECT_TRUE(thread_gone_at_completion);
        }
        EXPECT_TRUE(controller.owner_transfer_quiescent());
    }
}

}
}
