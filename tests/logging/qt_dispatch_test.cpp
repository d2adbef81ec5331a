/*
 * Covers two ways to run a callable on the thread a QObject lives on. A post queues the work and
 * reports by result code whether it was accepted; an exception thrown later by the work goes to
 * the policy passed with it. A blocking call waits, returns the value or rethrows the task's
 * exception in the caller, and reports its own failures as Dispatch_error with a code. In both,
 * work still queued when the receiver is deleted is not run. Work for the main thread needs its
 * event loop, which the tests pump by hand.
 */
#include "logging/qt_dispatch.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using qvx::qt::Dispatch_errc;
using qvx::qt::Dispatch_error;
using qvx::qt::Post_result;

// Collects Qt warnings so the exception policies can be observed.
class Warning_collector {
public:
    // Qt takes a plain function pointer for the whole process, so the state is static and one
    // collector should exist at a time. The destructor puts the former handler back.
    Warning_collector() { s_previous = qInstallMessageHandler(&Warning_collector::handle); }
    ~Warning_collector() { qInstallMessageHandler(s_previous); }
    // Shared by all collectors and not emptied by them, so a test clears it before use.
    static inline QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Other message types are dropped while the collector is installed, as nothing is passed
        // on to the former handler.
        if (type == QtWarningMsg)
            warnings.append(message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

class Counter : public QObject {
public:
    void add(int amount) { total += amount; }
    void append_text(QString text) { texts.append(std::move(text)); }
    int total = 0;
    QStringList texts;
};

// A worker thread with its own event loop, torn down at the end of each test.
class Worker_thread {
public:
    Worker_thread() { m_thread.start(); }
    ~Worker_thread()
    {
        // Both steps are needed: quit() merely asks the event loop to end, and a QThread must not
        // be destroyed while it is still running.
        m_thread.quit();
        m_thread.wait();
    }
    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
};

TEST(Qt_post, result_codes_for_missing_receiver_and_thread)
{
    EXPECT_EQ(qvx::qt::post(nullptr, qvx::qt::ignore_exceptions, [] {}), Post_result::null_receiver);

    bool ran = false;
    QObject detached;
    // Takes away the object's thread, so no event loop would ever run work queued for it.
    detached.moveToThread(nullptr);
    EXPECT_EQ(qvx::qt::post(&detached, qvx::qt::ignore_exceptions, [&ran] { ran = true; }),
              Post_result::no_thread);

    // An object made on a plain thread keeps pointing at that thread after it has ended.
    std::unique_ptr<QObject> orphan;
    std::thread([&orphan] { orphan = std::make_unique<QObject>(); }).join();
    EXPECT_EQ(qvx::qt::post(orphan.get(), qvx::qt::ignore_exceptions, [&ran] { ran = true; }),
              Post_result::no_thread);
    // Gives wrongly queued work a chance to run before the flag is checked.
    sorvane::test::pump_events(20);
    EXPECT_FALSE(ran);
}

TEST(Qt_post, work_posted_on_own_thread_runs_later_from_the_event_loop)
{
    QObject receiver;
    Counter counter;
    // The receiver decides the thread and the lifetime of the queued work, while the counter is
    // the object the method is called on. They need not be the same.
    EXPECT_EQ(qvx::qt::post(&receiver, qvx::qt::ignore_exceptions, &counter, &Counter::add, 2),
              Post_result::posted);
    EXPECT_EQ(qvx::qt::post(&receiver, qvx::qt::ignore_exceptions, &counter, &Counter::add, 40),
              Post_result::posted);
    // Even on the receiver's own thread the work is not run inline. Both calls follow from the
    // event loop, giving 2 + 40 = 42.
    EXPECT_EQ(counter.total, 0);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return counter.total == 42; }));
}

