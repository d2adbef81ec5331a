#include "lifecycle_fixture.h"

#include "hosted_worker/hosted_worker_lifecycle_private.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>

#include <functional>

namespace hosted_worker_test {
namespace {

using sorvane::test::pump_events;
using sorvane::test::wait_until;

// What happens to the receiver while the task runs.
enum class Receiver_fate { kept, destroyed, moved };

struct Exactly_once_case {
    const char* name;
    Receiver_fate fate;
    int delivered;
    int cleaned;
};

void PrintTo(const Exactly_once_case& c, std::ostream* out)
{
    *out << c.name;
}

class hosted_worker_lifecycle_once : public Lifecycle_test,
                                     public ::testing::WithParamInterface<Exactly_once_case> {
};

TEST_P(hosted_worker_lifecycle_once, result_reaches_either_the_receiver_or_the_cleanup_once)
{
    const Exactly_once_case& c = GetParam();
    QThread elsewhere;
    elsewhere.start();
    auto* receiver = new QObject;
    auto outcome = std::make_shared<Outcome>();
    auto latch = std::make_shared<Latch>();
    const auto operation = admit(receiver, outcome);
    ASSERT_TRUE(operation);
    ASSERT_TRUE(operation->launch(blocking_task(outcome, latch)));
    ASSERT_TRUE(wait_until([&] { return outcome->task_thread.load() != nullptr; }));

    if (c.fate == Receiver_fate::destroyed) {
        delete receiver;
        receiver = nullptr;
    } else if (c.fate == Receiver_fate::moved) {
        receiver->moveToThread(&elsewhere);
    }
    latch->open();

    ASSERT_TRUE(wait_until([&] { return operation->settled(); }));
    pump_events(100);
    EXPECT_EQ(outcome->delivered.load(), c.delivered);
    EXPECT_EQ(outcome->cleaned.load(), c.cleaned);
    if (c.delivered) {
        EXPECT_EQ(outcome->delivery_thread.load(), QThread::currentThread());
        EXPECT_TRUE(outcome->ended_before_delivery.load());
    } else {
        QThread* cleanup_thread = outcome->cleanup_thread.load();
        EXPECT_NE(cleanup_thread, QThread::currentThread());
        EXPECT_NE(cleanup_thread, &elsewhere);
        EXPECT_NE(cleanup_thread, outcome->task_thread.load());
    }
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 0u);

