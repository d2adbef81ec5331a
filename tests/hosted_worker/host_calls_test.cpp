// The session's calls to a real worker host: the program spawned by the interprocess runtime of this test
// process, its coordinator. Each host carries a run marker and the test's own TMPDIR in the environment the
// session hands it; at the end no process may still carry the marker.
#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_host_rpc.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "plugin_fixture.h"
#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/rpc_call.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;
using Status = qvx::QVX_hosted_worker_rpc_status;
using Policy = qvx::QVX_hosted_worker_rpc_wait_policy;
using Clock = std::chrono::steady_clock;
namespace calls = qvx::hosted_worker_host_calls;
namespace rpc = qvx::hosted_worker_host_rpc;
using namespace std::chrono_literals;

// The host's raw answer to a successful load. The calls under test turn it into an empty error
// text, while the host's own RPC entry returns it as it stands.
constexpr const char* loaded_reply = "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";

// A writable array because argv holds pointers to non-const char; the list ends with a null
// pointer as it does in main.
char program_name[] = "hosted_worker_host_calls";
char* program_argv[] = {program_name, nullptr};

double seconds_since(Clock::time_point began)
{
    return std::chrono::duration<double>(Clock::now() - began).count();
}

// Every test gets its own runtime, its own temporary directory and a freshly spawned host without
// a worker. Tests that need one load it under session 7, generation 3, and later calls have to
// name the same pair.
class hosted_worker_host_calls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmpdir.isValid());
        // The swarm's directory lies below TMPDIR: the host finds it only below the same one.
        ASSERT_EQ(setenv("TMPDIR", tmpdir.path().toLocal8Bit().constData(), 1), 0);
        ASSERT_TRUE(Runtime::initialize(1, program_argv, "hosted_worker_host_calls_" + marker.toStdString()));
        // The marker goes only into the host's environment and never into this process's own, so
        // counting its carriers counts the host and whatever it may start.
        session.set_host_environment_overrides(
            {QStringLiteral("QVX_TEST_RUN=") + marker, QStringLiteral("TMPDIR=") + tmpdir.path()});
        std::vector<std::string> environment;
        for (const QString& entry : session.host_environment_overrides())
            environment.push_back(entry.toStdString());
        // The same context serves for spawning and for resolving, which ties the resolved target
        // to the process spawned here.
        const auto context = Runtime::make_hosted_worker_host_spawn_context();
        host = Runtime::spawn_hosted_worker_host(context, HOSTED_WORKER_HOST_PROGRAM, {HOSTED_WORKER_HOST_PROGRAM},
                                                 20000, environment);
        ASSERT_TRUE(host.record());
        host_name = context.host_instance_name;
        // The code is stored before the flag, so whoever sees exited set also sees the final code.
        // An exit of kind 1 keeps its code; any other kind is moved up by 1000, so a code of 9
        // becomes 1009 and cannot pass for a normal exit.
        exit_observation = host.observe_latest_created_exit([this](const corvix::Managed_child_exit& exit) {
            exit_code = static_cast<int>(exit.kind == 1 ? exit.code : 1000 + exit.code);
            exited = true;
        });
        target = Runtime::resolve_hosted_worker_host_transceiver(context);
        ASSERT_NE(target, 0U);
        // Exactly one carrier at the start makes the count of zero in the teardown meaningful.
        ASSERT_EQ(processes_with(marker_entry()), 1);
    }

    void TearDown() override
    {
        // There is no record if the spawn was never reached or failed, and a host that has already
        // ended needs no cleanup.
        if (host.record() && !exited)
            Runtime::cleanup_hosted_worker_host(host, 3000);
        // The observation goes first, since its callback writes to members of this object; then
        // the custody, and only then the runtime that both came from.
        exit_observation = {};
        host = {};
        Runtime::shutdown();
        EXPECT_TRUE(hosted_worker_test::runtime_finalized());
        // Polled for up to 5 s, because a process that was just ended may take a moment to
        // disappear.
        EXPECT_TRUE(sorvane::test::wait_until([this] { return processes_with(marker_entry()) == 0; }, 5000))
            << "a process still carries " << marker_entry().toStdString();
    }

    int host_pid() const
    {
        // The snapshot has to be taken with the record's mutex held. The last status belongs to
        // the child created last, and -1 stands for no child at all.
        const std::lock_guard lock(host.record()->mutex);
        const auto statuses = corvix::detail::child_native_snapshot_locked(*host.record());
        return statuses.empty() ? -1 : statuses.back().pid;
    }

    QByteArray marker_entry() const { return (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8(); }

    // Loads the plug-in and starts it with the payload.
    void load_and_start(const char* plugin, const QJsonObject& payload)
    {
        // An assertion that fails in here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well. Success shows twice: as an empty error text and
        // as the status.
        Status status = Status::ok;
        ASSERT_EQ(calls::request_hosted_worker_load(target, test_library(plugin).toStdString(), 7, 3, false,
                                                    std::nullopt, nullptr, &status),
                  "");
        ASSERT_EQ(status, Status::ok);
        ASSERT_EQ(calls::request_hosted_worker_start(target, test_envelope(payload).toStdString(), {}, std::nullopt,
                                                     &status),
                  "");
        ASSERT_EQ(status, Status::ok);
    }

    // A request for the control "volume" with type 2 and its value in the integer field; the
    // remaining fields keep their defaults.
    static qvx::Runtime_control_rpc_request integer_control(std::int64_t value)
    {
        qvx::Runtime_control_rpc_request request;
        request.name = "volume";
        request.type = 2;
        request.integer = value;
        return request;
    }

    // New for each test, so a process left over from another test or another run is not counted
    // here. It is also part of the swarm's name.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir tmpdir;
    qvx::QVX_Hosted_worker_session session;
    corvix::Managed_child_custody host;
    std::string host_name;
    corvix::Managed_child_exit_observation exit_observation;
    // Set by the exit callback and polled by the tests, hence atomic. The exit code stays -1 until
    // the host has ended.
    std::atomic<bool> exited{false};
    std::atomic<int> exit_code{-1};
    // Zero stands for a host that is not resolved, and the calls refuse it.
    std::uint64_t target = 0;
};

