// Starts through the session's own request: the signals of an admitted start against a real worker host, the
// refusals made before anything changes, the failures and cancellations that end a start with no host left
// behind, and a session that stays on its thread while its start or close runs.
#include "tests/hosted_worker/channels/channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/probe_lines.h"
#include "tests/hosted_worker/support/take_back.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Access = qvx::Hosted_worker_session_test_access;
using Phase = qvx::QVX_Hosted_worker_session_phase;
using Stage = qvx::QVX_Hosted_worker_start_failure_stage;

// Keeps the session's signals as text in the order they come, and the start results beside them,
// so that a test can compare a whole sequence at once and see that nothing else was emitted.
class hosted_worker_start : public Channels_fixture {
protected:
    // The base set-up comes first, since the connections below need the session. The session is
    // also their context object, so the slots run on its thread and the connections end with it.
    void SetUp() override
    {
        Channels_fixture::SetUp();
        auto* s = session.get();
        // The numbers in the trace are the enum values: 0 is idle, 1 starting and 3 stopping,
        // while 2 is what a start that succeeds goes to.
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::phase_changed, s,
                         [this](Phase p) { trace << QStringLiteral("phase %1").arg(int(p)); });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::starting_changed, s,
                         [this](bool v) { trace << QStringLiteral("starting %1").arg(v); });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::running_changed, s,
                         [this](bool v) { trace << QStringLiteral("running %1").arg(v); });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::started, s, [this] { trace << "started"; });
        // The trace shows the outcome as a number: 0 for started, 1 for failed, 2 for cancelled.
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::start_finished, s,
                         [this](const qvx::QVX_Hosted_worker_start_result& r) {
                             results.push_back(r);
                             trace << QStringLiteral("start_finished %1").arg(int(r.outcome));
                         });
    }

    // A worker that forwards providers starts only with a router to forward them to.
    void use(const char* plugin, QJsonObject payload = {})
    {
        // Inserted last, so it replaces a journal entry of the caller's payload. The path stays
        // the same through a test, so the journal of several starts collects in one file.
        payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
        session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        session->set_worker_dll_path(test_library(plugin));
        // A router set earlier is kept, so a test may call this again to change the payload or the
        // library.
        if (!session->provider_router())
            session->set_provider_router(std::make_shared<qvx::QVX_control_router>());
    }

    // Waits for a start result and returns the first one held. A result left from an earlier start
    // satisfies it at once, so a test with several starts clears the results before each. When
    // none comes, the expectation fails and an empty result is returned, so the caller can go on
    // to its own checks.
    qvx::QVX_Hosted_worker_start_result finished()
    {
        EXPECT_TRUE(sorvane::test::wait_until([this] { return !results.empty(); }, 40000));
        return results.empty() ? qvx::QVX_Hosted_worker_start_result{} : results.front();
    }

    // Filled by the slots above. last_error_changed is not among them, so an empty trace does not
    // say that the error stayed as it was.
    QStringList trace;
    std::vector<qvx::QVX_Hosted_worker_start_result> results;
};

TEST_F(hosted_worker_start, an_admitted_start_runs_the_worker_and_says_so_in_order)
{
    use("tp_full");
    // The call returns once the start is admitted, with the phase already at starting. The outcome
    // comes later, through the signals that finished() waits for.
    ASSERT_TRUE(session->start_async());
    EXPECT_EQ(session->phase(), Phase::starting);
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::started) << result.error.toStdString();
    EXPECT_EQ(result.request_id, 1U);
    // The phase changes before the starting and running flags do, and start_finished comes last,
    // so a slot of it finds the session in its final state.
    EXPECT_EQ(trace, QStringList({"phase 1", "starting 1", "phase 2", "starting 0", "running 1", "started",
                                  "start_finished 0"}));
    EXPECT_TRUE(session->running());
    EXPECT_EQ(session->start_generation(), 1U);
    EXPECT_EQ(session->last_error(), QString());
}

