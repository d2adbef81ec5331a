// One crash, one set of signals: a crash reported twice, a report of an earlier host or of an idle session,
// and slots on `crashed` that destroy the session or move it to another thread while the delivery runs.

#include "tests/hosted_worker/crash/crash_fixture.h"

#include "tests/support/event_wait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace hosted_worker_test {
namespace {

using Phase = qvx::QVX_Hosted_worker_session_phase;

const qvx::process_exit_t killed{2, SIGKILL};

class hosted_worker_crash_reports : public Crash_fixture {
protected:
    // The session's start report for its current host.
    bool report_from_start_completion(const Host_identity& host)
    {
        return session->finish_crashed_start_request(host.request_id, host.instance_id, host.generation, nullptr,
                                                     {}, killed);
    }

    bool report_from_exit(const Host_identity& host)
    {
        return session->on_host_crashed(host.instance_id, host.request_id, host.generation, killed, false);
    }

    const QStringList one_crash{exit_line("crashed", killed), "phase 0", "running 0",
                                QStringLiteral("error ")
                                    + qvx::process_unexpected_exit_report(QStringLiteral("Hosted worker host"), killed),
                                exit_line("terminal_crash", killed)};
};

TEST_F(hosted_worker_crash_reports, a_crash_reported_more_than_once_is_delivered_once)
{
    use("tp_inputs");
    const struct {
        const char* name;
        // Runs with the host killed, before the exit's own report has come.
        std::function<void(const Host_identity&)> report;
    } cases[] = {
        {"the exit first, then the start completion", {}},
        {"the start completion first, then the exit",
         [this](const Host_identity& host) { report_from_start_completion(host); }},
        {"again from a slot on crashed", [this](const Host_identity& host) {
             QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(),
                              [this, host] { report_from_exit(host); }, Qt::SingleShotConnection);
         }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_running();
        const Host_identity host = current_host(*session);
        const Clock::time_point killed_at = Clock::now();
        ASSERT_TRUE(relay->signal_host(SIGKILL));
        if (c.report)
            c.report(host);
        ASSERT_TRUE(wait_for(exit_line("terminal_crash", killed), killed_at));
        sorvane::test::pump_events(300);
        EXPECT_TRUE(report_from_start_completion(host));
        EXPECT_TRUE(report_from_exit(host));
        EXPECT_EQ(trace(), one_crash);
        EXPECT_EQ(session->phase(), Phase::idle);
    }
}

TEST_F(hosted_worker_crash_reports, a_crash_of_an_earlier_host_or_of_an_idle_session_changes_nothing)
{
    use("tp_inputs");
    restart_after_crash(true, 3, 0);
    start_running();
    const Host_identity first = current_host(*session);
    const Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(relay->signal_host(SIGKILL));
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), killed_at));
    clear_trace();

    EXPECT_TRUE(report_from_exit(first));
    EXPECT_TRUE(report_from_start_completion(first));
    sorvane::test::pump_events(200);
    EXPECT_EQ(trace(), QStringList());
    EXPECT_TRUE(session->running());

    ASSERT_TRUE(session->close_async());
    ASSERT_TRUE(wait_for(QStringLiteral("close_finished 0 0"), killed_at));
    clear_trace();
    EXPECT_TRUE(report_from_exit(current_host(*session)));
    sorvane::test::pump_events(200);
    EXPECT_EQ(trace(), QStringList());
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_crash_reports, a_slot_on_crashed_that_destroys_the_session_ends_the_delivery)
{
    use("tp_inputs");
    start_running();
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(), [this] {
        relay.reset();
        session.reset();
    });
    ASSERT_TRUE(relay->signal_host(SIGKILL));
    ASSERT_TRUE(sorvane::test::wait_until([this] { return !session; }, 30000));
    sorvane::test::pump_events(300);
    EXPECT_EQ(trace(), QStringList({exit_line("crashed", killed)}));
}

TEST_F(hosted_worker_crash_reports, a_slot_on_crashed_that_moves_the_session_lets_the_delivery_go_on_there)
{
    use("tp_inputs");
    start_running();
    QThread elsewhere;
    elsewhere.start();
    QThread* home = QThread::currentThread();
    std::atomic<bool> moved{false};
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(),
                     [this, &elsewhere, &moved] { moved = session->moveToThread(&elsewhere); });
    // Which thread emitted what came after the move.
    QStringList threads;
    std::mutex threads_mutex;
    const auto note_thread = [&] {
        const std::lock_guard lock(threads_mutex);
        threads << (QThread::currentThread() == &elsewhere ? QStringLiteral("elsewhere") : QStringLiteral("home"));
    };
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::running_changed, note_thread);
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::terminal_crash, note_thread);
    const Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(relay->signal_host(SIGKILL));
    const bool delivered = wait_for(exit_line("terminal_crash", killed), killed_at).has_value();
    EXPECT_TRUE(moved.load());
    EXPECT_TRUE(delivered);
    EXPECT_EQ(trace(), one_crash);
    {
        const std::lock_guard lock(threads_mutex);
        EXPECT_EQ(threads, QStringList({"elsewhere", "elsewhere"}));
    }
    EXPECT_EQ(session->phase(), Phase::idle);
    if (moved)
        QMetaObject::invokeMethod(
            session.get(), [this, home] { session->moveToThread(home); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(session->thread(), home);
    elsewhere.quit();
    elsewhere.wait();
}

}
}
