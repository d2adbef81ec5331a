// A session destroyed in each state it can be in, against real worker hosts: what its destruction still
// publishes, where its host goes, how long a call that only the end of the host can cancel may hold it up, the
// terminals it holds, and the probe's destroy and quit. No host may outlive a test.
#include "tests/hosted_worker/channels/channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_session_custody.h"
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/session_test_access.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <string_view>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Access = qvx::Hosted_worker_session_test_access;
using Runtime = qvx::QVX_RemoteRuntime;
using Clock = std::chrono::steady_clock;
using Session = qvx::QVX_Hosted_worker_session;
using Status = qvx::QVX_Hosted_worker_provider_request_status;
using Request = qvx::QVX_Hosted_worker_provider_request;
using Provider_result = qvx::QVX_Hosted_worker_provider_request_result;
using Kind = qvx::Hosted_worker_lifecycle_terminal_kind;

const QString close_destroyed_text = QStringLiteral(
    "Hosted worker close did not complete before session destruction; cleanup authority transferred to the runtime");
const QString request_destroyed_text = QStringLiteral("Hosted provider request was closed during session destruction.");

// One spy per signal the session declares itself, and a trace of the results it publishes.
class Emissions {
public:
    explicit Emissions(Session& session)
    {
        const QMetaObject& meta = Session::staticMetaObject;
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            if (meta.method(index).methodType() == QMetaMethod::Signal)
                spies.push_back(std::make_unique<QSignalSpy>(&session, meta.method(index)));
        }
        QObject::connect(&session, &Session::start_finished, [this](const qvx::QVX_Hosted_worker_start_result& r) {
            trace << QStringLiteral("start_finished %1/%2").arg(int(r.outcome)).arg(int(r.failure_stage));
        });
        QObject::connect(&session, &Session::close_finished, [this](const qvx::QVX_Hosted_worker_close_result& r) {
            trace << QStringLiteral("close_finished %1/%2/%3 %4")
                         .arg(int(r.outcome))
                         .arg(int(r.failure_stage))
                         .arg(r.host_disposition)
                         .arg(r.error);
        });
        QObject::connect(&session, &Session::provider_request_finished,
                         [this](const Provider_result& r) { provider_results.push_back(r); });
    }

    int total() const
    {
        int sum = 0;
        for (const auto& spy : spies)
            sum += int(spy->count());
        return sum;
    }

    QStringList trace;
    std::vector<Provider_result> provider_results;

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

class Destruction_fixture : public Channels_fixture {
protected:
    void SetUp() override
    {
        Channels_fixture::SetUp();
        emissions = std::make_unique<Emissions>(*session);
    }

    void TearDown() override
    {
        qvx::replace_hosted_worker_host_reap({});
        Channels_fixture::TearDown();
    }

    void use(const char* plugin, QJsonObject payload = {})
    {
        payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
        session->set_worker_start_payload(QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
        session->set_worker_dll_path(test_library(plugin));
        if (!session->provider_router())
            session->set_provider_router(std::make_shared<qvx::QVX_control_router>());
    }

    // A start through the session's own request; the completed start leaves its host armed in the runtime's
    // custody lease.
    void run_worker(const char* plugin, QJsonObject payload = {})
    {
        use(plugin, std::move(payload));
        ASSERT_TRUE(session->start_async());
        ASSERT_TRUE(sorvane::test::wait_until([this] { return !emissions->trace.isEmpty(); }, 40000));
        ASSERT_EQ(emissions->trace, QStringList{"start_finished 0/0"}) << session->last_error().toStdString();
        ASSERT_TRUE(Access::state(*session).host_custody.record());
        emissions->trace.clear();
    }

    bool journal_has(const char* entry, int timeout_ms = 20000)
    {
        return sorvane::test::wait_until(
            [&] { return !journal_lines().filter(QString::fromLatin1(entry)).isEmpty(); }, timeout_ms);
    }

    int hosts() const { return processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()); }