TEST_F(hosted_worker_start, a_start_is_refused_while_one_is_in_progress_or_the_worker_runs)
{
    use("tp_full");
    ASSERT_TRUE(session->start_async());
    // The refusal sets the error text but leaves the first start alone, which still ends as
    // started below.
    EXPECT_FALSE(session->start_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker start is already in progress"));
    ASSERT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
    EXPECT_FALSE(session->start_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker session is already running"));
    // A refused start emits no start_finished: three calls, one of them admitted, leave one
    // result.
    EXPECT_EQ(results.size(), 1U);
}

TEST_F(hosted_worker_start, refusals_change_nothing_but_the_error)
{
    use("tp_full");
    // Made after use(), so that it counts the changes of the refusals alone.
    QSignalSpy errors(session.get(), &qvx::QVX_Hosted_worker_session::last_error_changed);
    EXPECT_FALSE(session->start_async_until(Clock::now() - 1s));
    EXPECT_FALSE(session->start_async_until(Clock::time_point{}));
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker start deadline must be in the future"));
    // Two refusals with the same text make one change, since the signal comes only when the text
    // differs.
    EXPECT_EQ(errors.count(), 1);

    // The phases are stored straight into the session's state. That emits no phase_changed, so the
    // trace can still be expected empty at the end.
    const auto stopping = [this] { Access::state(*session).phase.store(int(Phase::stopping)); };
    const auto cleanup = [this] { Access::state(*session).phase.store(int(Phase::cleanup)); };
    const struct {
        std::function<void()> arrange;
        const char* text;
    } cases[] = {
        {stopping, "Hosted worker session is stopping"},
        {cleanup, "Hosted worker cleanup authority is retained by the runtime"},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_FALSE(session->start_async());
        EXPECT_EQ(session->last_error(), QString::fromUtf8(c.text));
    }
    // Put back by hand, or the next refusals would be for the phase and not for what they are
    // meant to test.
    Access::state(*session).phase.store(int(Phase::idle));

    // A library that is not there is refused by the call itself. The text may differ, so only its
    // presence is checked.
    session->set_worker_dll_path(tmpdir.filePath(QStringLiteral("missing/libnothing.so")));
    EXPECT_FALSE(session->start_async());
    EXPECT_FALSE(session->last_error().isEmpty());

    use("tp_full");
    // At the largest value one more start would wrap the generation round to 0, so the start is
    // refused and the value stays where it is.
    Access::state(*session).start_generation.store(std::numeric_limits<unsigned long long>::max());
    EXPECT_FALSE(session->start_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker generation is exhausted"));
    EXPECT_EQ(session->start_generation(), std::numeric_limits<unsigned long long>::max());
    EXPECT_TRUE(trace.isEmpty()) << trace.join(',').toStdString();
    EXPECT_TRUE(results.empty());
}

TEST_F(hosted_worker_start, a_start_off_the_owner_thread_is_refused_without_an_error)
{
    use("tp_full");
    // A known text to find again: the refusal on the wrong thread must neither replace nor clear
    // it.
    session->set_last_error(QStringLiteral("earlier"));
    // Begins as true, so that the false expected below can only come from the call. The join makes
    // it visible to this thread.
    bool admitted = true;
    std::thread([&] { admitted = session->start_async(); }).join();
    EXPECT_FALSE(admitted);
    EXPECT_EQ(session->last_error(), QStringLiteral("earlier"));
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_start, a_failed_start_ends_failed_at_its_stage_and_leaves_the_session_idle)
{
    // This library passes the checks made at admission, so the call returns true and the failure
    // arrives later as a result, at the load stage.
    use("tp_bad_abi");
    ASSERT_TRUE(session->start_async());
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_EQ(result.failure_stage, Stage::load);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(session->last_error(), result.error);
    EXPECT_EQ(session->phase(), Phase::idle);
    // Only the two ends of the trace are fixed, together with the absence of a started signal
    // between them.
    EXPECT_EQ(trace.first(), QStringLiteral("phase 1"));
    EXPECT_EQ(trace.last(), QStringLiteral("start_finished 1"));
    EXPECT_FALSE(trace.contains(QStringLiteral("started")));
}

TEST_F(hosted_worker_start, a_worker_that_fails_to_create_ends_the_start_at_the_start_stage)
{
    // The payload has the plug-in answer qvx_create with 1 and the text "no". The library itself
    // loads, so the failure belongs to the start stage and not to the load stage.
    use("tp_full", QJsonObject{{"results", QJsonObject{{"qvx_create", QJsonArray{1}}}},
                               {"errors", QJsonObject{{"qvx_create", "no"}}}});
    ASSERT_TRUE(session->start_async());
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_EQ(result.failure_stage, Stage::start) << result.error.toStdString();
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("ERROR:"))) << result.error.toStdString();
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_start, a_start_past_its_deadline_ends_at_the_deadline_stage)
{
    use("tp_full");
    // The deadline is still ahead when the call checks it, so the start is admitted and the
    // deadline ends it afterwards. The check on the text takes its beginning only, which fits both
    // the text for before the launch and the one for during it.
    ASSERT_TRUE(session->start_async_until(Clock::now() + 1ms));
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_EQ(result.failure_stage, Stage::deadline);
    // Before or during the launch, as the machine's speed has it.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Hosted worker start deadline expired")))
        << result.error.toStdString();
    EXPECT_EQ(session->phase(), Phase::idle);
}

// A slot of the start's own signals outlasts the deadline: the start ends before anything is spawned.
TEST_F(hosted_worker_start, a_deadline_passed_before_the_launch_ends_the_start_there)
{
    use("tp_full");
    // The signal is emitted inside start_async on this thread, so the sleep holds the start up for
    // 30 ms. The deadline of 10 ms has then passed for certain when the launch would come.
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::starting_changed, session.get(),
                     [](bool starting) {
                         if (starting)
                             std::this_thread::sleep_for(30ms);
                     });
    ASSERT_TRUE(session->start_async_until(Clock::now() + 10ms));
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_EQ(result.failure_stage, Stage::deadline);
    EXPECT_EQ(result.error, QStringLiteral("Hosted worker start deadline expired before launch"));
    EXPECT_EQ(session->last_error(), result.error);
    // No host was ever spawned for this start, which sets it apart from a deadline met during the
    // launch.
    EXPECT_EQ(result.host_occurrences, 0U);
    EXPECT_EQ(session->phase(), Phase::idle);
    // A start that fails goes back to phase 0 before starting turns false, and running is never
    // signalled.
    EXPECT_EQ(trace, QStringList({"phase 1", "starting 1", "phase 0", "starting 0", "start_finished 1"}));
}

