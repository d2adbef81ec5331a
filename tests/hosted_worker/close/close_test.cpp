// The close of a worker running in a real worker host: a call governed from outside ends with the host, not
// with an unload; an unload the host refuses ends the close at its stage with the host reaped; the requests
// refused while a close runs; a close or stop of a stopped host within its bounds; a user's close that takes
// a retirement close over; and the probe's report of every host it spawned.
#include "tests/hosted_worker/channels/channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/crash_test_access.h"
#include "tests/hosted_worker/support/lifecycle_trace.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Access = qvx::Hosted_worker_session_test_access;
using Phase = qvx::QVX_Hosted_worker_session_phase;
using Close_stage = qvx::QVX_Hosted_worker_close_failure_stage;
using Close_outcome = qvx::QVX_Hosted_worker_close_outcome;
using Start_outcome = qvx::QVX_Hosted_worker_start_outcome;

// Closes and stops sessions whose worker runs in a real host process, and compares the result, the
// sequence of signals and the fate of the process. SetUp records phases and finished starts,
// closes and requests; run_worker brings a plug-in to the running phase and closed waits for the
// close to report. Tests that need the host afterwards copy its custody, pid or gate before the
// close, since the session does not keep them. The retirement suite builds on the same fixture,
// and the last test checks the probe program from outside by the report it prints.
class hosted_worker_close_task : public Channels_fixture {
protected:
    void SetUp() override
    {
        Channels_fixture::SetUp();
        auto* s = session.get();
        trace_lifecycle(*s, trace);
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::start_finished, s,
                         [this](const qvx::QVX_Hosted_worker_start_result& r) { starts.push_back(r); });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::close_finished, s,
                         [this](const qvx::QVX_Hosted_worker_close_result& r) { closes.push_back(r); });
        QObject::connect(s, &qvx::QVX_Hosted_worker_session::provider_request_finished, s,
                         [this](const qvx::QVX_Hosted_worker_provider_request_result& r) { requests.push_back(r); });
    }

    // Starts the plug-in through the session's own start and waits until it runs.
    void run_worker(const char* plugin, QJsonObject payload = {})
    {
        // The journal lies in the test's temporary directory, where the tests look up which
        // callbacks reached the worker.
        payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
        session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        session->set_worker_dll_path(test_library(plugin));
        // A router that is already there stays, so a second run in the same test goes on with the
        // first run's router.
        if (!session->provider_router())
            session->set_provider_router(std::make_shared<qvx::QVX_control_router>());
        // Waiting for more starts than before makes the function usable twice in one test: the
        // result of an earlier start does not end the wait.
        const std::size_t before = starts.size();
        ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
        ASSERT_TRUE(sorvane::test::wait_until([&] { return starts.size() > before; }, 40000));
        ASSERT_EQ(starts.back().outcome, Start_outcome::started) << starts.back().error.toStdString();
        // Drops the signals of the start, so that the traces compared later begin with the close
        // or stop.
        trace.clear();
    }

    // Gives the first recorded result, so a test that closes again has to clear the list before.
    // If none comes within 40 s the expectation fails and an empty result is returned, which keeps
    // the caller from reading an empty vector.
    qvx::QVX_Hosted_worker_close_result closed()
    {
        EXPECT_TRUE(sorvane::test::wait_until([this] { return !closes.empty(); }, 40000));
        return closes.empty() ? qvx::QVX_Hosted_worker_close_result{} : closes.front();
    }

    // Signals in the order they came. The number after close_finished is the outcome, 0 for closed
    // and 1 for failed.
    QStringList trace;
    std::vector<qvx::QVX_Hosted_worker_start_result> starts;
    std::vector<qvx::QVX_Hosted_worker_close_result> closes;
    std::vector<qvx::QVX_Hosted_worker_provider_request_result> requests;
};