TEST_F(hosted_worker_host_calls, load_and_start_pass_the_hosts_own_replies_and_refuse_an_unresolved_host)
{
    Status status = Status::ok;
    // Starts as true so that the false expected below proves that the call wrote it.
    bool timed_out = true;
    const std::string library = test_library("tp_minimal").toStdString();
    // With target 0 the call fails on this side, which the status tells apart from a refusal by
    // the host: threw here, rejected for the second load further down.
    EXPECT_EQ(calls::request_hosted_worker_load(0, library, 7, 3, false, std::nullopt, &timed_out, &status),
              "ERROR: Hosted worker host instance is not resolved");
    EXPECT_EQ(status, Status::threw);
    EXPECT_FALSE(timed_out);
    status = Status::ok;
    EXPECT_EQ(calls::request_hosted_worker_start(0, "{}", {}, std::nullopt, &status),
              "ERROR: Hosted worker host instance is not resolved");
    EXPECT_EQ(status, Status::threw);

    EXPECT_EQ(calls::request_hosted_worker_load(target, library, 7, 3, false, Clock::now() + 20s, &timed_out, &status),
              "");
    EXPECT_EQ(status, Status::ok);
    // The host's own error text is handed on word for word. The refused load leaves the first
    // worker in place, as the start that follows shows.
    EXPECT_EQ(calls::request_hosted_worker_load(target, library, 7, 3, false, std::nullopt, &timed_out, &status),
              "ERROR: Worker already loaded");
    EXPECT_EQ(status, Status::rejected);
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(calls::request_hosted_worker_start(target, test_envelope({}).toStdString(), {}, std::nullopt, &status),
              "");
    EXPECT_EQ(status, Status::ok);
    // No separate stop is needed before this call, and afterwards the host ends by itself with
    // code 0.
    EXPECT_EQ(calls::request_hosted_worker_unload(target), "");
    EXPECT_TRUE(sorvane::test::wait_until([this] { return exited.load(); }));
    EXPECT_EQ(exit_code.load(), 0);
}