TEST_F(hosted_worker_start, a_host_that_exits_at_once_fails_the_start_and_leaves_nothing)
{
    use("tp_full");
    // The program put in the host's place exits with code 1, which the result must hand on as
    // host_exit_code.
    session->set_host_executable_path(QStringLiteral(TEST_HOST_EXIT1));
    const auto begun = Clock::now();
    ASSERT_TRUE(session->start_async());
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(session->phase(), Phase::idle);
    // Its exit ends the start, long before the 15 s the host had to get ready, as the crash it is.
    EXPECT_LT(Clock::now() - begun, 5s);
    EXPECT_EQ(result.failure_stage, Stage::crash);
    EXPECT_TRUE(result.host_exited);
    EXPECT_EQ(result.host_exit_code, 1);
    EXPECT_EQ(results.size(), 1U);
}

// The host goes while the start call runs: whichever of its exit notice and the failed call comes first, the
// start ends once, through the crash, with the signal that ended the host. A notice later than the second the
// failed call waits for it (a busy machine) leaves the crash inferred, its exit unknown.
TEST_F(hosted_worker_start, a_host_that_dies_in_the_start_call_ends_the_start_through_its_crash)
{
    use("tp_full", QJsonObject{{"abort_in", "qvx_create"}});
    ASSERT_TRUE(session->start_async());
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed) << result.error.toStdString();
    EXPECT_EQ(result.failure_stage, Stage::crash) << result.error.toStdString();
    // With the exit notice in time, the code is the signal that abort raises, SIGABRT. Without it
    // the exit is unknown and the code stays 0, so both endings pass.
    EXPECT_EQ(result.host_exit_code, result.host_exited ? SIGABRT : 0);
    EXPECT_EQ(session->last_error(), result.error);
    EXPECT_EQ(session->phase(), Phase::idle);
    // Lets a notice that is still queued be delivered, so that a second result for the same start
    // would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(results.size(), 1U);
    EXPECT_FALSE(trace.contains(QStringLiteral("started")));
}

// The host's exit notice comes while the launch still runs, as the runtime's exit dispatcher would give it: a
// notice for this very start makes its completion a crash, however well the launch ended; one for an older
// generation changes nothing.
TEST_F(hosted_worker_start, an_exit_recorded_before_the_completion_turns_the_start_into_its_crash)
{
    // The create call sleeps for 300 ms, so the launch is still under way when the exit is
    // recorded right after start_async returns.
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 300}}}});
    const struct {
        // How far the notice's generation lies behind the running start: 0 names this start, 1 the
        // one before it.
        unsigned long long generation_back;
        qvx::QVX_Hosted_worker_start_outcome outcome;
    } cases[] = {
        {0, qvx::QVX_Hosted_worker_start_outcome::failed},
        {1, qvx::QVX_Hosted_worker_start_outcome::started},
    };
    for (const auto& c : cases) {
        if (session->running()) {
            ASSERT_TRUE(session->stop());
        }
        auto& state = Access::state(*session);
        // The crashed start's launch goes on until its plug-in call returns; a new start waits for it.
        ASSERT_TRUE(sorvane::test::wait_until(
            [&state] { return !state.start_operation || state.start_operation->settled(); }));
        // finished() returns the front entry, so the result of the round before has to go first.
        results.clear();
        ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
        // In the first round the start has generation 1 and the notice names 1 - 0 = 1, a match.
        // In the second the start has generation 2 and the notice names 2 - 1 = 1, which is the
        // ended start, so the worker comes up as if nothing was recorded.
        qvx::record_start_state_crash(state.start_state, state.delivery_registry,
                                      {state.host_instance_id, state.start_request_id,
                                       session->start_generation() - c.generation_back},
                                      qvx::process_exit_t{2, SIGKILL});
        const auto result = finished();
        EXPECT_EQ(result.outcome, c.outcome) << result.error.toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(results.size(), 1U);
        if (c.outcome == qvx::QVX_Hosted_worker_start_outcome::failed) {
            EXPECT_EQ(result.failure_stage, Stage::crash);
            // The code comes from the notice made up above and not from the host, which was not
            // killed at that point.
            EXPECT_EQ(result.host_exit_code, SIGKILL);
            EXPECT_EQ(session->phase(), Phase::idle);
        }
    }
}