    if (receiver)
        receiver->deleteLater();
    elsewhere.quit();
    elsewhere.wait();
}

INSTANTIATE_TEST_SUITE_P(
    cases, hosted_worker_lifecycle_once,
    ::testing::Values(Exactly_once_case{"kept", Receiver_fate::kept, 1, 0},
                      Exactly_once_case{"destroyed", Receiver_fate::destroyed, 0, 1},
                      Exactly_once_case{"moved", Receiver_fate::moved, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

using hosted_worker_lifecycle = Lifecycle_test;

TEST_F(hosted_worker_lifecycle, second_launch_is_refused_silently_and_the_first_delivers)
{
    QObject receiver;
    auto outcome = std::make_shared<Outcome>();
    auto latch = std::make_shared<Latch>();
    const auto operation = admit(&receiver, outcome);
    ASSERT_TRUE(operation->launch(blocking_task(outcome, latch)));
    const Log_capture log;
    EXPECT_FALSE(operation->launch(blocking_task(outcome, latch)));
    EXPECT_EQ(log.count_containing(QStringLiteral("Hosted worker lifecycle")), 0);
    latch->open();
    ASSERT_TRUE(wait_until([&] { return operation->settled(); }));
    EXPECT_EQ(outcome->delivered.load(), 1);
    EXPECT_EQ(outcome->cleaned.load(), 0);
}

TEST_F(hosted_worker_lifecycle, launch_after_a_drain_is_unavailable_and_the_cleanup_disposes_of_the_result)
{
    QObject receiver;
    auto outcome = std::make_shared<Outcome>();
    const auto operation = admit(&receiver, outcome);
    ASSERT_TRUE(operation);
    // A drain from another thread: nothing there needs to defer it, and the admitted operation still holds
    // its admitting thread, so the drain returns without waiting.
    bool drained = true;
    std::thread([&] { drained = Runtime::drain_hosted_worker_lifecycle_operations(); }).join();
    EXPECT_FALSE(drained);
    const Log_capture log;
    EXPECT_FALSE(operation->launch([](const auto&) {}));
    EXPECT_EQ(log.count_containing(QStringLiteral("Hosted worker lifecycle launch is unavailable")), 1);
    ASSERT_TRUE(wait_until([&] { return operation->settled(); }));
    EXPECT_EQ(outcome->cleaned.load(), 1);
    EXPECT_EQ(outcome->delivered.load(), 0);
    EXPECT_FALSE(Runtime::admit_hosted_worker_lifecycle_operation({&receiver, outcome, {}, [] { return true; }}));
}

TEST_F(hosted_worker_lifecycle, cleanup_answering_false_stays_counted_until_a_drain_calls_it_again)
{
    auto* receiver = new QObject;
    auto outcome = std::make_shared<Outcome>();
    outcome->cleanup_answer = false;
    const auto operation = admit(receiver, outcome);
    ASSERT_TRUE(operation->launch([](const auto&) {}));
    delete receiver;
    ASSERT_TRUE(wait_until([&] { return outcome->cleaned.load() == 1; }));
    pump_events(100);
    EXPECT_FALSE(operation->settled());
    EXPECT_EQ(outcome->cleaned.load(), 1);
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 1u);
    EXPECT_FALSE(operation->wait_for_settled(std::chrono::milliseconds(0)));

    bool drained = false;
    std::thread([&] { drained = Runtime::drain_hosted_worker_lifecycle_operations(); }).join();
    EXPECT_FALSE(drained);
    EXPECT_EQ(outcome->cleaned.load(), 2);
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 1u);

    outcome->cleanup_answer = true;
    std::thread([&] { drained = Runtime::drain_hosted_worker_lifecycle_operations(); }).join();
    EXPECT_TRUE(drained);
    EXPECT_EQ(outcome->cleaned.load(), 3);
    EXPECT_TRUE(operation->settled());
    // The settling thread leaves the registry just after it woke the drain.
    EXPECT_TRUE(wait_until([] { return Runtime::detail::hosted_worker_lifecycle_operation_count() == 0; }));
}

TEST_F(hosted_worker_lifecycle, settling_an_unlaunched_operation_runs_its_cleanup)
{
    QObject receiver;
    auto outcome = std::make_shared<Outcome>();
    const auto operation = admit(&receiver, outcome);
    operation->settle_unlaunched();
    ASSERT_TRUE(operation->wait_for_settled(std::chrono::seconds(30)));
    pump_events(50);
    EXPECT_EQ(outcome->cleaned.load(), 1);
    EXPECT_EQ(outcome->delivered.load(), 0);
    EXPECT_FALSE(operation->launch([](const auto&) {}));
}

TEST_F(hosted_worker_lifecycle, admission_refuses_without_its_parts_or_off_the_receiver_thread)
{
    QObject receiver;
    auto outcome = std::make_shared<Outcome>();
    const Log_capture log;
    EXPECT_FALSE(Runtime::admit_hosted_worker_lifecycle_operation({&receiver, outcome, {}, {}}));
    EXPECT_EQ(log.count_containing(
                  QStringLiteral("Hosted worker lifecycle admission requires a receiver, result state, and cleanup path")),
              1);
    std::shared_ptr<Operation> elsewhere;
    std::thread([&] { elsewhere = admit(&receiver, outcome); }).join();
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(log.count_containing(QStringLiteral("Hosted worker lifecycle admission must run on the receiver thread")),
              1);
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 0u);
}

TEST_F(hosted_worker_lifecycle, shutdown_on_the_application_thread_defers_until_the_task_ends_then_resumes)
{
    QObject receiver;
    auto outcome = std::make_shared<Outcome>();
    auto latch = std::make_shared<Latch>();
    const auto operation = admit(&receiver, outcome);
    ASSERT_TRUE(operation->launch(blocking_task(outcome, latch)));
    const unsigned long long epoch = operation->impl()->epoch;
    int completions = 0;
    auto observation = Runtime::observe_shutdown_completion(&receiver, [&](Runtime::Shutdown_completion completion) {
        EXPECT_EQ(completion, Runtime::Shutdown_completion::finalized);
        ++completions;
    });
    ASSERT_FALSE(observation.empty());

    // The task still blocks: the shutdown returns pending without waiting for it.
    EXPECT_TRUE(Runtime::shutdown());
    EXPECT_EQ(Runtime::detail::admission_state(), Admission::draining);
    EXPECT_FALSE(Runtime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown());
    EXPECT_TRUE(Runtime::detail::resume_hosted_worker_runtime_shutdown(epoch + 1));
    EXPECT_EQ(Runtime::detail::admission_state(), Admission::draining);
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 1u);