TEST_F(hosted_worker_host_calls, only_the_exact_load_token_is_a_loaded_worker)
{
    struct Case {
        std::string reply;
        Status status;
        std::string error;
    };
    const std::string unsupported = "ERROR: Hosted worker host does not support addressed remote UI input v2";
    // Three outcomes: the exact token is a loaded worker, a reply beginning with "ERROR:" is
    // passed on as it is, and everything else gets the unsupported text. So "ERROR" without its
    // colon, the empty reply and the token with one more letter all count as a host that does not
    // speak this protocol.
    const Case cases[] = {
        {loaded_reply, Status::ok, ""},
        {std::string(loaded_reply) + "X", Status::rejected, unsupported},
        {"", Status::rejected, unsupported},
        {"ERROR:", Status::rejected, "ERROR:"},
        {"ERROR", Status::rejected, unsupported},
        {"ERROR: Failed to load worker DLL", Status::rejected, "ERROR: Failed to load worker DLL"},
    };
    for (const Case& c : cases) {
        const auto result = calls::judge_load_reply(c.reply, calls::load_operation);
        EXPECT_EQ(result.status, c.status) << c.reply;
        EXPECT_EQ(result.error, c.error) << c.reply;
    }
}

TEST_F(hosted_worker_host_calls, an_absolute_deadline_bounds_a_call_and_drops_a_late_reply)
{
    // The plug-in sleeps 1.5 s in each submission, longer than the 300 ms deadline below and
    // shorter than the call's own 5 s.
    ASSERT_NO_FATAL_FAILURE(
        load_and_start("tp_inputs", {{"sleep_ms", QJsonObject{{"qvx_submit_message", 1500}}}}));
    const auto gate = session.rpc_gate_snapshot();
    int issued = 0;
    // Counts how often the gate really issues the call. The due time is sent as wall-clock
    // milliseconds since the epoch, as the reading of a steady clock has no agreed meaning in
    // another process.
    const auto submit = [&] {
        ++issued;
        const auto due = std::chrono::system_clock::now() + 5s;
        return corvix::Transceiver::rpc_async_impl<rpc::submit_message>(
            target, std::uint64_t{7}, std::uint64_t{3}, std::string("hello"), std::string("c1"),
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count()));
    };
    // An absolute deadline together with external cancellation is a contradiction that the gate
    // refuses before it issues anything, so the counter stays at 0.
    qvx::QVX_hosted_worker_rpc_options options{"Hosted worker whole-message RPC", 5s, Clock::now() + 10s,
                                               Policy::external_cancellation};
    const auto refused = gate->complete_reserved(options, gate->try_acquire(Policy::external_cancellation), submit,
                                                 qvx::qvx_hosted_worker_rpc_payload_string_success);
    EXPECT_EQ(refused.status, Status::rejected);
    EXPECT_EQ(issued, 0);

    options.wait_policy = Policy::finite;
    const auto began = Clock::now();
    // The earlier bound wins: the deadline after 300 ms cuts the call off although its own timeout
    // would allow 5 s.
    options.deadline = began + 300ms;
    const auto late = gate->complete_reserved(options, gate->try_acquire(), submit,
                                              qvx::qvx_hosted_worker_rpc_payload_string_success);
    EXPECT_EQ(issued, 1);
    EXPECT_EQ(late.status, Status::timed_out);
    EXPECT_EQ(late.error, "Timed out while running Hosted worker whole-message RPC");
    EXPECT_TRUE(late.payload.empty());
    // Well short of the call's own 5 s.
    EXPECT_LT(seconds_since(began), 2.5);
    // The slot is free again as soon as the caller gives up, even though the host is still busy
    // with that message.
    EXPECT_EQ(gate->in_flight(), 0);

    // The host answers the next call once the late one is done; its reply went nowhere.
    options.deadline.reset();
    // Only the 5 s timeout is left. The host needs about 1.2 s more for the late message and 1.5 s
    // for this one, about 2.7 s together, so the call fits.
    const auto next = gate->complete_reserved(options, gate->try_acquire(), submit,
                                              qvx::qvx_hosted_worker_rpc_payload_string_success);
    EXPECT_EQ(next.status, Status::ok);
    // The default of -1 keeps a reply without a code from passing as 0.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(next.payload)).object().value("code").toInt(-1), 0);
}