// A slot moves the session to another thread before its start was handed to its launch: the launch is admitted
// again for that thread, and the start ends there.
TEST_F(hosted_worker_start, a_start_whose_session_moved_before_its_launch_ends_on_the_new_thread)
{
    use("tp_full");
    QThread target;
    ASSERT_NO_FATAL_FAILURE(target.start());
    // The result arrives on the target thread while this one polls for it, so both go through the
    // mutex. The test keeps its own result, as the fixture's slots now run on the target thread
    // too.
    std::mutex mutex;
    std::optional<qvx::QVX_Hosted_worker_start_result> result;
    QThread* finished_on = nullptr;
    auto* s = session.get();
    // Runs inside start_async, on the thread the session still lives on, which is the one Qt lets
    // an object be moved away from. The direct connection makes the move happen before the
    // emission returns.
    QObject::connect(
        s, &qvx::QVX_Hosted_worker_session::starting_changed, s,
        [s, &target](bool starting) {
            if (starting)
                s->moveToThread(&target);
        },
        Qt::DirectConnection);
    QObject::connect(
        s, &qvx::QVX_Hosted_worker_session::start_finished, s,
        [&](const qvx::QVX_Hosted_worker_start_result& finished) {
            const std::lock_guard lock(mutex);
            result = finished;
            finished_on = QThread::currentThread();
        },
        Qt::DirectConnection);
    ASSERT_TRUE(session->start_async());
    // The move was made during the call, so it has taken effect as soon as start_async returns.
    EXPECT_EQ(session->thread(), &target);
    EXPECT_TRUE(sorvane::test::wait_until(
        [&] {
            const std::lock_guard lock(mutex);
            return result.has_value();
        },
        40000));
    // Comes before quit, while the target thread still runs its event loop: an object can be moved
    // away only by the thread it lives on. The thread must then have ended before its QThread is
    // destroyed at the end of the test.
    take_back(s);
    target.quit();
    target.wait();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, qvx::QVX_Hosted_worker_start_outcome::started) << result->error.toStdString();
    EXPECT_EQ(finished_on, &target);
    EXPECT_TRUE(session->running());
}

// Asked after the host instance is allocated; a refusal takes the start back, keeping only the generation it
// used up.
TEST_F(hosted_worker_start, a_cancelled_start_ends_as_cancelled_and_leaves_no_host)
{
    EXPECT_FALSE(session->cancel_start_request()) << "nothing to cancel while idle";
    EXPECT_EQ(session->phase(), Phase::idle);
    // A create call of 3 s leaves enough time to cancel while it runs.
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 3000}}}});
    // The first round cancels before the event loop has run again, the second once the worker is
    // being created. Both have to end the same way.
    for (const bool in_create : {false, true}) {
        SCOPED_TRACE(in_create ? "while the worker is created" : "at once");
        results.clear();
        // The journal is kept from one round to the next, so a new create shows as a count above
        // the one taken here, not as a count of 1.
        const qsizetype creates = journal_lines().filter(QStringLiteral("qvx_create")).size();
        ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
        if (in_create) {
            ASSERT_TRUE(sorvane::test::wait_until(
                [&] { return journal_lines().filter(QStringLiteral("qvx_create")).size() > creates; }, 20000)) << session->last_error().toStdString();
        }
        // Cancelling only begins the end: the phase is stopping at once, and the cancelled result
        // and the idle phase are waited for.
        EXPECT_TRUE(session->cancel_start_request());
        EXPECT_EQ(session->phase(), Phase::stopping);
        EXPECT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::cancelled) << session->last_error().toStdString();
        EXPECT_TRUE(sorvane::test::wait_until([this] { return session->phase() == Phase::idle; }, 20000));
        // The custody record is empty again, so the session holds no host from the cancelled
        // start.
        EXPECT_FALSE(Access::state(*session).host_custody.record());
        EXPECT_EQ(results.size(), 1U);
    }
    // The custody tells only what the session knows. This counts the processes that carry the
    // test's marker in their environment, so a host left running would be found.
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000));
}