    // Destroys the session and says how long that took.
    std::chrono::milliseconds destroy()
    {
        const auto began = Clock::now();
        session.reset();
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
    }

public:
    // The states a session is destroyed in.
    void nothing() {}
    void start_blocked_in_create()
    {
        use("tp_full", {{"sleep_ms", QJsonObject{{"qvx_create", 4000}}}});
        ASSERT_TRUE(session->start_async());
        ASSERT_TRUE(journal_has("qvx_create")) << session->last_error().toStdString();
    }
    void run_full_worker() { run_worker("tp_full"); }
    void close_blocked_in_unload()
    {
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full", {{"sleep_ms", QJsonObject{{"qvx_destroy", 4000}}}}));
        ASSERT_TRUE(session->close_async());
        ASSERT_TRUE(journal_has("qvx_destroy"));
    }
    void kill_host()
    {
        const auto& state = Access::state(*session);
        pid_t pid = -1;
        {
            const std::lock_guard lock(state.host_custody.record()->mutex);
            pid = state.host_custody.record()->occurrences.back().pid;
        }
        ASSERT_GT(pid, 0);
        ASSERT_EQ(sorvane::test::signal_process(pid, SIGKILL), 0);
    }
    // The host died and the exit observation recorded it on the start state; the notice waits for this
    // thread's event loop, which does not run before the destruction.
    void crash_notice_on_its_way()
    {
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
        ASSERT_NO_FATAL_FAILURE(kill_host());
        const auto& state = Access::state(*session);
        const auto recorded = [&] {
            const std::lock_guard lock(state.delivery_registry->mutex);
            return state.start_state->crash_recorded.load() && state.delivery_registry->event_posted;
        };
        const auto began = Clock::now();
        while (!recorded() && Clock::now() - began < 20s)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(recorded());
    }
    // The crashed host could not be reaped: the session keeps it for a later cleanup (phase 4), its lease armed
    // again.
    void dead_host_not_reaped()
    {
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
        qvx::replace_hosted_worker_host_reap([](const corvix::Managed_child_custody&) { return false; });
        ASSERT_NO_FATAL_FAILURE(kill_host());
        ASSERT_TRUE(sorvane::test::wait_until(
            [this] { return session->phase() == qvx::QVX_Hosted_worker_session_phase::cleanup; }, 20000));
        // The runtime's shutdown reaps for real.
        qvx::replace_hosted_worker_host_reap({});
    }
    // Two hosts of older starts whose reaping is still owed, each armed in its lease, beside the running one.
    void owed_hosts_beside_the_running_one()
    {
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
        const Runtime::Hosted_worker_native_recovery recovery = session->native_recovery();
        for (int index = 0; index < 2; ++index) {
            const unsigned long long id = Runtime::make_process_instance_id();
            const corvix::Managed_child_custody host = Runtime::spawn_hosted_worker_host(
                HOSTED_WORKER_HOST_PROGRAM, {}, id, Runtime::hosted_worker_host_name_for_instance(id), 15000,
                {"QVX_TEST_RUN=" + marker.toStdString(), "TMPDIR=" + tmpdir.path().toStdString()});
            ASSERT_TRUE(host.record());
            const auto lease = qvx::reserve_hosted_worker_custody_cleanup(&recovery, false);
            ASSERT_TRUE(lease);
            Runtime::detail::arm_hosted_worker_custody_cleanup(lease, host);
            session->record_pending_custody_cleanup(host, lease, QStringLiteral("owed"));
        }
        ASSERT_TRUE(sorvane::test::wait_until([this] { return hosts() == 3; }));
    }
    void run_and_close()
    {
        ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
        ASSERT_TRUE(session->close_async());
        ASSERT_TRUE(sorvane::test::wait_until([this] { return !emissions->trace.isEmpty(); }, 40000));
        ASSERT_TRUE(sorvane::test::wait_until([this] { return hosts() == 0; }));
    }

protected:
    std::unique_ptr<Emissions> emissions;
};

// What becomes of the host once the session is gone.
enum class Host_after { none, kept_by_the_runtime, reaped_by_its_operation };

struct Destruction_row {
    const char* name;
    void (Destruction_fixture::*arrange)();
    QStringList emitted;
    Host_after host;
    // Leases the runtime still holds armed, to reap their hosts at its shutdown; each a live host when the
    // runtime keeps them.
    unsigned armed = 0;
};

// Named in test listings by its row name.
void PrintTo(const Destruction_row& row, std::ostream* out)
{
    *out << row.name;
}

class hosted_worker_destruction : public Destruction_fixture, public ::testing::WithParamInterface<Destruction_row> {
};

class hosted_worker_destruction_in_a_slot : public Destruction_fixture {
};