TEST_F(hosted_worker_host_calls, a_host_killed_mid_call_cancels_the_call_at_once)
{
    // The entry sleeps for 30 s, as long as the call may take, so an early return can only come
    // from the host's death.
    ASSERT_NO_FATAL_FAILURE(
        load_and_start("tp_inputs", {{"sleep_ms", QJsonObject{{"qvx_runtime_controls_set_value", 30000}}}}));
    const auto gate = session.rpc_gate_snapshot();
    const int pid = host_pid();
    // host_pid gives -1 when there is no child, and POSIX kill takes -1 as every process it may
    // reach; such a value must not get to the signal.
    ASSERT_GT(pid, 0);
    // The kill comes from a second thread, since this one is blocked in the call by then. The pid
    // is captured by value and was read before the call began.
    std::thread killer([pid] {
        std::this_thread::sleep_for(300ms);
        sorvane::test::signal_process(pid, SIGKILL);
    });
    const auto began = Clock::now();
    qvx::QVX_hosted_worker_rpc_options options{"Hosted worker runtime-control RPC", 30s, std::nullopt,
                                               Policy::finite};
    const auto result = gate->complete_reserved(
        options, gate->try_acquire(),
        [&] {
            return corvix::Transceiver::rpc_async_impl<rpc::set_runtime_control>(
                target, std::string("volume"), std::uint32_t{2}, std::uint32_t{0}, std::uint8_t{0},
                std::int64_t{3}, 0.0, std::string(), std::int32_t{0}, std::string());
        },
        qvx::qvx_hosted_worker_rpc_empty_string_success);
    killer.join();
    // Cancelled and not timed out: the end of the host is what finished the call.
    EXPECT_EQ(result.status, Status::cancelled);
    EXPECT_EQ(result.error, "Hosted worker runtime-control RPC was cancelled during shutdown");
    // Far short of the call's 30 s.
    EXPECT_LT(seconds_since(began), 10.0);
}

TEST_F(hosted_worker_host_calls, runtime_controls_pass_the_gate_and_give_the_callers_texts)
{
    ASSERT_NO_FATAL_FAILURE(load_and_start("tp_inputs", {}));
    const auto gate = session.rpc_gate_snapshot();
    auto result = calls::request_hosted_worker_runtime_control_set(gate, target, integer_control(3));
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(calls::runtime_control_error_text(result), "");

    // The type is carried to the host as a bare number; a value it does not know comes back as a
    // rejection that names it.
    qvx::Runtime_control_rpc_request unknown = integer_control(3);
    unknown.type = 6;
    result = calls::request_hosted_worker_runtime_control_set(gate, target, unknown);
    EXPECT_EQ(result.status, Status::rejected);
    EXPECT_EQ(calls::runtime_control_error_text(result), "ERROR: Unknown runtime-control value type 6");

    // The gate has four slots. With all of them held, the next call is turned away at once and
    // does not queue.
    std::vector<std::shared_ptr<qvx::QVX_Hosted_worker_rpc_gate::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(gate->try_acquire());
    result = calls::request_hosted_worker_runtime_control_set(gate, target, integer_control(4));
    EXPECT_EQ(result.status, Status::backpressured);
    EXPECT_EQ(result.error, "Hosted worker runtime-control RPC dispatcher is backpressured");
    // The text for the caller differs from the result's own error: it carries the "ERROR: " prefix
    // and leaves out which kind of call it was.
    EXPECT_EQ(calls::runtime_control_error_text(result), "ERROR: Hosted worker RPC dispatcher is backpressured");
    // Dropping the pointers gives the slots back; there is no separate release call.
    held.clear();
    EXPECT_EQ(gate->in_flight(), 0);
}

TEST_F(hosted_worker_host_calls, an_unload_that_outlasts_its_time_does_not_let_the_host_go)
{
    // Unloading a running worker has to stop it first, and this stop sleeps for 60 s, far beyond
    // the 5 s that the unload waits.
    ASSERT_NO_FATAL_FAILURE(
        load_and_start("tp_minimal", {{"sleep_ms", QJsonObject{{"qvx_on_stop", 60000}}}}));
    const auto began = Clock::now();
    EXPECT_EQ(calls::request_hosted_worker_unload(target), "ERROR: Timed out while unloading Hosted worker host");
    const double waited = seconds_since(began);
    EXPECT_GE(waited, 4.9);
    // Far short of the host's own stop, with room for a starved machine: the call gave up at its 5 s bound.
    EXPECT_LT(waited, 30.0);
    // Leaves time for an exit to show, had the abandoned unload set one off.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(exited.load());
    // Signal 0 delivers nothing and only asks whether the process exists. The teardown then ends
    // this host, as exited is still false.
    EXPECT_EQ(sorvane::test::signal_process(host_pid(), 0), 0);
}