TEST_F(hosted_worker_start, the_native_admission_handler_may_refuse_a_start)
{
    use("tp_full");
    // A text from the handler is used as it is, an empty one gets a standard text, and an
    // exception becomes a refusal with a text of its own that does not repeat what was thrown.
    const struct {
        const char* reason;
        bool throws;
        const char* text;
    } cases[] = {
        {"no room for another worker", false, "no room for another worker"},
        {"", false, "Hosted worker native admission was refused"},
        {"", true, "Hosted worker native admission failed"},
    };
    for (const auto& c : cases) {
        std::vector<unsigned long long> asked;
        // The handler refers to variables of this round of the loop. The next round replaces it,
        // and the one set after the loop captures nothing, so none is called after its variables
        // are gone.
        session->set_native_admission_handler(
            [&](unsigned long long id, unsigned long long generation, unsigned long long host, QString* reason) {
                asked = {id, generation, host};
                if (c.throws)
                    throw std::runtime_error("handler failed");
                *reason = QString::fromUtf8(c.reason);
                return false;
            });
        const unsigned long long generation = session->start_generation();
        EXPECT_FALSE(session->start_async());
        EXPECT_EQ(session->last_error(), QString::fromUtf8(c.text));
        // The generation is counted up before the handler is asked and is not given back: three
        // refusals take it from 0 to 3.
        EXPECT_EQ(session->start_generation(), generation + 1);
        ASSERT_EQ(asked.size(), 3U);
        EXPECT_EQ(asked[0], session->session_id());
        EXPECT_EQ(asked[1], generation + 1);
        EXPECT_NE(asked[2], 0U);
        EXPECT_EQ(session->phase(), Phase::idle);
        EXPECT_FALSE(Access::state(*session).start_state);
    }
    // The handler is asked before any signal is emitted, so a refused start never shows as a phase
    // change.
    EXPECT_TRUE(trace.isEmpty()) << trace.join(',').toStdString();

    session->set_native_admission_handler([](unsigned long long, unsigned long long, unsigned long long, QString*) {
        return true;
    });
    ASSERT_TRUE(session->start_async());
    EXPECT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
}

// Every start reserves its host's custody lease for a start: once the session's native recovery is sealed for
// starts there is none, and the start is refused with nothing left reserved.
TEST_F(hosted_worker_start, a_start_without_a_custody_lease_is_refused)
{
    use("tp_full");
    // Sealing leaves the session otherwise in order, so the lease is the only thing this start
    // lacks.
    Access::state(*session).native_recovery.seal_startup();
    const unsigned long long generation = session->start_generation();
    EXPECT_FALSE(session->start_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker start terminal reservation is unavailable"));
    EXPECT_EQ(session->start_generation(), generation + 1);
    EXPECT_EQ(session->phase(), Phase::idle);
    EXPECT_FALSE(Access::state(*session).start_state);
    // The count is read from the runtime and not from the session, so a lease that the refused
    // start had left behind would still be seen.
    EXPECT_EQ(qvx::QVX_RemoteRuntime::detail::custody_lease_counts().reserved, 0U);
    EXPECT_TRUE(trace.isEmpty()) << trace.join(',').toStdString();
}

// The start's terminal enters the backlog last, after its lifecycle operation was admitted: a terminal that
// cannot be stored there refuses the start, and one whose id is already there refuses it without a text.
TEST_F(hosted_worker_start, a_start_whose_terminal_cannot_be_registered_is_refused_and_leaves_nothing)
{
    use("tp_full");
    // A reference to the backlog the session really uses, so what the cases arrange here is met by
    // the next start.
    auto& terminals = session->delivery_registry()->start_terminals;
    const struct {
        const char* name;
        std::function<void()> arrange;
        const char* text;
    } cases[] = {
        // The next insertion would need more buckets than memory can hold.
        {"the backlog cannot grow", [&] { terminals.max_load_factor(1e-18f); },
         "Hosted worker start terminal reservation is unavailable"},
        {"the id is taken",
         [&] {
             // Takes the id the next start will use. The refused start before left the request id
             // at 0, so the id taken here is 0 + 1 = 1.
             const unsigned long long next = Access::state(*session).start_request_id + 1;
             terminals.emplace(next, qvx::reserve_lifecycle_terminal(qvx::Hosted_worker_lifecycle_terminal_kind::start,
                                                                      next, 0));
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier refusal's text, which the start clears before it reserves anything.
        EXPECT_FALSE(session->start_async_until(Clock::time_point{}));
        c.arrange();
        // A copy taken after the arranging, so it holds the entry the second case put in: the
        // refusal must not remove a terminal that is not its own.
        const auto held = terminals;
        const unsigned long long generation = session->start_generation();
        EXPECT_FALSE(session->start_async());
        // For the taken id the text is empty: the start cleared the earlier refusal's text and
        // then set none.
        EXPECT_EQ(session->last_error().toStdString(), c.text);
        EXPECT_EQ(session->start_generation(), generation + 1);
        EXPECT_EQ(session->phase(), Phase::idle);
        // The id goes back to 0 although the generation stays used up, so the two do not run in
        // step after a refusal.
        EXPECT_EQ(Access::state(*session).start_request_id, 0U);
        EXPECT_FALSE(Access::state(*session).start_state);
        EXPECT_FALSE(Access::state(*session).start_operation) << "the admitted operation was settled";
        EXPECT_EQ(terminals, held) << "the backlog is as it was";
        // The settled operation lets the start's lease go once the lifecycle machinery has dropped it.
        EXPECT_TRUE(sorvane::test::wait_until(
            [] { return qvx::QVX_RemoteRuntime::detail::custody_lease_counts().reserved == 0; }, 10000));
        // Takes away what the case arranged. With the entry or the load factor left in place, the
        // start after the loop would be refused as well.
        terminals.clear();
        terminals.max_load_factor(1.0f);
    }
    EXPECT_TRUE(trace.isEmpty()) << trace.join(',').toStdString();
    ASSERT_TRUE(session->start_async());
    EXPECT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
}

// A host an earlier cleanup could not reap is still owed: the next start reaps it before anything else.
TEST_F(hosted_worker_start, a_start_reaps_the_host_still_owed_before_it_spawns_another)
{
    use("tp_full");
    ASSERT_TRUE(session->start_async());
    ASSERT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
    auto& state = Access::state(*session);
    // The copy goes on naming the first host after the session's state has let go of it or taken
    // another.
    const corvix::Managed_child_custody owed = state.host_custody;
    ASSERT_TRUE(owed.record());
    // Together with the flag below this makes up the state after a cleanup that failed: the
    // session is idle, but its host still runs and is owed.
    state.phase.store(int(Phase::idle));
    state.adverse_cleanup_pending = true;
    results.clear();

    ASSERT_TRUE(session->start_async());
    // Checked right after the call returns, with no waiting: the old host is let go within
    // start_async itself. Its exit may take longer and is waited for.
    EXPECT_EQ(owed.status().release, 2U);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return owed.status().exited == 1; }, 5000));
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::started) << result.error.toStdString();
    // The session now holds another record, so the result above belongs to a new host and not to
    // the old one.
    EXPECT_NE(state.host_custody.record(), owed.record());
    EXPECT_FALSE(state.adverse_cleanup_pending);
}