TEST_P(hosted_worker_destruction, publishes_what_is_open_and_leaves_the_host_with_whoever_reaps_it)
{
    const Destruction_row& row = GetParam();
    (this->*row.arrange)();
    ASSERT_FALSE(HasFatalFailure());
    emissions->trace.clear();
    const int before = emissions->total();
    // It waits for no start or close thread: those are blocked in the worker for seconds more.
    EXPECT_LT(destroy(), 2000ms);
    EXPECT_EQ(emissions->trace.join('|').toStdString(), row.emitted.join('|').toStdString());
    EXPECT_EQ(emissions->total() - before, row.emitted.size());
    // Whatever was still posted for the session finds nothing to deliver to.
    sorvane::test::pump_events(200);
    switch (row.host) {
    case Host_after::none:
        EXPECT_EQ(hosts(), 0);
        break;
    case Host_after::kept_by_the_runtime:
        // Still running: the runtime's shutdown at the end of the test reaps them.
        EXPECT_EQ(hosts(), int(row.armed));
        break;
    case Host_after::reaped_by_its_operation:
        // Before the runtime shuts down: the operation that still ran disposed of it once its thread ended.
        EXPECT_TRUE(sorvane::test::wait_until(
            [this] { return hosts() == 0 && Runtime::detail::hosted_worker_lifecycle_operation_count() == 0; },
            30000));
        break;
    }
    EXPECT_EQ(Runtime::detail::custody_lease_counts().armed, row.armed);
}

const Destruction_row destruction_rows[] = {
    {"idle", &Destruction_fixture::nothing, {}, Host_after::none},
    {"idle_after_a_close", &Destruction_fixture::run_and_close, {}, Host_after::none},
    {"starting", &Destruction_fixture::start_blocked_in_create, {"start_finished 2/0"},
     Host_after::reaped_by_its_operation},
    {"running", &Destruction_fixture::run_full_worker, {}, Host_after::kept_by_the_runtime, 1},
    // Nothing of the crash reaches the owner; the dead host's lease stays armed for the runtime to reap.
    {"crash_notice_pending", &Destruction_fixture::crash_notice_on_its_way, {}, Host_after::none, 1},
    {"cleanup_pending", &Destruction_fixture::dead_host_not_reaped, {}, Host_after::none, 1},
    // The owed hosts are not reaped here: their records go, their leases stay armed with the runtime.
    {"owed_hosts_pending", &Destruction_fixture::owed_hosts_beside_the_running_one, {},
     Host_after::kept_by_the_runtime, 3},
    {"closing", &Destruction_fixture::close_blocked_in_unload,
     {QStringLiteral("close_finished 1/5/2 ") + close_destroyed_text}, Host_after::reaped_by_its_operation},
};

