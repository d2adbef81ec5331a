// The phase and what a change of it emits, in order: the change signals, a superseded publication's cancelled
// start, and publications that go on on another owner thread after a slot moved the session, or end when a
// slot destroyed it.
#include "delivery_fixture.h"
#include "tests/hosted_worker/support/queued_delivery_events.h"
#include "tests/hosted_worker/support/take_back.h"

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace qvx;
using Phase = QVX_Hosted_worker_session_phase;
using Kind = Hosted_worker_lifecycle_terminal_kind;
using Outcome = QVX_Hosted_worker_start_outcome;

TEST(hosted_worker_delivery_phases, a_phase_change_emits_what_changes_in_order)
{
    struct Case {
        Phase phase;
        QStringList emitted;
    };
    const Case cases[] = {
        {Phase::starting, {"phase_changed(1)", "starting_changed(true)"}},
        {Phase::running, {"phase_changed(2)", "starting_changed(false)", "running_changed(true)"}},
        {Phase::running, {}},
        {Phase::stopping, {"phase_changed(3)", "running_changed(false)"}},
        {Phase::cleanup, {"phase_changed(4)"}},
        {Phase::starting, {"phase_changed(1)", "starting_changed(true)"}},
        {Phase::idle, {"phase_changed(0)", "starting_changed(false)"}},
    };
    QVX_Hosted_worker_session session;
    Signal_log log(&session);
    for (const Case& c : cases) {
        session.set_phase(c.phase);
        EXPECT_EQ(log.take_texts(), c.emitted) << static_cast<int>(c.phase);
        EXPECT_EQ(session.phase(), c.phase);
    }
}

TEST(hosted_worker_delivery_phases, the_same_phase_only_goes_on_with_the_given_publication)
{
    QVX_Hosted_worker_session session;
    Signal_log log(&session);
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->step = phase_step::error;
    publication->error_text = QStringLiteral("Host lost");
    publication->after_error_step = phase_step::stopped;
    publication->emit_stopped = true;
    session.set_phase(Phase::idle, publication);
    EXPECT_EQ(log.texts(), (QStringList{"last_error_changed(Host lost)", "stopped"}));
    EXPECT_TRUE(publication->done());
    EXPECT_EQ(publication->events.size(), 9u);
}

TEST(hosted_worker_delivery_phases, a_finished_close_goes_idle_stopped_and_publishes_its_result)
{
    QVX_Hosted_worker_session session;
    session.set_phase(Phase::running);
    session.set_phase(Phase::stopping);
    Signal_log log(&session);
    const auto terminal = admitted_terminal(session, Kind::close, 8);
    terminal->user_requested = true;
    session.arbitrate_close_result(terminal, close_result(8, QVX_Hosted_worker_close_outcome::closed));
    const auto publication = terminal->close_publication;
    publication->step = phase_step::reset_after_stop;
    publication->emit_stopped = true;
    publication->after_stopped_step = phase_step::close_terminal;
    session.set_phase(Phase::stopping, publication);
    EXPECT_EQ(log.texts(), (QStringList{"phase_changed(0)", "stopped", "close_finished(8,0)"}));
    EXPECT_EQ(session.phase(), Phase::idle);
}

TEST(hosted_worker_delivery_phases, a_queued_publication_that_resets_the_session_does_not_hold_up_the_next)
{
    QVX_Hosted_worker_session session;
    session.set_phase(Phase::stopping);
    Signal_log log(&session);
    auto stopping = std::make_shared<Hosted_worker_phase_publication>();
    stopping->events = reserve_phase_delivery_events();
    stopping->step = phase_step::reset_after_stop;
    stopping->emit_stopped = true;
    // Overtaken by the reset's phase change, it still publishes its start.
    const auto terminal = admitted_terminal(session, Kind::start, 3);
    session.arbitrate_start_result(terminal, start_result(3, Outcome::failed));
    const auto next = terminal->start_publication;
    next->step = phase_step::started;
    Hosted_worker_provider_request_registry& registry = *session.delivery_registry();
    {
        const std::lock_guard lock(registry.mutex);
        for (const auto& publication : {stopping, next}) {
            publication->sequence = 1;
            retain_phase_publication_locked(registry, publication);
        }
        post_phase_delivery_event_locked(registry, *stopping);
    }
    drain_deliveries();
    EXPECT_EQ(log.texts(), (QStringList{"phase_changed(0)", "stopped", "start_finished(3,1)"}));
}

