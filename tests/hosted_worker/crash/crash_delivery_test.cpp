// One crash, one set of signals: a crash reported twice, a report of an earlier host or of an idle session,
// and slots on `crashed` that destroy the session or move it to another thread while the delivery runs.

#include "tests/hosted_worker/crash/crash_fixture.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "tests/hosted_worker/support/take_back.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace hosted_worker_test {
namespace {

using Phase = qvx::QVX_Hosted_worker_session_phase;

// The exit carried by the reports the tests make up and expected from hosts really killed with
// SIGKILL, so both can be compared with the same trace lines.
const qvx::process_exit_t killed{2, SIGKILL};

// As the start's exit observation records a crash of the host on the session's start state.
void record_on_start_state(qvx::QVX_Hosted_worker_session& session, const Host_identity& host)
{
    // Only the three ids of the host are passed on; the rest of the identity may be filler. The
    // session must already hold its start state, since the crash is recorded there and in the
    // delivery registry.
    auto& state = qvx::Hosted_worker_crash_test_access::state(session);
    qvx::record_start_state_crash(state.start_state, state.delivery_registry,
                                  {host.instance_id, host.request_id, host.generation}, killed);
}

// A session that has never started, made to look as if it ran host 9 of start request 1, generation 4.
void pretend_host(qvx::QVX_Hosted_worker_session& session, Phase phase, bool unleased_custody)
{
    // The numbers are a contract with the tests: a report of instance 9, request 1, generation 4
    // names this host, and the same report with generation 3 names an earlier one.
    auto& state = qvx::Hosted_worker_crash_test_access::state(session);
    state.host_instance_id = 9;
    state.host_name = QStringLiteral("qvx_hosted_worker_host_9");
    state.start_request_id = 1;
    state.start_generation.store(4);
    // Written straight into the state, so the session takes on the phase without going through the
    // steps that lead to it.
    state.phase.store(int(phase));
    if (unleased_custody)
        state.host_custody =
            corvix::Managed_child_custody(std::make_shared<corvix::detail::Managed_child_custody_record>());
}

// Adds two direct ways to tell the session of a crash, so that tests can repeat and reorder
// reports that otherwise come from the host's real end. Both are expected to return true for a
// crash already delivered or for an earlier host: true does not mean that signals were emitted.
class hosted_worker_crash_reports : public Crash_fixture {
protected:
    // The session's start report for its current host.
    bool report_from_start_completion(const Host_identity& host)
    {
        // The request id comes before the instance id here, the other way round from
        // on_host_crashed; keep the two orders apart.
        return session->finish_crashed_start_request(host.request_id, host.instance_id, host.generation,
                                                     nullptr, {}, killed);
    }

    bool report_from_exit(const Host_identity& host)
    {
        return session->on_host_crashed(host.instance_id, host.request_id, host.generation, killed, false);
    }