TEST_F(hosted_worker_start, a_host_that_never_gets_ready_is_reaped_when_the_deadline_passes)
{
    use("tp_full");
    // The program in the host's place never reports ready, so only the deadline can end this
    // start.
    session->set_host_executable_path(QStringLiteral(TEST_HOST_SILENT));
    ASSERT_TRUE(session->start_async_until(Clock::now() + 2000ms));
    const auto result = finished();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_start_outcome::failed);
    EXPECT_EQ(result.failure_stage, Stage::deadline);
    // The text lacks the "before launch" ending of the earlier test: the host was already being
    // waited for when the two seconds ran out.
    EXPECT_EQ(result.error, QStringLiteral("Hosted worker start deadline expired"));
    EXPECT_EQ(session->phase(), Phase::idle);
}

// The remote surface follows the starts: each one arms it for its own generation and connects it to its host.
TEST_F(hosted_worker_start, each_start_connects_the_surface_for_its_own_generation)
{
    use("tp_full");
    // The loop counter is also the generation expected, since each admitted start counts it up by
    // one, beginning at 1.
    for (unsigned long long generation = 1; generation <= 2; ++generation) {
        results.clear();
        ASSERT_TRUE(session->start_async());
        ASSERT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
        const qvx::QVX_Remote_surface_attachment attachment = session->remote_surface_attachment();
        EXPECT_EQ(attachment.start_generation, generation);
        EXPECT_TRUE(attachment.connected);
        EXPECT_TRUE(session->connected());
        // A running session refuses another start, so the second round needs this stop. It also
        // takes the connection down before it returns.
        ASSERT_TRUE(session->stop());
        EXPECT_FALSE(session->connected());
    }
}

// A session destroyed while its launch runs: the host the launch leaves behind is reaped, not kept until the
// runtime shuts down.
TEST_F(hosted_worker_start, a_session_destroyed_during_its_launch_leaves_no_host)
{
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 1000}}}});
    ASSERT_TRUE(session->start_async());
    // The journal entry shows that a host is up and inside its create call, so the session is
    // destroyed in the middle of the launch and not before it.
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return journal_lines().filter(QStringLiteral("qvx_create")).size() == 1; }, 20000)) << session->last_error().toStdString();
    session.reset();
    // With the session gone there is no state left to ask, so the host is looked for among the
    // processes by its marker.
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 10000));
}

// Without a runtime, or with one founded for transport only, no start goes further than the check.
TEST(hosted_worker_start_runtime, a_start_needs_a_runtime_that_runs_local_hosted_workers)
{
    using Runtime = qvx::QVX_RemoteRuntime;
    // A session can be made without a runtime. Its start is refused with a text that says so.
    qvx::QVX_Hosted_worker_session idle_session;
    EXPECT_FALSE(idle_session.start_async());
    EXPECT_EQ(idle_session.last_error(), QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));

    // Laid out as main's arguments are, with a null at the end, and static so that they outlast
    // whatever the runtime keeps of them.
    static char program_name[] = "hosted_worker_start";
    static char* program_argv[] = {program_name, nullptr};
    ASSERT_TRUE(Runtime::initialize_transport_only(1, program_argv));
    {
        // The inner block ends the session before the runtime it used is shut down.
        qvx::QVX_Hosted_worker_session session;
        EXPECT_FALSE(session.start_async());
        EXPECT_EQ(session.last_error(), QStringLiteral("QVX_RemoteRuntime was initialized for transport only; "
                                                       "local hosted workers are unavailable"));
        EXPECT_EQ(session.phase(), Phase::idle);
        // This refusal comes before the generation is counted up, unlike one by the native
        // admission handler, which uses a generation.
        EXPECT_EQ(session.start_generation(), 0U);
    }
    Runtime::shutdown();
    EXPECT_TRUE(hosted_worker_test::runtime_finalized());
}