INSTANTIATE_TEST_SUITE_P(in_each_state, hosted_worker_destruction, ::testing::ValuesIn(destruction_rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(hosted_worker_destruction_in_a_slot, of_the_phase_as_a_close_ends_publishes_the_close_s_own_result)
{
    ASSERT_NO_FATAL_FAILURE(run_worker("tp_full"));
    QObject::connect(session.get(), &Session::phase_changed, session.get(),
                     [this](qvx::QVX_Hosted_worker_session_phase phase) {
                         emissions->trace << QStringLiteral("phase %1").arg(int(phase));
                         if (phase == qvx::QVX_Hosted_worker_session_phase::idle)
                             session.reset();
                     });
    ASSERT_TRUE(session->close_async());
    EXPECT_TRUE(sorvane::test::wait_until([this] { return !session; }, 40000));
    EXPECT_EQ(emissions->trace.join('|').toStdString(), "phase 3|phase 0|close_finished 0/0/1 ");
}

TEST_F(hosted_worker_destruction_in_a_slot, of_started_drops_the_staged_success_and_reports_the_start_cancelled)
{
    use("tp_full");
    QObject::connect(session.get(), &Session::started, session.get(), [this] {
        emissions->trace << QStringLiteral("started");
        session.reset();
    });
    ASSERT_TRUE(session->start_async());
    ASSERT_TRUE(sorvane::test::wait_until([this] { return !session; }, 40000))
        << emissions->trace.join('|').toStdString() << ": " << session->last_error().toStdString();
    sorvane::test::pump_events(100);
    EXPECT_EQ(emissions->trace.join('|').toStdString(), "started|start_finished 2/0");
    // The start had completed: its host is armed in the runtime's lease, which reaps it at the shutdown.
    EXPECT_EQ(hosts(), 1);
    EXPECT_EQ(Runtime::detail::custody_lease_counts().armed, 1U);
}

// Provider requests to a worker that answers each after 1.5 s; the results wait for this thread's event loop.
class hosted_worker_destruction_provider_requests : public Destruction_fixture {
protected:
    void SetUp() override
    {
        Destruction_fixture::SetUp();
        qvx::QVX_control_forwarded_provider_export provider_export;
        provider_export.append(
            qvx::QVX_control_provider_class_export().id("worker.clock").class_action("tick", "", {}, ""));
        group = session->mount_forwarded_provider("worker", provider_export);
        ASSERT_TRUE(group.registration_result().ok());
    }

    void run_provider_worker(int sleep_ms)
    {
        run_worker("tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}, {"payload", R"({"t":5})"}}},
                                   {"sleep_ms", QJsonObject{{"qvx_on_provider_request", sleep_ms}}}});
    }

    // Due in `due` (finite), or with no deadline, waiting until somebody cancels it.
    void admit(const char* correlation, std::optional<std::chrono::milliseconds> due)
    {
        Request request;
        request.expected_generation = session->start_generation();
        request.kind = 1;
        request.provider_namespace = "worker";
        request.class_id = "worker.clock";
        request.name = "tick";
        request.payload = R"({"n":1})";
        request.correlation_id = QString::fromLatin1(correlation);
        request.deadline_policy = due ? 0 : 1;
        if (due)
            request.deadline = Clock::now() + *due;
        const auto admission = session->request_provider_async(request);
        ASSERT_EQ(admission.code, qvx::QVX_Hosted_worker_provider_admission_code::accepted)
            << admission.error.toStdString();
    }

    std::map<QString, Provider_result> results_by_correlation() const
    {
        std::map<QString, Provider_result> by_correlation;
        for (const Provider_result& result : emissions->provider_results)
            by_correlation[result.correlation_id] = result;
        return by_correlation;
    }

    qvx::QVX_control_provider_group group;
};

TEST_F(hosted_worker_destruction_provider_requests, pending_queued_and_emitting_requests_each_end_once)
{
    run_provider_worker(1500);
    const unsigned long long generation = session->start_generation();
    const auto registry = session->delivery_registry();
    const auto gate = session->rpc_gate_snapshot();
    // "emitting" misses its deadline first and is published; in its slot "queued" has missed its own, its
    // result stored and not yet published, while "pending" still waits for the worker.
    ASSERT_NO_FATAL_FAILURE(admit("emitting", 300ms));
    ASSERT_NO_FATAL_FAILURE(admit("queued", 800ms));
    ASSERT_NO_FATAL_FAILURE(admit("pending", 20000ms));
    std::chrono::milliseconds destruction{0};
    int hosts_after = -1;
    QObject::connect(session.get(), &Session::provider_request_finished, session.get(), [&](const Provider_result& r) {
        if (r.correlation_id != QStringLiteral("emitting"))
            return;
        const auto queued = [&] {
            const std::lock_guard lock(registry->mutex);
            const auto found = registry->provider_requests.find("queued");
            return found != registry->provider_requests.end() && found->second->result_ready;
        };
        const auto began = Clock::now();
        while (!queued() && Clock::now() - began < 10s)
            std::this_thread::sleep_for(5ms);
        destruction = destroy();
        hosts_after = hosts();
    });
    ASSERT_TRUE(sorvane::test::wait_until([this] { return !session; }, 20000));

    ASSERT_EQ(emissions->provider_results.size(), 3U);
    EXPECT_EQ(emissions->provider_results.front().correlation_id, QStringLiteral("emitting"));
    auto results = results_by_correlation();
    EXPECT_EQ(results["emitting"].status, Status::deadline_exceeded);
    EXPECT_EQ(results["queued"].status, Status::deadline_exceeded);
    EXPECT_EQ(results["queued"].error, QStringLiteral("Timed out while forwarding Hosted worker provider request"));
    const Provider_result& pending = results["pending"];
    EXPECT_EQ(pending.status, Status::closed);
    EXPECT_EQ(pending.error, request_destroyed_text);
    EXPECT_EQ(pending.generation, generation);
    EXPECT_EQ(pending.host_code, 7);
    EXPECT_TRUE(pending.payload.isEmpty());
    EXPECT_TRUE(pending.message.isEmpty());
    EXPECT_TRUE(pending.error_code.isEmpty());
    // Only finite calls were in flight: no waiting for them, and the host stays with the runtime.
    EXPECT_LT(destruction, 1500ms);
    EXPECT_EQ(hosts_after, 1);

    // The worker's late answer finds nothing to complete, and nothing is posted.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return gate->in_flight() == 0; }, 20000));
    sorvane::test::pump_events(100);
    EXPECT_EQ(emissions->provider_results.size(), 3U);
    const std::lock_guard lock(registry->mutex);
    EXPECT_TRUE(registry->provider_requests.empty());
    EXPECT_FALSE(registry->event_posted);
}

TEST_F(hosted_worker_destruction_provider_requests, a_call_only_the_host_s_end_can_cancel_ends_the_host_first)
{
    run_provider_worker(60000);
    const auto gate = session->rpc_gate_snapshot();
    ASSERT_NO_FATAL_FAILURE(admit("held", std::nullopt));
    ASSERT_TRUE(journal_has("qvx_on_provider_request"));
    ASSERT_EQ(gate->external_cancellation_in_flight(), 1);

    EXPECT_LT(destroy(), 5000ms);
    // Ended by the destruction, not by the runtime's shutdown at the end of the test.
    EXPECT_EQ(hosts(), 0);
    EXPECT_EQ(Runtime::detail::custody_lease_counts().armed, 0U);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return gate->in_flight() == 0; }, 5000));
    ASSERT_EQ(emissions->provider_results.size(), 1U);
    EXPECT_EQ(emissions->provider_results.front().status, Status::closed);
    EXPECT_EQ(emissions->provider_results.front().error, request_destroyed_text);
}