    // The whole trace of one crash in its order: phase and running have dropped to 0 before the
    // error is told, and terminal_crash comes last. Tests compare the complete list, so a second
    // delivery shows up as extra lines. The error line must stay at index 3, where the phase table
    // picks it up.
    const QStringList one_crash{exit_line("crashed", killed), "phase 0", "running 0",
                                QStringLiteral("error ") + qvx::process_unexpected_exit_report(
                                                               QStringLiteral("Hosted worker host"), killed),
                                exit_line("terminal_crash", killed)};
};

// Each case reports the crash of a fresh host by a different route or in a different order and
// expects exactly one_crash. The session is reused, so each round has to end idle for the next
// start, and start_running has to leave an empty trace behind.
TEST_F(hosted_worker_crash_reports, a_crash_reported_more_than_once_is_delivered_once)
{
    use("tp_inputs");
    const struct {
        const char* name;
        // The host is killed, so that its exit is observed as well, some time later; a host left alive is
        // reaped by the delivery, and that exit is no crash.
        bool killed;
        // Runs before the exit's own record has come.
        std::function<void(const Host_identity&)> report;
    } cases[] = {{"the exit first, then the start completion", true, {}},
                 {"the start completion first, then the exit", true,
                  [this](const Host_identity& host) { report_from_start_completion(host); }},
                 {"recorded on the start state alone, its host still alive", false,
                  [this](const Host_identity& host) { record_on_start_state(*session, host); }},
                 {"recorded on the start state, then the exit", true,
                  [this](const Host_identity& host) { record_on_start_state(*session, host); }},
                 {"recorded on the start state and told by the start completion at once", true,
                  [this](const Host_identity& host) {
                      // No event loop runs between these two calls, so the start completion
                      // arrives right behind the record. With the real exit and the two late
                      // reports below, this case tells one crash five times.
                      record_on_start_state(*session, host);
                      report_from_start_completion(host);
                  }},
                 {"again from a slot on crashed", true, [this](const Host_identity& host) {
                      // The report re-enters the session in the middle of its own delivery. The
                      // connection is broken by its first emission, so a second `crashed` would
                      // show in the trace instead of reporting again. The host is captured by
                      // value because the slot runs after the report function has returned.
                      QObject::connect(
                          session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(),
                          [this, host] { report_from_exit(host); }, Qt::SingleShotConnection);
                  }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_running());
        // Read while the host still runs, because the reports made after its end must go on naming
        // this host.
        const Host_identity host = current_host(*session);
        const Clock::time_point killed_at = Clock::now();
        if (c.killed) {
            ASSERT_EQ(sorvane::test::signal_process(host.pid, SIGKILL), 0);
        }
        // The first case has no report of its own, and calling an empty std::function would throw.
        if (c.report)
            c.report(host);
        ASSERT_TRUE(wait_for(exit_line("terminal_crash", killed), killed_at));
        // terminal_crash may be there before the killed host's own exit has been observed; this
        // gives late reports time to add lines to the trace if they wrongly can.
        sorvane::test::pump_events(300);
        // The crash is over by now, and both reports are made before the trace is compared, so the
        // comparison covers them too.
        EXPECT_TRUE(report_from_start_completion(host));
        EXPECT_TRUE(report_from_exit(host));
        EXPECT_EQ(trace(), one_crash);
        EXPECT_EQ(session->phase(), Phase::idle);
    }
}

TEST_F(hosted_worker_crash_reports, a_crash_of_an_earlier_host_or_of_an_idle_session_changes_nothing)
{
    use("tp_inputs");
    // With restarting on, the kill below brings up a second host in the same session, which turns
    // the first into an earlier one.
    restart_after_crash(true, 3, 0);
    ASSERT_NO_FATAL_FAILURE(start_running());
    const Host_identity first = current_host(*session);
    const Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    // The end of the automatic restart: from here on the session runs a new host and `first` is
    // out of date.
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), killed_at));
    clear_trace();

    EXPECT_TRUE(report_from_exit(first));
    EXPECT_TRUE(report_from_start_completion(first));
    sorvane::test::pump_events(200);
    EXPECT_EQ(trace(), QStringList());
    // The stale reports must not take down the host that replaced the reported one.
    EXPECT_TRUE(session->running());

    ASSERT_TRUE(session->close_async());
    ASSERT_TRUE(wait_for(QStringLiteral("close_finished 0 0"), killed_at));
    clear_trace();
    // The ids are read after the close, so the report carries what the idle session itself holds
    // and not the ids of the host killed earlier.
    EXPECT_TRUE(report_from_exit(current_host(*session)));
    sorvane::test::pump_events(200);
    EXPECT_EQ(trace(), QStringList());
    EXPECT_EQ(session->phase(), Phase::idle);
}