TEST(hosted_worker_delivery_phases, a_superseded_publication_publishes_its_unsettled_start_once_as_cancelled)
{
    QVX_Hosted_worker_session session;
    Signal_log log(&session);
    const auto terminal = admitted_terminal(session, Kind::start, 5);
    const auto publication = terminal->start_publication;
    publication->step = phase_step::started;
    // A second change while the first is still emitting.
    bool changed_again = false;
    QObject::connect(&session, &QVX_Hosted_worker_session::phase_changed, &session, [&](Phase phase) {
        if (phase == Phase::starting && !changed_again) {
            changed_again = true;
            session.set_phase(Phase::stopping);
        }
    });
    session.set_phase(Phase::starting, publication);
    EXPECT_EQ(log.texts(), (QStringList{"phase_changed(1)", "phase_changed(3)", "starting_changed(false)",
                                        "start_finished(5,2)"}));
    EXPECT_TRUE(publication->done());
    EXPECT_FALSE(session.start_terminal(5));
}

TEST(hosted_worker_delivery_phases, a_superseded_publication_keeps_a_settled_result_and_publishes_its_close)
{
    QVX_Hosted_worker_session session;
    Signal_log log(&session);
    const auto start = admitted_terminal(session, Kind::start, 5);
    const auto close = admitted_terminal(session, Kind::close, 6);
    close->user_requested = true;
    session.arbitrate_start_result(start, start_result(5, Outcome::failed));
    session.arbitrate_close_result(close, close_result(6, QVX_Hosted_worker_close_outcome::closed));
    const auto publication = start->start_publication;
    publication->close_terminal = close;
    publication->step = phase_step::started;
    // Numbered for a phase change that is no longer the current one: what is left is its two results.
    publication->sequence = 7;
    EXPECT_TRUE(session.continue_phase_publication(publication, session.owner_epoch()));
    EXPECT_EQ(log.texts(), (QStringList{"start_finished(5,1)", "close_finished(6,0)"}));
}

// The session starts on this thread; a slot on phase_changed moves it to `target`. What was left of the
// publication must arrive there, in order, once each.
void move_during_publication(QThread& target)
{
    auto* session = new QVX_Hosted_worker_session;
    Signal_log log(session);
    auto* counter = new Queued_delivery_counter(session);
    const auto terminal = admitted_terminal(*session, Kind::start, 9);
    session->arbitrate_start_result(terminal, start_result(9, Outcome::started));
    const auto publication = terminal->start_publication;
    publication->step = phase_step::started;
    QObject::connect(session, &QVX_Hosted_worker_session::phase_changed, session,
                     [session, &target] { session->moveToThread(&target); }, Qt::DirectConnection);
    session->set_phase(Phase::starting, publication);
    ASSERT_EQ(session->thread(), &target);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (log.entries().size() < 4 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QThread* here = QThread::currentThread();
    take_back(session);
    const std::vector<Logged_signal> entries = log.entries();
    ASSERT_EQ(log.texts(), (QStringList{"phase_changed(1)", "starting_changed(true)", "started",
                                        "start_finished(9,0)"}));
    EXPECT_EQ(entries[0].thread, here);
    for (std::size_t index = 1; index < entries.size(); ++index)
        EXPECT_EQ(entries[index].thread, &target) << entries[index].text.toStdString();
    EXPECT_EQ(counter->max_queued(), 1);
    delete session;
}

TEST(hosted_worker_delivery_phases, a_publication_goes_on_on_the_thread_a_slot_moved_the_session_to)
{
    QThread target;
    target.start();
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(move_during_publication(target));
        if (testing::Test::HasFailure())
            break;
    }
    target.quit();
    target.wait();
}

TEST(hosted_worker_delivery_phases, a_slot_that_destroys_the_session_ends_the_publication)
{
    using S = QVX_Hosted_worker_session;
    using Destroy = std::function<void()>;
    struct Case {
        const char* signal;
        std::function<void(S*, Destroy)> connect;
        QStringList emitted;
    };
    const Case cases[] = {
        // The destruction itself still publishes the start's chosen result, once.
        {"phase_changed", [](S* s, Destroy d) { QObject::connect(s, &S::phase_changed, s, d); },
         {"phase_changed(1)", "start_finished(9,0)"}},
        {"starting_changed", [](S* s, Destroy d) { QObject::connect(s, &S::starting_changed, s, d); },
         {"phase_changed(1)", "starting_changed(true)", "start_finished(9,0)"}},
        {"started", [](S* s, Destroy d) { QObject::connect(s, &S::started, s, d); },
         {"phase_changed(1)", "starting_changed(true)", "started", "start_finished(9,0)"}},
        {"start_finished", [](S* s, Destroy d) { QObject::connect(s, &S::start_finished, s, d); },
         {"phase_changed(1)", "starting_changed(true)", "started", "start_finished(9,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        auto* session = new S;
        Signal_log log(session);
        const auto terminal = admitted_terminal(*session, Kind::start, 9);
        session->arbitrate_start_result(terminal, start_result(9, Outcome::started));
        const auto publication = terminal->start_publication;
        publication->step = phase_step::started;
        const QPointer<S> guard(session);
        c.connect(session, [session] { delete session; });
        session->set_phase(Phase::starting, publication);
        EXPECT_TRUE(guard.isNull());
        EXPECT_EQ(log.texts(), c.emitted);
    }
}

}
}
