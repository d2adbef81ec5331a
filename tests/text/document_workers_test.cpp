/*
 * Tests the shared document pool and the two helpers built on it, one that runs retention work and
 * one that moves an object's destruction to a worker. A work function fills a snapshot on a pool
 * thread, then a continuation receives that snapshot on the thread of a context object. The tests
 * record thread pointers inside those callbacks and compare them afterwards. Because results
 * arrive later, they poll with wait_until before reading anything a callback wrote.
 */
#include "text/document_workers.h"
#include "text/retention_work.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using qvx::text::Retention_snapshot;

// Records the thread that destroys it.
struct Teardown_probe {
    explicit Teardown_probe(std::promise<QThread*>* destroyed_on) : destroyed_on(destroyed_on) {}
    // A promise takes one value, so each probe needs its own, and the promise must outlive the
    // probe.
    ~Teardown_probe() { destroyed_on->set_value(QThread::currentThread()); }
    std::promise<QThread*>* destroyed_on;
};

// Accepts a non-null thread other than the application's own; it does not check which pool the
// thread belongs to.
bool is_pool_thread(QThread* thread)
{
    return thread && thread != QCoreApplication::instance()->thread();
}

// Each test runs in a process of its own under ctest, so this is really the first use.
TEST(Document_workers, threads_racing_the_first_use_get_one_pool_of_two_threads)
{
    constexpr int racers = 8;
    std::barrier start(racers);
    std::vector<QThreadPool*> pools(racers);
    std::vector<std::thread> threads;
    for (int i = 0; i < racers; ++i)
        threads.emplace_back([&, i] {
            // Holds the threads until all eight have arrived, so their first calls overlap.
            start.arrive_and_wait();
            // The vector already has its full size and each thread writes its own element, so no
            // lock is needed.
            pools[i] = qvx::text::document_workers();
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<QThreadPool*>(pools.begin(), pools.end()).size(), 1u);
    ASSERT_NE(pools[0], nullptr);
    EXPECT_EQ(pools[0]->maxThreadCount(), 2);
    // In Qt a negative expiry keeps idle threads alive instead of ending them.
    EXPECT_EQ(pools[0]->expiryTimeout(), -1);
}

TEST(Document_workers, work_runs_on_the_pool_and_its_snapshot_comes_back_on_the_context_thread)
{
    QObject context;
    std::shared_ptr<Retention_snapshot> received;
    QThread* work_thread = nullptr;
    QThread* continuation_thread = nullptr;
    qvx::text::run_retention_work(
        &context,
        [&](Retention_snapshot& snapshot) {
            work_thread = QThread::currentThread();
            snapshot.path = QStringLiteral("/drafts/draft-1.txt");
            snapshot.exists = true;
        },
        [&](std::shared_ptr<Retention_snapshot> snapshot) {
            continuation_thread = QThread::currentThread();
            received = std::move(snapshot);
        });
    ASSERT_TRUE(sorvane::test::wait_until([&] { return received != nullptr; }));
    EXPECT_TRUE(is_pool_thread(work_thread));
    EXPECT_EQ(continuation_thread, context.thread());
    EXPECT_EQ(received->path, QStringLiteral("/drafts/draft-1.txt"));
    EXPECT_TRUE(received->error.isEmpty());
}

TEST(Document_workers, failures_inside_work_become_the_snapshot_error)
{
    // The bytes C3 A9 are UTF-8 for U+00E9, so the first case fails if what() is decoded as
    // Latin-1. A thrown int carries no text and must yield the fixed sentence.
    const struct {
        const char* name;
        std::function<void(Retention_snapshot&)> work;
        QString error;
    } cases[] = {
        {"standard exception", [](Retention_snapshot&) { throw std::runtime_error("disk \xC3\xA9 full"); },
         QStringLiteral(u"disk \u00e9 full")},
        {"empty what", [](Retention_snapshot&) { throw std::runtime_error(""); }, QString()},
        {"anything else", [](Retention_snapshot&) { throw 7; },
         QStringLiteral("The recovery draft could not be retained. Your draft remains open.")},
    };
    QObject context;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Retention_snapshot> received;
        qvx::text::run_retention_work(
            &context, c.work, [&](std::shared_ptr<Retention_snapshot> snapshot) { received = snapshot; });
        ASSERT_TRUE(sorvane::test::wait_until([&] { return received != nullptr; }));
        EXPECT_EQ(received->error, c.error);
    }
}

TEST(Document_workers, a_destroyed_context_gets_no_continuation_and_the_work_is_freed_on_the_pool)
{
    auto context = std::make_unique<QObject>();
    std::promise<void> running;
    std::promise<void> release;
    // A shared_future can be copied, which keeps the lambda that captures it copyable.
    std::shared_future<void> released = release.get_future().share();
    std::promise<QThread*> work_freed_on;
    auto probe = std::make_shared<Teardown_probe>(&work_freed_on);
    bool continued = false;
    qvx::text::run_retention_work(
        context.get(),
        [&running, released, probe](Retention_snapshot&) {
            running.set_value();
            released.wait();
        },
        [&](std::shared_ptr<Retention_snapshot>) { continued = true; });
    // Drops the test's own reference while the work is still blocked, so the copy inside the work
    // is the last one and its release decides the thread recorded.
    probe.reset();
    // The context must die while the work is running, not before it starts, hence this wait before
    // the reset.
    running.get_future().wait();
    context.reset();
    release.set_value();

    auto freed = work_freed_on.get_future();
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return freed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(is_pool_thread(freed.get()));
    // Drain the pool first, then the events it may have posted. Checking the flag earlier could
    // pass merely because a continuation had not been delivered yet.
    qvx::text::document_workers()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(continued);
}

TEST(Document_workers, the_last_reference_to_a_worker_destroyed_object_lets_go_on_the_pool)
{
    std::promise<QThread*> destroyed_on;
    auto object = qvx::text::make_worker_destroyed<Teardown_probe>(&destroyed_on);
    // This is the sole reference, dropped on the test's thread, yet the destructor has to run
    // elsewhere.
    object.reset();
    auto destroyed = destroyed_on.get_future();
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return destroyed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(is_pool_thread(destroyed.get())) << "not on the thread that dropped it";
}

}