// Calls on_host_crashed on bare sessions with a pretended host, so phase, pending start and
// custody can be combined freely without a process. The order of signals differs: an idle session
// that owes a start tells the error before `crashed`, a running one tells `crashed` first.
TEST_F(hosted_worker_crash_reports, what_a_crash_brings_depends_on_the_phase_and_what_is_still_owed)
{
    const QString report = one_crash[3];
    const struct {
        const char* name;
        Phase phase;
        // A start request still to be told its end.
        bool start_pending;
        // The session holds the host's custody without a lease: its cleanup is somebody else's.
        bool unleased_custody;
        // pretend_host sets generation 4, so 4 reports the current host and 3 an earlier one.
        unsigned long long reported_generation;
        QStringList signals_;
        // What on_host_crashed returns. It is false only in the case that still owes a start its
        // end, although the signals have all come by then; it is true even where nothing was
        // emitted.
        bool went_to_end;
    } cases[] = {
        {"idle, its start still to be told",
         Phase::idle,
         true,
         false,
         4,
         {report, exit_line("crashed", killed), exit_line("terminal_crash", killed), "start_finished 1 6"},
         false},
        {"idle, nothing owed", Phase::idle, false, false, 4, {}, true},
        {"in cleanup", Phase::cleanup, false, true, 4, {}, true},
        {"an earlier host", Phase::running, false, true, 3, {}, true},
        {"running, its cleanup somebody else's",
         Phase::running,
         false,
         true,
         4,
         {exit_line("crashed", killed), report, exit_line("terminal_crash", killed)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qvx::QVX_Hosted_worker_session bare;
        pretend_host(bare, c.phase, c.unleased_custody);
        auto& state = qvx::Hosted_worker_crash_test_access::state(bare);
        if (c.start_pending) {
            QString refusal;
            // This admitted terminal is the only difference between the first two cases: with it
            // the idle session emits four signals ending in start_finished, without it none.
            ASSERT_TRUE(bare.admit_lifecycle_terminal(
                qvx::reserve_lifecycle_terminal(qvx::Hosted_worker_lifecycle_terminal_kind::start, 1, 0),
                &refusal));
        }
        // Connections without a receiver object call their slot directly in the emitting thread,
        // so `seen` is complete when on_host_crashed returns and no event loop is needed.
        QStringList seen;
        QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::crashed,
                         [&](qvx::process_exit_t exit) { seen << exit_line("crashed", exit); });
        QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::terminal_crash,
                         [&](qvx::process_exit_t exit) { seen << exit_line("terminal_crash", exit); });
        // The text is read inside the slot, so the error must already be set when the signal goes
        // out.
        QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::last_error_changed,
                         [&] { seen << QStringLiteral("error ") + bare.last_error(); });
        QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::start_finished,
                         [&](const qvx::QVX_Hosted_worker_start_result& result) {
                             seen << QStringLiteral("start_finished %1 %2")
                                         .arg(int(result.outcome))
                                         .arg(int(result.failure_stage));
                         });
        // No case lists "phase", so any phase change fails the comparison.
        QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::phase_changed, [&] { seen << "phase"; });
        EXPECT_EQ(bare.on_host_crashed(9, 1, c.reported_generation, killed, false), c.went_to_end);
        EXPECT_EQ(seen, c.signals_);
        // The phase stays put in all cases, the running one included, and custody that was held is
        // still held afterwards.
        EXPECT_EQ(bare.phase(), c.phase);
        EXPECT_EQ(state.host_custody.record() != nullptr, c.unleased_custody);
    }
}

TEST_F(hosted_worker_crash_reports, a_crash_recorded_on_the_start_state_is_taken_after_more_urgent_work)
{
    qvx::QVX_Hosted_worker_session bare;
    pretend_host(bare, Phase::running, true);
    int crashes = 0;
    QObject::connect(&bare, &qvx::QVX_Hosted_worker_session::crashed, [&crashes] { ++crashes; });
    auto start = std::make_shared<qvx::Hosted_worker_start_state>();
    start->crash_delivery = qvx::reserve_crash_delivery();
    // Must be in place before the crash is recorded, because record_on_start_state hands over the
    // start state it finds here.
    qvx::Hosted_worker_crash_test_access::state(bare).start_state = start;
    record_on_start_state(bare, {9, 1, 4, {}, -1});
    // A phase publication takes the event the crash was recorded with.
    auto publication = std::make_shared<qvx::Hosted_worker_phase_publication>();
    publication->events = qvx::reserve_phase_delivery_events();
    publication->step = qvx::phase_step::stopped;
    qvx::Hosted_worker_provider_request_registry& registry = *bare.delivery_registry();
    {
        // Retaining the publication, posting its event and reading the source happen under one
        // lock, so nothing can change the source in between.
        const std::lock_guard lock(registry.mutex);
        qvx::retain_phase_publication_locked(registry, publication);
        qvx::post_phase_delivery_event_locked(registry, *publication);
        // The condition the test rests on: the publication now owns the delivery event. Otherwise
        // the crash could arrive by its own event and the test would show nothing.
        ASSERT_EQ(registry.source, qvx::Hosted_worker_owner_delivery_source::phase_publications);
    }
    EXPECT_TRUE(sorvane::test::wait_until([&] { return crashes > 0; }, 2000));
    // The crash must not have been lost to the publication, nor the publication to the crash: both
    // end, and the crash is told once.
    EXPECT_TRUE(publication->done());
    EXPECT_EQ(crashes, 1);
}