TEST_F(hosted_worker_close_task, a_call_governed_from_outside_ends_with_the_host_and_no_unload)
{
    qvx::QVX_control_forwarded_provider_export provider_export;
    provider_export.append(qvx::QVX_control_provider_class_export().id("worker.clock").class_action("tick", "", {}, ""));
    const qvx::QVX_control_provider_group group = session->mount_forwarded_provider("worker", provider_export);
    ASSERT_TRUE(group.registration_result().ok());
    // The answer would take 30 s, far longer than the close may last, so the close cannot succeed
    // by waiting for it.
    run_worker("tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}, {"payload", "{}"}}},
                               {"sleep_ms", QJsonObject{{"qvx_on_provider_request", 30000}}}});
    qvx::QVX_Hosted_worker_provider_request request;
    request.expected_generation = session->start_generation();
    request.kind = 1;
    request.provider_namespace = "worker";
    request.class_id = "worker.clock";
    request.name = "tick";
    request.payload = "{}";
    request.correlation_id = "held";
    // Waits for the worker's answer or the host's end, nothing else.
    request.deadline_policy = 1;
    ASSERT_EQ(session->request_provider_async(request).code, qvx::QVX_Hosted_worker_provider_admission_code::accepted);
    // The journal shows that the call has reached the worker. A close begun earlier might meet a
    // request that is not yet running there.
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return !journal_lines().filter(QStringLiteral("qvx_on_provider_request")).isEmpty(); }, 20000));
    // The shared pointer keeps the gate readable after the close, when its calls are counted once
    // more.
    const std::shared_ptr<qvx::QVX_Hosted_worker_rpc_gate> gate = session->rpc_gate_snapshot();
    // Policy 1 makes the request count as cancelled from outside, and this count is what sets the
    // close apart from one that unloads the worker.
    ASSERT_EQ(gate->external_cancellation_in_flight(), 1);

    const auto began = Clock::now();
    ASSERT_TRUE(session->close_async());
    const auto result = closed();
    const auto took = Clock::now() - began;
    EXPECT_EQ(result.outcome, Close_outcome::closed) << result.error.toStdString();
    EXPECT_EQ(result.host_release_state, 2);
    // Closed without a stage: the host ended within its 3000 ms and the calls drained within 2 s of it; the
    // whole close within those two budgets and a margin for a busy machine.
    EXPECT_LT(took, 6s + 500ms);
    EXPECT_EQ(gate->in_flight(), 0);
    // The worker writes its callbacks to the journal, so a missing stop entry shows that the host
    // was ended without an unload.
    EXPECT_TRUE(journal_lines().filter(QStringLiteral("qvx_on_stop")).isEmpty()) << "an unload reached the worker";
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests.front().status, qvx::QVX_Hosted_worker_provider_request_status::closed);
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_close_task, an_unload_the_host_refuses_ends_the_close_at_the_unload_and_the_host_is_reaped)
{
    // The plug-in gives 1 from its stop callback, and the host then refuses the unload.
    ASSERT_NO_FATAL_FAILURE(
        run_worker("tp_full", {{"results", QJsonObject{{"qvx_on_stop", QJsonArray{1}}}}}));
    ASSERT_TRUE(session->close_async());
    const auto result = closed();
    EXPECT_EQ(result.outcome, Close_outcome::failed);
    EXPECT_EQ(result.failure_stage, Close_stage::unload);
    EXPECT_EQ(result.error, QStringLiteral("ERROR: Worker stop timed out"));
    // The failed unload does not keep the host alive: state 2 says that its process was ended and
    // reaped all the same.
    EXPECT_EQ(result.host_release_state, 2) << "the host was not reaped";
    EXPECT_EQ(session->last_error(), result.error);
    EXPECT_EQ(session->phase(), Phase::idle);
    // The session goes back to idle and reports stopped as after a good close; the failure shows
    // in the outcome alone.
    EXPECT_EQ(trace, QStringList({"phase 3", "phase 0", "stopped", "close_finished 1"}));
}