// Terminals the registry holds at destruction, made here without a host.
struct Held_terminal {
    Kind kind;
    unsigned long long id;
    // Start: a success only staged, or a failure already chosen; close: its own result already chosen.
    bool result_chosen;
    bool user_requested;
};

struct Terminal_row {
    const char* what;
    std::vector<Held_terminal> held;
    QStringList emitted;
};

TEST(hosted_worker_destruction_terminals, each_held_terminal_publishes_once_its_own_or_the_destruction_result)
{
    const Terminal_row rows[] = {
        {"a staged success is dropped, a chosen failure kept",
         {{Kind::start, 2, true, false}, {Kind::start, 1, false, false}},
         {"start_finished 1 2/0", "start_finished 2 1/4"}},
        {"two closes in request order, a chosen result kept",
         {{Kind::close, 7, false, true}, {Kind::close, 3, true, true}},
         {"close_finished 3 0/0/0", "close_finished 7 1/5/2"}},
        {"a retirement close no user close adopted publishes nothing", {{Kind::close, 4, false, false}}, {}},
    };
    for (const Terminal_row& row : rows) {
        QStringList emitted;
        auto session = std::make_unique<Session>();
        QObject::connect(session.get(), &Session::start_finished, [&](const qvx::QVX_Hosted_worker_start_result& r) {
            emitted << QStringLiteral("start_finished %1 %2/%3").arg(r.request_id).arg(int(r.outcome)).arg(
                           int(r.failure_stage));
        });
        QObject::connect(session.get(), &Session::close_finished, [&](const qvx::QVX_Hosted_worker_close_result& r) {
            emitted << QStringLiteral("close_finished %1 %2/%3/%4")
                           .arg(r.request_id)
                           .arg(int(r.outcome))
                           .arg(int(r.failure_stage))
                           .arg(r.host_disposition);
            if (r.outcome == qvx::QVX_Hosted_worker_close_outcome::failed) {
                EXPECT_EQ(r.error, close_destroyed_text) << row.what;
            }
        });
        for (const Held_terminal& held : row.held) {
            const auto terminal = qvx::reserve_lifecycle_terminal(held.kind, held.id, 1);
            terminal->user_requested = held.user_requested;
            QString refusal;
            ASSERT_TRUE(session->admit_lifecycle_terminal(terminal, &refusal)) << refusal.toStdString();
            if (held.kind == Kind::close) {
                qvx::QVX_Hosted_worker_close_result own;
                own.request_id = held.id;
                if (held.result_chosen) {
                    ASSERT_TRUE(session->arbitrate_close_result(terminal, own));
                }
                continue;
            }
            qvx::QVX_Hosted_worker_start_result result;
            result.request_id = held.id;
            result.outcome = held.result_chosen ? qvx::QVX_Hosted_worker_start_outcome::failed
                                                : qvx::QVX_Hosted_worker_start_outcome::started;
            result.failure_stage = held.result_chosen ? qvx::QVX_Hosted_worker_start_failure_stage::load
                                                      : qvx::QVX_Hosted_worker_start_failure_stage::none;
            ASSERT_TRUE(held.result_chosen ? session->arbitrate_start_result(terminal, result)
                                           : session->stage_start_result(terminal, result));
        }
        session.reset();
        EXPECT_EQ(emitted.join('|').toStdString(), row.emitted.join('|').toStdString()) << row.what;
    }
}