TEST(Qt_post, runs_on_the_receivers_thread_in_posting_order)
{
    // Declared before the worker so that it is destroyed after it, once the thread has stopped.
    Counter counter;
    Worker_thread worker;
    counter.moveToThread(worker.thread());
    std::atomic<QThread*> ran_on{nullptr};
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(qvx::qt::post(&counter, qvx::qt::ignore_exceptions, &counter, &Counter::append_text,
                                QString::number(i)),
                  Post_result::posted);
    // Posted last as a marker: calls for one receiver run in posting order, so once this one has
    // run, all 50 appends are done and the list can be read from here.
    ASSERT_EQ(
        qvx::qt::post(&counter, qvx::qt::ignore_exceptions, [&ran_on] { ran_on = QThread::currentThread(); }),
        Post_result::posted);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return ran_on.load() != nullptr; }));
    EXPECT_EQ(ran_on.load(), worker.thread());
    ASSERT_EQ(counter.texts.size(), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(counter.texts[i], QString::number(i));
}

TEST(Qt_post, exception_policies_report_or_drop)
{
    Warning_collector collector;
    Warning_collector::warnings.clear();
    QObject receiver;
    std::atomic<int> runs{0};

    qvx::qt::post(&receiver, qvx::qt::detail::qt_warning_reporter, [&runs] {
        ++runs;
        throw std::runtime_error("boom");
    });
    qvx::qt::post(&receiver, qvx::qt::detail::qt_warning_reporter, [&runs] {
        ++runs;
        // Not a std::exception, so there is no what() text and the report says "unknown".
        throw 7;
    });
    qvx::qt::post(&receiver, qvx::qt::ignore_exceptions, [&runs] {
        ++runs;
        throw std::runtime_error("quiet");
    });
    ASSERT_TRUE(sorvane::test::wait_until([&] { return runs == 3; }));
    sorvane::test::pump_events(10);

    // Three tasks threw but two warnings are expected, because the third was posted with the
    // policy that drops exceptions.
    ASSERT_EQ(Warning_collector::warnings.size(), 2);
    EXPECT_EQ(Warning_collector::warnings[0], "qvx::qt::post: Queued target threw an exception: boom");
    EXPECT_EQ(Warning_collector::warnings[1], "qvx::qt::post: Queued target threw an unknown exception.");
}

TEST(Qt_post, a_throwing_exception_policy_stays_inside_the_posted_call)
{
    QObject receiver;
    std::atomic<int> reported{0};
    std::atomic<int> later_runs{0};
    const auto throwing_policy = [&reported](std::exception_ptr) {
        ++reported;
        throw std::runtime_error("policy failed");
    };
    qvx::qt::post(&receiver, throwing_policy, [] { throw std::runtime_error("task failed"); });
    // Shows that the queue still works afterwards. An exception leaving the policy would have
    // reached the event loop and this call might never run.
    qvx::qt::post(&receiver, qvx::qt::ignore_exceptions, [&later_runs] { ++later_runs; });
    ASSERT_TRUE(sorvane::test::wait_until([&] { return later_runs == 1; }));
    EXPECT_EQ(reported, 1);
}

TEST(Qt_post, deleting_the_receiver_first_discards_the_work_and_releases_its_data)
{
    auto receiver = std::make_unique<QObject>();
    auto captured = std::make_shared<int>(5);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    // Moving the pointer into the task leaves the queued work as its sole owner, so the weak
    // pointer shows when that work is destroyed.
    ASSERT_EQ(qvx::qt::post(receiver.get(), qvx::qt::ignore_exceptions,
                            [captured = std::move(captured), &ran] { ran = *captured == 5; }),
              Post_result::posted);
    EXPECT_FALSE(watch.expired());
    receiver.reset();
    // Checked before any event is pumped: deleting the receiver destroys its pending work at once.
    EXPECT_TRUE(watch.expired());
    sorvane::test::pump_events(20);
    EXPECT_FALSE(ran);
}

TEST(Qt_post, argument_that_fails_to_copy_reports_storage_failure)
{
    struct Throws_on_copy {
        Throws_on_copy() = default;
        // The callable is passed as a const object, so storing it needs this copy. The failure
        // comes back as a result code and does not escape from post.
        Throws_on_copy(const Throws_on_copy&) { throw std::bad_alloc(); }
        void operator()() const {}
    };
    QObject receiver;
    const Throws_on_copy work;
    EXPECT_EQ(qvx::qt::post(&receiver, qvx::qt::ignore_exceptions, work), Post_result::storage_failed);
}