// The transport has taken in the host's end and cancelled the calls then waiting on it: an unload sent only
// after that has nobody to answer or cancel it but the host's custody, which ends its wait at once.
TEST_F(hosted_worker_host_calls, an_unload_sent_after_the_host_ended_ends_at_once)
{
    ASSERT_NO_FATAL_FAILURE(load_and_start("tp_minimal", {}));
    ASSERT_EQ(sorvane::test::signal_process(host_pid(), SIGKILL), 0);
    // Two separate things are waited for: the custody has reported the exit, and the name no
    // longer resolves, so the transport has dropped the host. Without the second wait the unload
    // could still be among the calls that the transport cancels.
    ASSERT_TRUE(sorvane::test::wait_until([this] { return exited.load(); }));
    ASSERT_TRUE(sorvane::test::wait_until([this] { return corvix::get_instance_id(host_name) == 0; }));
    Status status = Status::ok;
    const auto began = Clock::now();
    // Passing the custody is what lets the call notice that the host is gone; the old target
    // number alone would tell it nothing.
    EXPECT_EQ(calls::request_hosted_worker_unload(target, host, &status),
              "ERROR: Hosted worker host unload RPC was cancelled during shutdown");
    EXPECT_EQ(status, Status::cancelled);
    // Its own bound is 5 s.
    EXPECT_LT(seconds_since(began), 2.0);
}

TEST_F(hosted_worker_host_calls, whole_messages_pass_the_gate_and_bring_back_the_hosts_result)
{
    ASSERT_NO_FATAL_FAILURE(load_and_start("tp_inputs", {}));
    const auto gate = session.rpc_gate_snapshot();
    // This helper reserves the slot by itself; the test only supplies the gate, the addressee and
    // the time allowed.
    auto result = calls::request_hosted_worker_message_submission(gate, target, 7, 3, "hello", "c1", 5s);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.payload, R"({"code":0})");
    // The host's own refusal is a result like any other.
    result = calls::request_hosted_worker_message_submission(gate, target, 7, 4, "hello", "c1", 5s);
    // The status speaks only of the call. Generation 4 does not match the loaded 3, and that
    // refusal is found in the payload, so a caller has to read both.
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.payload, R"({"code":9,"error":"Hosted worker generation does not match."})");
    // No time at all: the reply cannot be waited for.
    result = calls::request_hosted_worker_message_submission(gate, target, 7, 3, "hello", "c1", 0s);
    EXPECT_EQ(result.status, Status::timed_out);
    EXPECT_EQ(result.error, "Timed out while running Hosted worker whole-message RPC");
    EXPECT_TRUE(result.payload.empty());
    // With no time to wait this is a plain check that the timed-out call has already returned its
    // slot.
    EXPECT_TRUE(gate->wait_until_idle(0s));

    // Slots taken for external cancellation count towards the same four, so they block a call with
    // a finite wait as well.
    std::vector<std::shared_ptr<qvx::QVX_Hosted_worker_rpc_gate::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(gate->try_acquire(Policy::external_cancellation));
    result = calls::request_hosted_worker_message_submission(gate, target, 7, 3, "hello", "c1", 5s);
    EXPECT_EQ(result.status, Status::backpressured);
    EXPECT_EQ(result.error, "Hosted worker whole-message RPC dispatcher is backpressured");
    EXPECT_TRUE(result.payload.empty());
}