// The probe as an application: one run per row, each with hosts of its own, the hosts' TMPDIR its own
// directory. Once the probe is gone no host may be left after 2 s, nor any host's framebuffer file, however
// the host ended.
struct Probe_row {
    const char* what;
    const char* plugin;
    QJsonObject payload;
    QStringList actions;
    // The lines, in order, of the signals and actions after the start.
    QStringList lines;
};

TEST(hosted_worker_destruction_probe, destroy_and_quit_leave_no_host_behind)
{
    const QString closing_line =
        QStringLiteral("close_finished outcome 1 stage 5 ") + close_destroyed_text;
    const Probe_row rows[] = {
        {"quit with the worker running", "tp_ui", {}, {"quit"}, {"quit"}},
        {"destroy with the worker running", "tp_ui", {}, {"destroy"}, {"destroy"}},
        {"the host killed", "tp_ui", {}, {"kill-host", "wait=terminal_crash"},
         {"kill-host", "crashed", "phase_changed", "running_changed", "terminal_crash"}},
        {"closed", "tp_ui", {}, {"close", "wait=close_finished"},
         {"phase_changed", "running_changed", "close", "phase_changed", "stopped",
          "close_finished outcome 0 stage 0 "}},
        {"destroy while the close waits for the unload", "tp_minimal",
         {{"sleep_ms", QJsonObject{{"qvx_destroy", 3000}}}},
         {"close", "sleep=1000", "destroy", "sleep=100"},
         {"phase_changed", "running_changed", "close", closing_line, "destroy"}},
    };
    for (const Probe_row& row : rows) {
        QTemporaryDir tmpdir;
        ASSERT_TRUE(tmpdir.isValid());
        const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject payload = row.payload;
        payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
        QProcess process;
        process.start(QStringLiteral(HOSTED_WORKER_PROBE),
                      QStringList{"session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
                                  test_package(row.plugin), "--marker", marker, "--tmpdir", tmpdir.path(),
                                  "--payload", QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)),
                                  "start", "wait=start_finished"}
                          + row.actions);
        ASSERT_TRUE(process.waitForFinished(60000)) << row.what;
        EXPECT_EQ(process.exitCode(), 0) << row.what << process.readAllStandardError().toStdString();
        EXPECT_TRUE(sorvane::test::wait_until(
            [&] { return processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()) == 0; }, 2000))
            << row.what;

        const QStringList framebuffer_files =
            QDir(tmpdir.path()).entryList({QStringLiteral("ui_surface_*.qrui")}, QDir::Files);
        EXPECT_EQ(framebuffer_files.join(' ').toStdString(), "") << row.what;

        const QByteArray output = process.readAllStandardOutput();
        QStringList lines;
        bool started = false;
        bool drew = false;
        for (const QByteArray& line : output.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const QString action = object.value("action").toString();
            const QString signal = object.value("signal").toString();
            drew = drew || signal == QStringLiteral("surface_created");
            if (!started) {
                started = signal == QStringLiteral("start_finished");
                continue;
            }
            if (!action.isEmpty()) {
                if (action != QStringLiteral("wait"))
                    lines << action;
            } else if (signal == QStringLiteral("close_finished")) {
                const QJsonObject fields = object.value("args").toArray().first().toObject();
                lines << QStringLiteral("close_finished outcome %1 stage %2 %3")
                             .arg(fields.value("outcome").toInt())
                             .arg(fields.value("failure_stage").toInt())
                             .arg(fields.value("error").toString());
            } else if (!signal.isEmpty() && signal != QStringLiteral("last_error_changed")
                       && !signal.startsWith(QStringLiteral("surface"))) {
                lines << signal;
            }
        }
        EXPECT_EQ(lines.join('|').toStdString(), row.lines.join('|').toStdString())
            << row.what << "; the probe printed:\n"
            << output.toStdString();
        // A worker with a remote UI made its framebuffer file at its start.
        EXPECT_EQ(drew, row.plugin == std::string_view("tp_ui")) << row.what;
    }
}

}
}
