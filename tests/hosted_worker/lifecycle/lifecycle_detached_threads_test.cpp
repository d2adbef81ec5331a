#include "lifecycle_fixture.h"

#include "hosted_worker/hosted_worker_detached_threads.h"
#include "tests/hosted_worker/support/log_capture.h"

#include <vector>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
namespace threads = qvx::hosted_worker_threads;

using hosted_worker_lifecycle_threads = Lifecycle_test;

TEST_F(hosted_worker_lifecycle_threads, shutdown_drain_returns_once_the_fallback_threads_have_ended)
{
    constexpr int operations = 32;
    std::vector<std::unique_ptr<QObject>> receivers;
    std::vector<std::shared_ptr<Operation>> admitted;
    auto never = std::make_shared<Latch>();
    // The cleanups are held back so that the operations settle, and their fallback threads are told to
    // end, all at once just before the drain can return.
    auto cleanups = std::make_shared<Latch>();
    for (int i = 0; i < operations; ++i) {
        receivers.push_back(std::make_unique<QObject>());
        auto outcome = std::make_shared<Outcome>();
        Runtime::Hosted_worker_lifecycle_callbacks callbacks{receivers.back().get(), outcome, {}, [cleanups] {
                                                                 cleanups->wait();
                                                                 return true;
                                                             }};
        admitted.push_back(Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks)));
        ASSERT_TRUE(admitted.back()->launch(blocking_task(outcome, never)));
    }
    EXPECT_GE(threads::detached_thread_count(), std::size_t(operations));

    // Off the application thread nothing defers the drain: it cancels the tasks and waits for them.
    bool drained = false;
    std::size_t left_after_drain = 0;
    std::thread drain([&] {
        drained = Runtime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown();
        left_after_drain = threads::detached_thread_count();
    });
    std::this_thread::sleep_for(100ms);
    cleanups->open();
    drain.join();
    EXPECT_TRUE(drained);
    EXPECT_EQ(left_after_drain, 0u);
}

TEST_F(hosted_worker_lifecycle_threads, shutdown_drain_waits_for_a_detached_thread_still_at_work)
{
    std::atomic<bool> finished{false};
    threads::start_detached_thread([&finished] {
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    EXPECT_TRUE(Runtime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown());
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(threads::detached_thread_count(), 0u);
}

TEST(hosted_worker_lifecycle_threads_limit, giving_up_on_a_thread_that_runs_on_is_logged_once)
{
    const Log_capture log;
    auto latch = std::make_shared<Latch>();
    threads::start_detached_thread([latch] { latch->wait(); });
    EXPECT_FALSE(threads::wait_for_detached_threads(50ms));
    EXPECT_FALSE(threads::wait_for_detached_threads(50ms));
    EXPECT_EQ(log.count_containing(
                  QStringLiteral("Hosted worker detached threads still running after the shutdown drain: 1")),
              1);
    latch->open();
    EXPECT_TRUE(threads::wait_for_detached_threads(30s));
    EXPECT_EQ(threads::detached_thread_count(), 0u);
}

}
}