TEST_F(hosted_worker_close_task, a_stop_the_host_refuses_reaps_the_host_and_says_why)
{
    ASSERT_NO_FATAL_FAILURE(
        run_worker("tp_full", {{"results", QJsonObject{{"qvx_on_stop", QJsonArray{1}}}}}));
    // Copied before the stop, because the session lets go of its host there and the release could
    // not be looked up afterwards.
    const corvix::Managed_child_custody host = Access::state(*session).host_custody;
    ASSERT_TRUE(host.record());
    EXPECT_FALSE(session->stop());
    EXPECT_EQ(session->last_error(), QStringLiteral("ERROR: Worker stop timed out"));
    EXPECT_EQ(host.status().release, 2U) << "the host was not reaped";
    EXPECT_EQ(session->phase(), Phase::idle);
    // A stop goes straight to phase 0, without the phase 3 of a close, and has no finished signal:
    // its outcome is the returned value and last_error.
    EXPECT_EQ(trace, QStringList({"phase 0", "stopped"}));
    ASSERT_TRUE(session->close_async());
    // The stop failed but left no process behind, so the close that follows has nothing to end and
    // succeeds.
    EXPECT_EQ(closed().outcome, Close_outcome::closed) << "the reaped host was left for the close";
}

// A stopped host answers nothing: the unload runs out its 5 s, and the reap after it ends the host within its
// own 3000 ms (SIGTERM reaches it with SIGCONT), so that the close or stop takes no longer than those bounds.
TEST_F(hosted_worker_close_task, a_close_or_stop_of_a_stopped_host_ends_it_within_the_unload_and_reap_bounds)
{
    const QString unanswered = QStringLiteral("ERROR: Timed out while unloading Hosted worker host");
    // Both ways run in one session, one after the other, so the second pass also shows that a
    // worker can be started again after the failed close.
    for (const bool by_close : {true, false}) {
        SCOPED_TRACE(by_close ? "close" : "stop");
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
        const corvix::Managed_child_custody host = Access::state(*session).host_custody;
        const pid_t pid = current_host(*session).pid;
        ASSERT_GT(pid, 0);
        // A host halted by SIGSTOP is alive but cannot answer, which tells a missing answer from a
        // process that has gone.
        ASSERT_EQ(sorvane::test::signal_process(pid, SIGSTOP), 0);
        // closed gives the first entry in the list, so results of an earlier pass have to go
        // first.
        closes.clear();
        const auto began = Clock::now();
        if (by_close) {
            ASSERT_TRUE(session->close_async());
            const auto result = closed();
            EXPECT_EQ(result.failure_stage, Close_stage::unload);
            EXPECT_EQ(result.error, unanswered);
            EXPECT_EQ(result.host_release_state, 2) << "the host was not reaped";
        } else {
            EXPECT_FALSE(session->stop());
            EXPECT_EQ(session->last_error(), unanswered);
        }
        // 8 s in total: the unload uses up its 5 s, and 3 s are left for ending the process.
        EXPECT_LT(Clock::now() - began, 5s + 3000ms);
        EXPECT_EQ(host.status().release, 2U);
        // Signal 0 sends nothing and just looks for the process. An exited child that nobody has
        // reaped is still found, so a failure means that the reap took place.
        EXPECT_TRUE(sorvane::test::wait_until([pid] { return sorvane::test::signal_process(pid, 0) != 0; }));
        EXPECT_EQ(session->phase(), Phase::idle);
    }
}

// A stop forgets its host: nothing of it is left for a later close or stop to end.
TEST_F(hosted_worker_close_task, a_stopped_worker_leaves_nothing_for_the_next_close)
{
    ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
    ASSERT_TRUE(session->stop()) << session->last_error().toStdString();
    // A second stop finds no host and still counts as a success, without adding to the trace.
    EXPECT_TRUE(session->stop()) << session->last_error().toStdString();
    ASSERT_TRUE(session->close_async());
    const auto result = closed();
    EXPECT_EQ(result.outcome, Close_outcome::closed) << result.error.toStdString();
    EXPECT_EQ(result.host_disposition, 0);
    // The first two entries are the first stop's. The close then goes through its phases without
    // another stopped, because no host was left to end.
    EXPECT_EQ(trace, QStringList({"phase 0", "stopped", "phase 3", "phase 0", "close_finished 0"}));
}