// The same rig, for the ends of a worker: close_async, stop, and a close that takes a start over.
class hosted_worker_close : public hosted_worker_start {
protected:
    // The start fixture's set-up makes its connections first, and the ones here write to the same
    // trace, so starts and closes can be compared in one sequence.
    void SetUp() override
    {
        hosted_worker_start::SetUp();
        auto* s = session.get();
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::stopped, s, [this] { trace << "stopped"; });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::close_finished, s,
                         [this](const qvx::QVX_Hosted_worker_close_result& r) {
                             closes.push_back(r);
                             trace << QStringLiteral("close_finished %1").arg(int(r.outcome));
                         });
    }

    // Brings a worker up and empties the trace, so that a test sees only the signals of the
    // worker's end. A failed assertion here leaves just this method, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void run_worker(QJsonObject payload = {})
    {
        use("tp_full", std::move(payload));
        ASSERT_TRUE(session->start_async());
        ASSERT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
        trace.clear();
    }

    // Waits for a close result as finished() does for a start, and likewise returns an empty one
    // after a failed expectation when none comes.
    qvx::QVX_Hosted_worker_close_result closed()
    {
        EXPECT_TRUE(sorvane::test::wait_until([this] { return !closes.empty(); }, 40000));
        return closes.empty() ? qvx::QVX_Hosted_worker_close_result{} : closes.front();
    }

    std::vector<qvx::QVX_Hosted_worker_close_result> closes;
};

TEST_F(hosted_worker_close, a_close_unloads_the_worker_once_and_lets_the_host_go)
{
    ASSERT_NO_FATAL_FAILURE(run_worker());
    // Copied before the close, since the session drops its own record and the host's end still has
    // to be watched.
    const corvix::Managed_child_custody host = Access::state(*session).host_custody;
    ASSERT_TRUE(host.record());
    ASSERT_TRUE(session->close_async());
    EXPECT_EQ(session->phase(), Phase::stopping);
    const auto result = closed();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_close_outcome::closed) << result.error.toStdString();
    // The running flag falls while the phase is still stopping. The session is idle before stopped
    // is emitted, and close_finished comes last.
    EXPECT_EQ(trace, QStringList({"phase 3", "running 0", "phase 0", "stopped", "close_finished 0"}));
    EXPECT_EQ(journal_lines().filter(QStringLiteral("qvx_destroy")).size(), 1);
    EXPECT_FALSE(Access::state(*session).host_custody.record());
    // Released, not reaped: the host went by itself once the worker was unloaded.
    EXPECT_EQ(host.status().release, 2U);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return host.status().exited == 1; }, 5000));
}

TEST_F(hosted_worker_close, a_second_close_and_a_stop_while_starting_are_refused)
{
    // The long create call keeps the start in progress through all the calls below.
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 3000}}}});
    ASSERT_TRUE(session->start_async());
    // stop does not take over a start under way, whereas close_async, called next, is admitted in
    // the same state.
    EXPECT_FALSE(session->stop());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker start is still in progress"));
    ASSERT_TRUE(session->close_async());
    EXPECT_FALSE(session->close_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker close is already in progress"));
    // The admitted close is waited for, so the test does not end with a start and a close still
    // running.
    closed();
}