// No worker is loaded in this test, so an answer from the host itself is told apart from failures
// that arise on this side.
TEST_F(hosted_worker_host_calls, provider_requests_take_the_hosts_answer_as_it_is_and_word_failures_for_the_caller)
{
    const auto gate = session.rpc_gate_snapshot();
    qvx::Provider_request_rpc_request request;
    request.bridge_token = std::string(64, 'a');
    request.call_context = "{}";
    request.provider_namespace = "org.sorvane.test";
    request.class_id = "clock";
    request.kind = 1;
    request.callable_name = "tick";
    request.arguments = "{}";

    // A null slot makes the call reserve one by itself. Target 0 is refused without asking any
    // host, and the error code is the one for a missing provider.
    auto result = qvx::request_hosted_worker_provider_request(gate, 0, request, 5s, nullptr, std::nullopt,
                                                              Policy::finite);
    EXPECT_EQ(result.status, Status::rejected);
    EXPECT_EQ(result.error, QStringLiteral("Hosted worker provider request host instance is not resolved"));
    EXPECT_EQ(result.error_code, qvx::QVX_control_error_code::provider_unavailable);

    // A host without a running worker answers with its code; that is the provider's reply for the caller.
    const std::string not_running = R"({"host_code":1,"message":""})";
    result = qvx::request_hosted_worker_provider_request(gate, target, request, 5s, nullptr, std::nullopt,
                                                         Policy::finite);
    // Although the host reports code 1, the call succeeded and its reply is passed on unread;
    // making sense of it is left to the caller.
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.reply, not_running);
    // Here the caller brings a slot it reserved beforehand, under the same policy as the call. The
    // count of 0 afterwards shows that the call also gives back a slot it was handed.
    result = qvx::request_hosted_worker_provider_request(gate, target, request, 5s,
                                                         gate->try_acquire(Policy::external_cancellation),
                                                         std::nullopt, Policy::external_cancellation);
    EXPECT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.reply, not_running);
    EXPECT_EQ(gate->in_flight(), 0);

    // The same forbidden pair of deadline and external cancellation as on the gate, here worded
    // for the provider's caller and given an error code.
    result = qvx::request_hosted_worker_provider_request(gate, target, request, 5s,
                                                         gate->try_acquire(Policy::external_cancellation),
                                                         Clock::now() + 5s, Policy::external_cancellation);
    EXPECT_EQ(result.status, Status::rejected);
    EXPECT_EQ(result.error, QStringLiteral("Hosted worker provider request RPC cannot combine external "
                                           "cancellation with an absolute deadline"));
    EXPECT_EQ(result.error_code, qvx::QVX_control_error_code::provider_unavailable);

    std::vector<std::shared_ptr<qvx::QVX_Hosted_worker_rpc_gate::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(gate->try_acquire());
    result = qvx::request_hosted_worker_provider_request(gate, target, request, 5s, nullptr, std::nullopt,
                                                         Policy::finite);
    EXPECT_EQ(result.status, Status::backpressured);
    EXPECT_EQ(result.error, QStringLiteral("Hosted worker RPC dispatcher is backpressured"));
    // A full gate has a code of its own, so a caller can tell a host that is busy from a provider
    // that is not available.
    EXPECT_EQ(result.error_code, qvx::QVX_control_error_code::backpressure);
    EXPECT_TRUE(result.reply.empty());
}