// A session that a slot of its own moves to `elsewhere`, and the thread that first emitted `signal` (waited for
// 10 s at most; null if it never came). At the end the session is taken back and deleted.
template <typename Signal>
class Emitted_after_move {
public:
    Emitted_after_move(qvx::QVX_Hosted_worker_session* session, Signal signal) : m_session(session)
    {
        // Started before any move, so the event loop is there to carry on the deliveries of a
        // session that arrives.
        m_elsewhere.start();
        // A direct connection runs the slot in whichever thread emits. An automatic one would
        // queue it to the session's thread and hide an emission from the wrong thread.
        QObject::connect(
            session, signal, session, [this] {
                QThread* expected = nullptr;
                // Only the first emission finds null and stores its thread; later ones leave it
                // unchanged.
                m_emitted_on.compare_exchange_strong(expected, QThread::currentThread());
            },
            Qt::DirectConnection);
    }
    ~Emitted_after_move()
    {
        // The order matters: a QObject can be moved only from the thread it lives in, so the
        // session is taken back while the other event loop still runs, then deleted here, and only
        // then is the thread stopped.
        take_back(m_session);
        delete m_session;
        m_elsewhere.quit();
        m_elsewhere.wait();
    }

    // To be called on the session's current thread; the tests do so from slots that have the
    // session as their receiver.
    void move_session() { m_session->moveToThread(&m_elsewhere); }
    QThread* elsewhere() { return &m_elsewhere; }
    QThread* emitted_on()
    {
        sorvane::test::wait_until([this] { return m_emitted_on.load() != nullptr; }, 10000);
        return m_emitted_on.load();
    }

private:
    // Owned: the tests create the session with new and leave its deletion to the destructor.
    qvx::QVX_Hosted_worker_session* m_session;
    QThread m_elsewhere;
    std::atomic<QThread*> m_emitted_on{nullptr};
};

TEST_F(hosted_worker_crash_reports, a_crash_recorded_on_the_start_state_is_announced_where_a_phase_slot_moved_the_session)
{
    auto* bare = new qvx::QVX_Hosted_worker_session;
    Emitted_after_move crashed(bare, &qvx::QVX_Hosted_worker_session::crashed);
    pretend_host(*bare, Phase::starting, true);
    QObject::connect(bare, &qvx::QVX_Hosted_worker_session::stopped, bare, [&crashed] { crashed.move_session(); });
    auto start = std::make_shared<qvx::Hosted_worker_start_state>();
    start->crash_delivery = qvx::reserve_crash_delivery();
    qvx::Hosted_worker_crash_test_access::state(*bare).start_state = start;
    // The host ends during the start; a phase publication takes the event the crash was recorded with, and its
    // `stopped` moves the session.
    record_on_start_state(*bare, {9, 1, 4, {}, -1});
    auto publication = std::make_shared<qvx::Hosted_worker_phase_publication>();
    publication->events = qvx::reserve_phase_delivery_events();
    publication->step = qvx::phase_step::stopped;
    // Without this the publication would have no `stopped` to emit, and the slot that moves the
    // session would not be reached through it.
    publication->emit_stopped = true;
    qvx::Hosted_worker_provider_request_registry& registry = *bare->delivery_registry();
    {
        const std::lock_guard lock(registry.mutex);
        qvx::retain_phase_publication_locked(registry, publication);
        qvx::post_phase_delivery_event_locked(registry, *publication);
        ASSERT_EQ(registry.source, qvx::Hosted_worker_owner_delivery_source::phase_publications);
    }
    // emitted_on waits first, so the publication is checked only after the crash has been
    // announced. A crash that never comes gives null and fails the comparison.
    EXPECT_EQ(crashed.emitted_on(), crashed.elsewhere());
    EXPECT_TRUE(publication->done());
}