TEST_F(hosted_worker_close, a_close_during_the_start_cancels_it_before_it_ends_itself)
{
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 3000}}}});
    ASSERT_TRUE(session->start_async());
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return journal_lines().filter(QStringLiteral("qvx_create")).size() == 1; }, 20000)) << session->last_error().toStdString();
    ASSERT_TRUE(session->close_async());
    const auto result = closed();
    EXPECT_EQ(result.outcome, qvx::QVX_Hosted_worker_close_outcome::closed) << result.error.toStdString();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results.front().outcome, qvx::QVX_Hosted_worker_start_outcome::cancelled);
    // The trace gives -1 for an entry that is missing. A missing start end would pass the order
    // check below, so its presence is checked first, while a missing close end fails that check by
    // itself.
    const int start_end = int(trace.indexOf(QStringLiteral("start_finished 2")));
    EXPECT_GE(start_end, 0);
    EXPECT_LT(start_end, int(trace.indexOf(QStringLiteral("close_finished 0"))));
    // The worker never came to run, so neither started nor stopped is signalled. The close result
    // alone tells of the end.
    EXPECT_FALSE(trace.contains(QStringLiteral("stopped")));
    EXPECT_FALSE(trace.contains(QStringLiteral("started")));
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_close, the_probe_starts_and_closes_a_worker_and_prints_the_results_by_field)
{
    // The probe program runs a session in a process of its own and carries out the last four
    // arguments in order: start, wait for the result, close, wait for the result. Each line it
    // prints is one JSON object.
    const QList<QJsonObject> lines = probe_lines(
        QStringLiteral(HOSTED_WORKER_PROBE),
        {"session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
         QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal", "--marker", marker, "start",
         "wait=start_finished", "close", "wait=close_finished"},
        tmpdir.path());
    QList<QJsonObject> actions;
    QStringList signal_names;
    QList<QJsonObject> finished_fields;
    for (const QJsonObject& object : lines) {
        // A line tells either of an action carried out or of a signal received. Signals go on to
        // the order check, except last_error_changed, which is left out of it.
        if (object.contains("action")) {
            actions.append(object);
            continue;
        }
        const QString name = object.value("signal").toString();
        if (name.isEmpty() || name == "last_error_changed")
            continue;
        signal_names << name;
        // The signals that end a start or a close carry their result as the first argument,
        // printed as an object by field.
        if (name.endsWith("_finished"))
            finished_fields.append(object.value("args").toArray().first().toObject());
    }
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0], (QJsonObject{{"action", "start"}, {"admitted", true}, {"last_error", ""}}));
    EXPECT_EQ(actions[1], (QJsonObject{{"action", "wait"}, {"signal", "start_finished"}, {"seen", true}}));
    EXPECT_EQ(actions[2], (QJsonObject{{"action", "close"}, {"admitted", true}, {"last_error", ""}}));
    EXPECT_EQ(actions[3], (QJsonObject{{"action", "wait"}, {"signal", "close_finished"}, {"seen", true}}));
    // The first seven names are those of a start that succeeds and the last five those of a close,
    // in the order the tests inside this process see.
    EXPECT_EQ(signal_names, QStringList({"phase_changed", "starting_changed", "phase_changed", "starting_changed",
                                         "running_changed", "started", "start_finished", "phase_changed",
                                         "running_changed", "phase_changed", "stopped", "close_finished"}));
    ASSERT_EQ(finished_fields.size(), 2);
    EXPECT_EQ(finished_fields[0].value("outcome"), 0);
    // The request id is printed as a string and the enum fields as numbers, so "1" and 0 are not
    // interchangeable in this comparison.
    EXPECT_EQ(finished_fields[1], (QJsonObject{{"request_id", "1"}, {"outcome", 0}, {"failure_stage", 0},
                                               {"error", ""}}));
}

TEST_F(hosted_worker_close, the_session_stays_on_its_thread_while_its_start_or_close_runs)
{
    // Their results come back to the thread they were admitted on.
    QThread elsewhere;
    // Both calls into the plug-in last a second, which leaves time to try the move while each is
    // running.
    use("tp_full", QJsonObject{{"sleep_ms", QJsonObject{{"qvx_create", 1000}, {"qvx_destroy", 1000}}}});
    ASSERT_TRUE(session->start_async());
    // Once the create call is in the journal the launch is under way. Before that point a session
    // may still be moved, as the earlier test does from a slot.
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return journal_lines().filter(QStringLiteral("qvx_create")).size() == 1; }, 20000)) << session->last_error().toStdString();
    EXPECT_FALSE(session->moveToThread(&elsewhere));
    EXPECT_EQ(finished().outcome, qvx::QVX_Hosted_worker_start_outcome::started) << session->last_error().toStdString();
    ASSERT_TRUE(session->close_async());
    // The same for the close: the attempt is made while the worker is being destroyed.
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return journal_lines().filter(QStringLiteral("qvx_destroy")).size() == 1; }, 20000));
    EXPECT_FALSE(session->moveToThread(&elsewhere));
    EXPECT_EQ(closed().outcome, qvx::QVX_Hosted_worker_close_outcome::closed);
    EXPECT_EQ(session->thread(), QThread::currentThread());
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_close, stop_ends_a_running_worker_at_once)
{
    ASSERT_NO_FATAL_FAILURE(run_worker());
    EXPECT_TRUE(session->stop());
    // stop does its work before it returns, so the trace is compared without waiting. It goes
    // straight to phase 0 and never shows the stopping phase that close_async does.
    EXPECT_EQ(trace, QStringList({"phase 0", "running 0", "stopped"}));
    EXPECT_EQ(journal_lines().filter(QStringLiteral("qvx_destroy")).size(), 1);
    // Only close_async reports through close_finished; after stop there is no close result to wait
    // for.
    EXPECT_TRUE(closes.empty());
}

}
}