TEST(Qt_blocking_call, returns_the_result_from_the_receivers_thread)
{
    QObject receiver;
    Worker_thread worker;
    receiver.moveToThread(worker.thread());
    // Needs no atomic, as the caller is blocked while the worker writes it and reads it after the
    // call has returned.
    QThread* ran_on = nullptr;
    const int result = qvx::qt::blocking_call(&receiver, [&ran_on] {
        ran_on = QThread::currentThread();
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ran_on, worker.thread());
}

TEST(Qt_blocking_call, runs_inline_on_the_receivers_own_thread)
{
    QObject receiver;
    bool ran = false;
    // Queuing here would deadlock, since the waiting thread is the one that would have to run the
    // task. It runs directly, with no event loop needed.
    qvx::qt::blocking_call(&receiver, [&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(Qt_blocking_call, rethrows_the_tasks_exception_in_the_caller)
{
    QObject receiver;
    Worker_thread worker;
    receiver.moveToThread(worker.thread());
    // The caller sees the original exception type, not a Dispatch_error, so task failures and
    // dispatch failures can be told apart.
    EXPECT_THROW(qvx::qt::blocking_call(&receiver, [] { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
}

// Runs the call and returns the code of its Dispatch_error, with the text stored in message. If
// nothing is thrown, the test is marked as failed, and the returned "rejected" matches none of the
// codes the callers expect.
Dispatch_errc dispatch_error_code(const std::function<void()>& call, std::string* message)
{
    try {
        call();
    } catch (const Dispatch_error& error) {
        *message = error.what();
        return error.code();
    }
    ADD_FAILURE() << "no Dispatch_error";
    return Dispatch_errc::rejected;
}

TEST(Qt_blocking_call, dispatch_failures_are_typed)
{
    std::string message;
    EXPECT_EQ(dispatch_error_code([] { qvx::qt::blocking_call(nullptr, [] {}); }, &message),
              Dispatch_errc::null_receiver);
    EXPECT_EQ(message, "Qt dispatch receiver is null.");

    QObject detached;
    detached.moveToThread(nullptr);
    EXPECT_EQ(dispatch_error_code([&] { qvx::qt::blocking_call(&detached, [] {}); }, &message),
              Dispatch_errc::no_thread);
    EXPECT_EQ(message, "Qt dispatch receiver has no thread affinity.");

    std::unique_ptr<QObject> orphan;
    // The thread has ended by the time of the call. Waiting for it would never finish, so the call
    // must fail at once.
    std::thread([&orphan] { orphan = std::make_unique<QObject>(); }).join();
    EXPECT_EQ(dispatch_error_code([&] { qvx::qt::blocking_call(orphan.get(), [] {}); }, &message),
              Dispatch_errc::no_thread);
}

// Tells the test when the call has been queued.
struct Flag_observer {
    // A pointer, so the const submitted() can set the flag and copies of the observer share it.
    std::atomic<bool>* flag;
    void submitted() const { *flag = true; }
};

TEST(Qt_blocking_call, receiver_deleted_before_the_call_runs_is_cancelled)
{
    // The receiver lives on the main thread, which is busy waiting for the caller below.
    auto receiver = std::make_unique<QObject>();
    // The caller thread gets a plain pointer, so it does not touch the unique_ptr that this thread
    // resets.
    QObject* target = receiver.get();
    std::atomic<bool> task_ran{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> submitted{false};
    // Starts as a value other than the expected one, so a call that throws nothing fails the last
    // check.
    Dispatch_errc code = Dispatch_errc::rejected;
    std::thread caller([&] {
        try {
            qvx::qt::detail::blocking_call_impl(target, Flag_observer{&submitted},
                                                [&task_ran] { task_ran = true; });
        } catch (const Dispatch_error& error) {
            code = error.code();
        }
        finished = true;
    });
    // The main event loop must not run until the receiver is gone.
    while (!submitted)
        QThread::yieldCurrentThread();
    // Runs on the receiver's own thread after the call was queued, which destroys the queued call.
    // That must wake the waiting caller, or the join below would hang.
    receiver.reset();
    caller.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(task_ran);
    EXPECT_EQ(code, Dispatch_errc::cancelled);
}

}