    latch->open();
    ASSERT_TRUE(wait_until([&] { return completions > 0; }));
    pump_events(100);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(Runtime::detail::admission_state(), Admission::finalized);
    EXPECT_TRUE(operation->settled());
    EXPECT_EQ(outcome->delivered.load(), 0);
    EXPECT_EQ(outcome->cleaned.load(), 1);
    EXPECT_FALSE(Runtime::detail::resume_hosted_worker_runtime_shutdown(epoch));
}

// The operation that resumes a deferred shutdown lets go of its callbacks and result state first: the shutdown
// waits for what they may hold, here a reserved custody lease.
TEST_F(hosted_worker_lifecycle, a_settling_operation_does_not_hold_the_shutdown_it_resumes)
{
    QObject receiver;
    auto latch = std::make_shared<Latch>();
    auto lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody&) { return true; });
    ASSERT_TRUE(lease);
    Runtime::Hosted_worker_lifecycle_callbacks callbacks;
    callbacks.receiver = &receiver;
    callbacks.result_state = lease;
    callbacks.deliver_result = [lease] {};
    callbacks.retained_cleanup = [lease] { return true; };
    const auto operation = Runtime::admit_hosted_worker_lifecycle_operation(std::move(callbacks));
    ASSERT_TRUE(operation);
    lease.reset();
    ASSERT_TRUE(operation->launch([latch](const std::shared_ptr<std::atomic<bool>>&) { latch->wait(); }));

    EXPECT_TRUE(Runtime::shutdown());
    latch->open();
    EXPECT_TRUE(wait_until([] { return Runtime::detail::admission_state() == Admission::finalized; }, 10000));
    EXPECT_TRUE(operation->settled());
}

TEST_F(hosted_worker_lifecycle, thrown_exceptions_are_logged_and_the_operation_ends_all_the_same)
{
    const Log_capture log;
    QObject receiver;
    auto delivered = std::make_shared<std::atomic<int>>(0);
    const auto throwing_delivery = Runtime::admit_hosted_worker_lifecycle_operation(
        {&receiver, delivered, [delivered] {
             ++*delivered;
             throw std::runtime_error("delivery broke");
         },
         [] { return true; }});
    ASSERT_TRUE(throwing_delivery->launch([](const auto&) { throw std::runtime_error("task broke"); }));
    ASSERT_TRUE(wait_until([&] { return throwing_delivery->settled(); }));
    EXPECT_EQ(delivered->load(), 1);
    EXPECT_EQ(log.count_containing(QStringLiteral("Hosted worker lifecycle task failed: task broke")), 1);
    EXPECT_EQ(log.count_containing(QStringLiteral("Hosted worker lifecycle result delivery failed: delivery broke")), 1);

    auto* gone = new QObject;
    auto cleanups = std::make_shared<std::atomic<int>>(0);
    const auto throwing_cleanup = Runtime::admit_hosted_worker_lifecycle_operation(
        {gone, cleanups, {}, [cleanups]() -> bool {
             if (++*cleanups == 1)
                 throw 7;
             return true;
         }});
    ASSERT_TRUE(throwing_cleanup->launch([](const auto&) {}));
    delete gone;
    ASSERT_TRUE(wait_until([&] { return cleanups->load() == 1; }));
    EXPECT_TRUE(wait_until([&] {
        return log.count_containing(
                   QStringLiteral("Hosted worker lifecycle retained cleanup failed with an unknown exception"))
               == 1;
    }));
    EXPECT_FALSE(throwing_cleanup->settled());
    EXPECT_EQ(Runtime::detail::hosted_worker_lifecycle_operation_count(), 1u);

    // Retained like a cleanup answering false: the shutdown's drain runs it again.
    Runtime::shutdown();
    ASSERT_TRUE(wait_until([&] { return Runtime::detail::admission_state() == Admission::finalized; }));
    EXPECT_EQ(cleanups->load(), 2);
    EXPECT_TRUE(throwing_cleanup->settled());
}

}
}