TEST_F(hosted_worker_close_task, a_close_with_nothing_to_end_still_reports_its_end)
{
    // A leftover error, to show that a close that ends well clears it.
    session->set_last_error(QStringLiteral("earlier"));
    ASSERT_TRUE(session->close_async());
    const auto result = closed();
    EXPECT_EQ(result.outcome, Close_outcome::closed) << result.error.toStdString();
    EXPECT_EQ(result.failure_stage, Close_stage::none);
    EXPECT_EQ(result.host_disposition, 0);
    EXPECT_EQ(trace, QStringList({"phase 3", "phase 0", "close_finished 0"}));
    EXPECT_EQ(session->last_error(), QString());
}

// A slot that moves the session to another thread as the close begins: the close goes on there.
TEST_F(hosted_worker_close_task, a_close_goes_on_on_the_thread_a_slot_moved_the_session_to)
{
    QThread other;
    ASSERT_NO_FATAL_FAILURE(other.start());
    std::mutex mutex;
    std::vector<qvx::QVX_Hosted_worker_close_result> results;
    QThread* finished_on = nullptr;
    // The direct connection runs the slot inside the close, on the thread the session belongs to
    // at that moment. Qt requires this of moveToThread, which can push an object away from the
    // current thread but not pull it over from another.
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::phase_changed, session.get(),
                     [&](Phase p) {
                         if (p == Phase::stopping)
                             session->moveToThread(&other);
                     }, Qt::DirectConnection);
    // Direct as well, so that currentThread names the thread that emitted the signal and not one
    // the call was queued to.
    QObject::connect(session.get(), &qvx::QVX_Hosted_worker_session::close_finished, session.get(),
                     [&](const qvx::QVX_Hosted_worker_close_result& r) {
                         const std::lock_guard lock(mutex);
                         results.push_back(r);
                         finished_on = QThread::currentThread();
                     }, Qt::DirectConnection);
    ASSERT_TRUE(session->close_async());
    EXPECT_TRUE(sorvane::test::wait_until([&] {
        const std::lock_guard lock(mutex);
        return !results.empty();
    }, 20000));
    QThread* const main_thread = QCoreApplication::instance()->thread();
    // The session now belongs to the other thread and can be moved back just from there. The
    // blocking call makes sure of that before the thread's event loop is told to quit; otherwise
    // the fixture would be left with a session on a finished thread.
    QMetaObject::invokeMethod(session.get(), [&] { session->moveToThread(main_thread); }, Qt::BlockingQueuedConnection);
    other.quit();
    // A QThread must not be destroyed while it runs, so the test waits for its end.
    other.wait();
    const std::lock_guard lock(mutex);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results.front().outcome, Close_outcome::closed) << results.front().error.toStdString();
    EXPECT_EQ(finished_on, &other);
    EXPECT_EQ(session->phase(), Phase::idle);
}

TEST_F(hosted_worker_close_task, requests_while_a_close_runs_are_refused_once_each)
{
    // Sets the start up by hand, as run_worker would wait until the worker runs. The 3000 ms in
    // qvx_create keep the start in progress while the calls below are made.
    session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(QJsonObject{
        {"journal", tmpdir.filePath(QStringLiteral("journal"))},
        {"sleep_ms", QJsonObject{{"qvx_create", 3000}}}}).toJson(QJsonDocument::Compact)));
    session->set_worker_dll_path(test_library("tp_full"));
    session->set_provider_router(std::make_shared<qvx::QVX_control_router>());
    ASSERT_TRUE(session->start_async());
    // A stop does not interrupt a start that is in progress, whereas the close on the next lines
    // may and cancels it.
    EXPECT_FALSE(session->stop());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker start is still in progress"));
    ASSERT_TRUE(session->close_async());
    // Set up after the accepted close, so it counts the changes made by the refusals alone.
    QSignalSpy errors(session.get(), &qvx::QVX_Hosted_worker_session::last_error_changed);
    EXPECT_FALSE(session->close_async());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker close is already in progress"));
    EXPECT_FALSE(session->close_async());
    EXPECT_EQ(errors.count(), 1) << "the same refusal again changed last_error";
    EXPECT_FALSE(session->stop());
    EXPECT_EQ(session->last_error(), QStringLiteral("Hosted worker close is already in progress"));
    bool admitted = true;
    // Joined at once, so admitted can be read without a lock. The call from the foreign thread is
    // refused through its return value alone.
    std::thread([&] { admitted = session->close_async(); }).join();
    EXPECT_FALSE(admitted);
    EXPECT_EQ(errors.count(), 1) << "a refusal off the owner thread touched last_error";
    const auto result = closed();
    EXPECT_EQ(result.outcome, Close_outcome::closed)
        << "stage " << int(result.failure_stage) << ": " << result.error.toStdString();
    ASSERT_EQ(starts.size(), 1U);
    // The start interrupted by the close still reports its end, once and as cancelled.
    EXPECT_EQ(starts.front().outcome, Start_outcome::cancelled);
}