TEST_F(hosted_worker_crash_reports, a_crash_run_outside_a_delivery_turn_goes_on_where_a_slot_on_crashed_moved_the_session)
{
    // How many of its reserved events the crash has left: none, once a flood of moves has spent them.
    for (const std::size_t events : {std::size_t{16}, std::size_t{0}}) {
        SCOPED_TRACE(events);
        auto* bare = new qvx::QVX_Hosted_worker_session;
        Emitted_after_move terminal(bare, &qvx::QVX_Hosted_worker_session::terminal_crash);
        QObject::connect(bare, &qvx::QVX_Hosted_worker_session::crashed, bare, [&terminal] { terminal.move_session(); });
        const std::shared_ptr<qvx::Hosted_worker_crash_delivery> delivery = crash_signals_delivery(*bare, killed);
        // With 0 the delivery has no reserved event left to follow the session with, yet
        // terminal_crash must still come from the other thread.
        delivery->events.resize(events);
        {
            qvx::Hosted_worker_provider_request_registry& registry = *bare->delivery_registry();
            const std::lock_guard lock(registry.mutex);
            // Makes this the delivery under way that the report below finds. The lock ends with
            // the block, before that report runs the slots.
            registry.crash_delivery = delivery;
        }
        // A second report of the crash runs the delivery under way at once, outside any turn of the owner thread.
        bare->on_host_crashed(9, 1, 4, killed, false);
        EXPECT_EQ(terminal.emitted_on(), terminal.elsewhere());
    }
}

TEST_F(hosted_worker_crash_reports, a_slot_on_crashed_that_destroys_the_session_ends_the_delivery)
{
    use("tp_inputs");
    ASSERT_NO_FATAL_FAILURE(start_running());
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(), [this] {
        // Destroys the sender during its own emission. The trace belongs to the fixture and
        // survives, and it may hold nothing after `crashed`: no phase, running, error or
        // terminal_crash line.
        session.reset();
    });
    ASSERT_TRUE(kill_host());
    ASSERT_TRUE(sorvane::test::wait_until([this] { return !session; }, 30000));
    sorvane::test::pump_events(300);
    EXPECT_EQ(trace(), QStringList({exit_line("crashed", killed)}));
}

TEST_F(hosted_worker_crash_reports, a_slot_on_crashed_that_moves_the_session_lets_the_delivery_go_on_there)
{
    use("tp_inputs");
    ASSERT_NO_FATAL_FAILURE(start_running());
    QThread elsewhere;
    elsewhere.start();
    QThread* home = QThread::currentThread();
    std::atomic<bool> moved{false};
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::crashed, session.get(),
                     [this, &elsewhere, &moved] { moved = session->moveToThread(&elsewhere); });
    // Which thread emitted what came after the move.
    QStringList threads;
    // The slots append from the other thread while the test reads from its own.
    std::mutex threads_mutex;
    const auto note_thread = [&] {
        const std::lock_guard lock(threads_mutex);
        threads << (QThread::currentThread() == &elsewhere ? QStringLiteral("elsewhere")
                                                           : QStringLiteral("home"));
    };
    // In one_crash both running and terminal_crash come after `crashed`, the point of the move, so
    // exactly two entries are expected, both from elsewhere.
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::running_changed, note_thread);
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::terminal_crash, note_thread);
    const Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    // Kept in a variable instead of asserted: an early return after the move would skip bringing
    // the session home and stopping the thread.
    const bool delivered = wait_for(exit_line("terminal_crash", killed), killed_at).has_value();
    EXPECT_TRUE(moved.load());
    EXPECT_TRUE(delivered);
    EXPECT_EQ(trace(), one_crash);
    {
        const std::lock_guard lock(threads_mutex);
        EXPECT_EQ(threads, QStringList({"elsewhere", "elsewhere"}));
    }
    EXPECT_EQ(session->phase(), Phase::idle);
    // Only the thread the session lives in may move it, so the call is sent there and waited for.
    // If the move failed, the session still lives here, and a blocking call to the own thread
    // would deadlock.
    if (moved)
        QMetaObject::invokeMethod(
            session.get(), [this, home] { session->moveToThread(home); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(session->thread(), home);
    // Stopped only once the session is home; destroying a QThread that still runs would abort the
    // program.
    elsewhere.quit();
    elsewhere.wait();
}

}
}