// Every blocking entry of the host's exports, and of the input receiver it is, from this process to the real
// host: each brings back the host's own answer, the two one-way inputs make it answer this process's UI
// bridge, and the one-way end of the unload lets it go.
TEST_F(hosted_worker_host_calls, every_entry_of_the_hosts_exports_reaches_it_and_brings_back_its_answer)
{
    using Host = qvx::QVX_Hosted_worker_host;
    std::mutex mutex;
    std::vector<std::string> answers;
    qvx::QVX_Ui_surface_handlers handlers;
    // Builds one handler for each surface. The name is copied because the parameter is gone once
    // this returns; the mutex and the list are held by reference, so the registration must be
    // withdrawn before they go out of scope.
    const auto answer = [&](const char* name) {
        return [&, name](bool supported) {
            const std::lock_guard lock(mutex);
            answers.push_back(std::string(name) + (supported ? " 1" : " 0"));
        };
    };
    handlers.touch_input_supported = answer("touch");
    handlers.render_scale_supported = answer("render_scale");
    const auto withdraw = qvx::qvx_corvix_register_ui_surface_handlers(7, 3, std::move(handlers), {});
    const std::string token(64, 'a');
    const auto due = std::chrono::system_clock::now() + 5s;
    const auto due_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count());

    // Asked before anything is loaded, so the answer is the host's refusal. The order of the calls
    // below matters, since each answer depends on the state the earlier ones left.
    EXPECT_EQ(Host::rpc_stop(target), "ERROR: Hosted worker host is not running");
    EXPECT_EQ(Host::rpc_load_worker(target, test_library("tp_inputs").toStdString(), 7, 3, false),
              loaded_reply);
    // The host already has a worker and says so before the path matters; the adapter file need not
    // exist.
    EXPECT_EQ(Host::rpc_load_family_worker(target, "/no/adapter.so", "w", "{}", 7, 3, false),
              "ERROR: Worker already loaded");
    // The envelope gets the name of this process's UI bridge, without which the host would not
    // know where to send its answers. Qt hands out nested objects as copies, so the changed one
    // has to be inserted again.
    QJsonObject envelope = QJsonDocument::fromJson(test_envelope({})).object();
    QJsonObject framework = envelope.value("framework").toObject();
    framework.insert("ui_bridge_name", QString::fromStdString(Runtime::ui_bridge_name()));
    envelope.insert("framework", framework);
    EXPECT_EQ(Host::rpc_start(target, QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(), 0,
                              64, 48, 1.0f),
              "");
    EXPECT_EQ(Host::rpc_set_runtime_control(target, "volume", 2, 0, 0, 3, 0.0, "", 0, ""), "");
    EXPECT_EQ(Host::rpc_submit_message(target, 7, 3, "hello", "c1", due_ms), R"({"code":0})");
    // The start gave the host no bridge token: it refuses the bridge's token as a wrong argument (code 3).
    EXPECT_EQ(Host::rpc_deliver_provider_request(target, token, "{}", "org.sorvane.test", "clock", "", 0, 1,
                                                 "tick", "{}"),
              R"({"host_code":3,"message":""})");
    // The same delivery goes through the host's own entry and through the receiver interface it
    // implements. Both reach the same target and get the same answer.
    for (const std::string& reply :
         {Host::rpc_deliver_provider_event(target, token, "t", "t.x", "", 0, 1, 1, "tick", "{}", ""),
          qvx::QVX_Corvix_provider_event_receiver::rpc_deliver_provider_event(target, token, "t", "t.x", "",
                                                                              0, 1, 2, "tick", "{}", "")})
        EXPECT_EQ(reply, R"({"host_code":3,"unsubscribe_after_delivery":false})");

    // Neither of the next two calls returns an answer; what they did can only be seen at the
    // handlers registered above, which is why the test polls for two entries.
    qvx::Remote_ui_touch_event touch_query;
    qvx::QVX_Corvix_ui_input_receiver::rpc_deliver_ui_input(target, 7, 3,
                                                            qvx::encode_remote_ui_touch(touch_query));
    qvx::qvx_ui_state_message_t ready;
    ready.kind = static_cast<std::uint32_t>(qvx::Remote_ui_state_kind::transport_ready);
    qvx::QVX_Corvix_ui_input_receiver::rpc_deliver_ui_state(target, 7, 3, ready);
    // tp_inputs has neither a touch nor a render-scale entry.
    EXPECT_TRUE(sorvane::test::wait_until([&] {
        const std::lock_guard lock(mutex);
        return answers.size() == 2;
    }));
    {
        const std::lock_guard lock(mutex);
        // The order is checked too: the touch query was sent first and is answered first. The 0
        // stands for not supported.
        EXPECT_EQ(answers, (std::vector<std::string>{"touch 0", "render_scale 0"}));
    }

    // Taken apart, an unload is three steps: stop the worker, unload it, and tell the host that it
    // may go. Only the last one ends the process.
    EXPECT_EQ(Host::rpc_stop(target), "");
    EXPECT_EQ(Host::rpc_unload(target), "");
    EXPECT_FALSE(exited.load()) << "the unload alone does not let the host go";
    Host::rpc_finish_unload(target);
    EXPECT_TRUE(sorvane::test::wait_until([this] { return exited.load(); }));
    EXPECT_EQ(exit_code.load(), 0);
    // The handlers refer to locals of this test, so they are withdrawn before those are destroyed.
    withdraw();
}

TEST_F(hosted_worker_host_calls, a_start_deadline_bounds_a_slow_start)
{
    Status status = Status::ok;
    // Loading is quick and stays without a deadline; the delay lies in qvx_create, which only the
    // start calls.
    ASSERT_EQ(calls::request_hosted_worker_load(target, test_library("tp_minimal").toStdString(), 7, 3, false,
                                                std::nullopt, nullptr, &status),
              "");
    const auto began = Clock::now();
    // The deadline falls 300 ms after the beginning, while the plug-in's create sleeps for 1.5 s.
    EXPECT_EQ(calls::request_hosted_worker_start(
                  target, test_envelope({{"sleep_ms", QJsonObject{{"qvx_create", 1500}}}}).toStdString(), {},
                  began + 300ms, &status),
              "ERROR: Timed out while starting Hosted worker session");
    EXPECT_EQ(status, Status::timed_out);
    // Below the 1.5 s of the sleep, so the call cannot have waited for create to finish.
    EXPECT_LT(seconds_since(began), 1.2);
}

}
}