// Each refusal sets its text and changes nothing else: no phase, no request id, no result.
TEST_F(hosted_worker_close_task, refused_closes_change_nothing_but_the_error)
{
    auto& state = Access::state(*session);
    auto& registry = *session->delivery_registry();
    // Puts a reserved close terminal into the registry, as a close whose result is still
    // undelivered would. Two of them, 7 and 8, use up the room for another.
    const auto held_terminal = [&](unsigned long long id) {
        const std::lock_guard lock(registry.mutex);
        registry.close_terminals.emplace(
            id, qvx::reserve_lifecycle_terminal(qvx::Hosted_worker_lifecycle_terminal_kind::close, id, 0));
    };
    const struct {
        const char* text;
        // Brings about the one condition that the refusal is for; it runs before the phase is
        // noted, because one of the cases changes the phase itself.
        std::function<void()> arrange;
    } cases[] = {
        {"Hosted worker cleanup detach is in progress",
         [&] {
             const std::lock_guard lock(registry.mutex);
             registry.cleanup_detach_in_progress = true;
         }},
        {"Hosted worker lifecycle terminal backlog is unavailable", [&] {
             held_terminal(7);
             held_terminal(8);
         }},
        {"Hosted worker cleanup authority is retained by the runtime", [&] { state.phase.store(4); }},
        {"Hosted worker cleanup authority is retained by the runtime", [&] { state.cleanup_authority_retained = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        c.arrange();
        const int phase = state.phase.load();
        EXPECT_FALSE(session->close_async());
        EXPECT_EQ(session->last_error(), QString::fromUtf8(c.text));
        EXPECT_EQ(state.phase.load(), phase);
        // 0 means that no close request was numbered, so a refused close leaves no id behind for a
        // result to arrive under.
        EXPECT_EQ(state.close_request_id, 0U);
        // Undoes whatever the case arranged. Left in place, it could refuse the next close with
        // its own text and hide the condition that is meant to be tested.
        state.phase.store(0);
        state.cleanup_authority_retained = false;
        const std::lock_guard lock(registry.mutex);
        registry.cleanup_detach_in_progress = false;
        registry.close_terminals.clear();
    }
    EXPECT_TRUE(closes.empty());
    EXPECT_TRUE(trace.isEmpty()) << trace.join(',').toStdString();
}

// Uses no fixture, so there is no runtime for the session to find. The close is refused with its
// reason and the session stays idle.
TEST(hosted_worker_close_runtime, a_close_needs_a_runtime)
{
    qvx::QVX_Hosted_worker_session session;
    EXPECT_FALSE(session.close_async());
    EXPECT_EQ(session.last_error(), QStringLiteral("QVX_RemoteRuntime is not initialized or is unavailable"));
    EXPECT_EQ(session.phase(), Phase::idle);
}

// A retirement close restarts the worker it retired when it ended well; a user's close during it takes it over:
// its result then reaches the user and nothing starts again.
struct Retirement_case {
    const char* name;
    bool user_closes;
    // The results that reach the close_finished signal: none for a retirement on its own, one when
    // a user's close took it over.
    int close_results;
    // The worker first runs as generation 1, so 2 shows that it was started again and 1 that it
    // was not.
    unsigned long long generation_after;
    Phase phase_after;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const Retirement_case& c, std::ostream* out)
{
    *out << c.name;
}

class hosted_worker_close_retirement : public hosted_worker_close_task,
                                       public ::testing::WithParamInterface<Retirement_case> {};

TEST_P(hosted_worker_close_retirement, ends_in_a_restart_or_in_the_users_close)
{
    const Retirement_case& c = GetParam();
    // Without automatic restarts a retirement would end like an ordinary stop, and the two cases
    // would not differ in their generation.
    session->set_auto_restart_enabled(true);
    session->set_max_auto_restarts(3);
    ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
    // Asks for a retirement of the generation now running; the call returns while the close is
    // still under way.
    ASSERT_TRUE(session->close_async_impl(true, session->start_generation()));
    if (c.user_closes) {
        // Accepted although a close is running. A second close by the user is refused in that
        // position, but a retirement gives way to one.
        EXPECT_TRUE(session->close_async());
        EXPECT_EQ(closed().outcome, Close_outcome::closed);
    } else {
        // The first entry is the start made by run_worker, the second the restart after the
        // retirement.
        ASSERT_TRUE(sorvane::test::wait_until([this] { return starts.size() == 2; }, 40000));
        EXPECT_EQ(starts.back().outcome, Start_outcome::started) << starts.back().error.toStdString();
    }
    // Leaves time for a restart or a second result that should not come, before the counts are
    // compared.
    sorvane::test::pump_events(300);
    EXPECT_EQ(int(closes.size()), c.close_results);
    EXPECT_EQ(session->start_generation(), c.generation_after);
    EXPECT_EQ(session->phase(), c.phase_after);
    EXPECT_TRUE(trace.contains(QStringLiteral("stopped")));
    // The restarted worker still runs in the case without a user's close, and is closed here so
    // that the test does not end with a live host.
    if (session->running()) {
        ASSERT_TRUE(session->close_async());
        closed();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, hosted_worker_close_retirement,
                         ::testing::Values(Retirement_case{"alone", false, 0, 2, Phase::running},
                                           Retirement_case{"taken_over", true, 1, 1, Phase::idle}),
                         [](const auto& info) { return std::string(info.param.name); });

// The probe's last line names every host it spawned and how it ended: let go after its unload, or, left
// running, ended by its lifeline at the probe's end.
TEST_F(hosted_worker_close_task, the_probe_reports_every_host_it_spawned_and_how_it_ended)
{
    // Exit 0 is a host unloaded by a close or stop. In the second case the second host is left
    // running when the probe ends and exits with 99. The third case closes without a start, so the
    // list of hosts is empty.
    const struct {
        QStringList actions;
        QStringList exits;
    } cases[] = {
        {{"start", "wait=start_finished", "close", "wait=close_finished", "start", "wait=start_finished", "close",
          "wait=close_finished"},
         {"exit 0", "exit 0"}},
        {{"start", "wait=start_finished", "stop", "start", "wait=start_finished"}, {"exit 0", "exit 99"}},
        {{"close", "wait=close_finished"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", tmpdir.path());
        process.setProcessEnvironment(environment);
        // The timeout command ends a hanging probe after 60 s, before the 70 s wait below gives
        // up. The test then fails by the exit code, with the probe's error output, and leaves no
        // probe behind.
        process.start(QStringLiteral("timeout"),
                      QStringList{"60", QStringLiteral(HOSTED_WORKER_PROBE), "session", "--host",
                                  QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
                                  QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal", "--marker", marker}
                          + c.actions);
        ASSERT_TRUE(process.waitForFinished(70000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        const QByteArray output = process.readAllStandardOutput();
        // Trimming removes the final line break, without which the last piece would be empty
        // instead of the report.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
        // A last line that is not a JSON object parses to an empty one, so this check catches it
        // and prints the line.
        ASSERT_TRUE(last.contains("hosts")) << lines.last().toStdString();
        QStringList exits;
        QList<int> pids;
        for (const QJsonValue& entry : last.value("hosts").toArray()) {
            exits << entry.toObject().value("exit").toString();
            pids << entry.toObject().value("pid").toInt();
        }
        EXPECT_EQ(exits, c.exits) << "the probe printed:\n" << output.toStdString();
        for (const int pid : pids)
            EXPECT_GT(pid, 0);
        // Two entries with the same pid would be one host listed twice instead of two that were
        // spawned.
        if (pids.size() == 2) {
            EXPECT_NE(pids[0], pids[1]);
        }
    }
}

}
}
