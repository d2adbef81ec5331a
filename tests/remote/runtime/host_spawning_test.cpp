// What the runtime hands a worker host before any host runs, one process per test: process indices and
// instance names, the spawn request with its logging options and lifeline, where the program and libraries
// are looked for, and the refusals of a runtime that cannot start hosts.

#include "tests/remote/runtime/runtime_fixture.h"

#include "tests/corvix/support/temp_dir.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/support/event_wait.h"

#include "framework/runtime_paths.h"
#include "logging/fatal_diagnostics.h"
#include "tests/support/process_signal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <signal.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace remote_runtime_test {
namespace {

using hosted_worker_test::Log_capture;
using Strings = std::vector<std::string>;

class remote_runtime_spawn : public Runtime_test {};

TEST_F(remote_runtime_spawn, process_indices_run_from_three_to_127_and_stay_used_up)
{
    ASSERT_TRUE(initialize_full());
    const auto first = Runtime::make_hosted_worker_host_spawn_context();
    // The process index sits in the bits from 56 up, with 1 below it. The same index, 3, ends the
    // instance name.
    EXPECT_EQ(first.process_instance_id, (3ull << 56) | 1);
    EXPECT_EQ(Runtime::process_index_of_instance(first.process_instance_id), 3u);
    EXPECT_EQ(first.host_instance_name, "qvx_hosted_worker_host_3");
    unsigned long long last = first.process_instance_id;
    std::string error;
    try {
        // Only the exception ends this loop. The failing call assigns nothing, so `last` keeps the
        // last id that was handed out.
        for (;;)
            last = Runtime::make_process_instance_id();
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    // 127 is the largest index that leaves the top bit of the 64-bit id clear, since 127 << 56 is
    // below 2^63.
    EXPECT_EQ(Runtime::process_index_of_instance(last), 127u);
    EXPECT_EQ(error, "Corvix process index space exhausted");
    // Contexts draw from the same indices as bare ids, so an exhausted space stops hosts too.
    EXPECT_THROW(Runtime::make_hosted_worker_host_spawn_context(), std::runtime_error);
}

// Only the request is built here: the runtime is not initialised and nothing is started, so the
// program path need not exist.
TEST_F(remote_runtime_spawn, request_carries_the_callers_arguments_then_the_logging_options)
{
    // Hosts log to the directory of this process but under its prefix with "_worker" appended,
    // which keeps their files apart.
    const std::string prefix = get_runtime_log_file_prefix().toStdString() + "_worker";
    const std::string directory = get_persistent_directory_path().toStdString();
    const std::string fatal_path = QDir::temp().filePath("remote_runtime_fatal.log").toStdString();
    struct Row {
        // `arguments` is the complete expected list in order, so an option that is added, dropped
        // or moved fails the row.
        const char* name;
        std::string fatal_path;
        Strings arguments;
    };
    const Row rows[] = {
        {"no fatal path", "", {"--mode", "ready", "--qvx-log-prefix", prefix, "--qvx-log-directory", directory}},
        {"a fatal path",
         fatal_path,
         {"--mode", "ready", "--qvx-log-prefix", prefix, "--qvx-log-directory", directory, "--qvx-fatal-log-path",
          fatal_path}},
    };
    for (const Row& row : rows) {
        // The fatal path is state of the whole process and not a parameter of the builder, so it
        // has to be set before the options are built.
        ASSERT_TRUE(qvx_set_fatal_diagnostic_path(QString::fromStdString(row.fatal_path))) << row.name;
        const corvix::Spawn_options options = Runtime::detail::hosted_worker_host_spawn_options(
            "/opt/host", {"--mode", "ready"}, (5ull << 56) | 1, "qvx_hosted_worker_host_5", {"A=1", "B=2"});
        EXPECT_EQ(options.args, row.arguments) << row.name;
        EXPECT_EQ(options.binary_path, "/opt/host");
        EXPECT_EQ(options.env_overrides, (Strings{"A=1", "B=2"}));
        EXPECT_EQ(options.process_instance_id, (5ull << 56) | 1);
        EXPECT_EQ(options.wait_for_instance_name, "qvx_hosted_worker_host_5");
        // The cleanup of a host that ignores SIGTERM depends on this lifeline, because closing it
        // is what makes such a host leave.
        EXPECT_TRUE(options.lifetime.enable_lifeline);
        EXPECT_EQ(options.lifetime.hard_exit_code, 99);
        EXPECT_EQ(options.lifetime.hard_exit_timeout_ms, 100);
    }
    // The path would otherwise stay set in this process after the last row.
    ASSERT_TRUE(qvx_set_fatal_diagnostic_path(QString()));
}

TEST_F(remote_runtime_spawn, artifacts_are_found_beside_the_application_or_named_bare)
{
    EXPECT_EQ(Runtime::runtime_shared_library_filename_candidates("qvx_family"), Strings{"libqvx_family.so"});
    // The test program itself serves as the artifact that surely exists beside the application.
    const std::string program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    // Candidates are tried in turn: the first one is missing, the second is found, and its full
    // path is returned.
    EXPECT_EQ(Runtime::default_runtime_artifact_path("anything", {"qvx_missing_artifact", program}),
              QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromStdString(program)).toStdString());
    // A library that is not found comes back as its bare file name, without a directory.
    EXPECT_EQ(Runtime::default_worker_family_adapter_path("qvx_missing_family"), "libqvx_missing_family.so");
    // With no candidates there is no file name to fall back on; the first argument is not used in
    // its place.
    EXPECT_EQ(Runtime::default_runtime_artifact_path("qvx_missing_artifact", {}), "");
}

// A file that cannot be opened or does not hold a JSON array gives an empty list, so callers must
// check the size before they take a range from it.
Strings json_strings(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Strings strings;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        strings.push_back(value.toString().toStdString());
    return strings;
}

TEST_F(remote_runtime_spawn, host_starts_ready_with_its_command_line_and_publishes_its_name)
{
    corvix::test::Temp_dir directory;
    ASSERT_TRUE(initialize_full());
    const corvix::Managed_child_custody custody = spawn_probe_host("ready", directory.path());
    ASSERT_TRUE(custody.record());
    // Written out by hand: the first host of a fresh process gets index 3, so its id and name are
    // known without asking the spawn helper.
    const Runtime::QVX_hosted_worker_host_spawn_context context{(3ull << 56) | 1, "qvx_hosted_worker_host_3"};
    EXPECT_EQ(custody.status().readiness, corvix::Managed_child_readiness_state::ready);
    // Zero is the answer for a host that cannot be resolved, so a nonzero one shows that the name
    // was published.
    EXPECT_NE(Runtime::resolve_hosted_worker_host_transceiver(context), 0u);

    // The probe leaves its received command line in the directory it was given, in a file that
    // carries its process index.
    const Strings received = json_strings(directory.file("argv-3.json"));
    const Strings expected = {"--mode", "ready", "--qvx-log-prefix",
                              get_runtime_log_file_prefix().toStdString() + "_worker", "--qvx-log-directory",
                              get_persistent_directory_path().toStdString()};
    // Strictly greater, because the launch appends arguments of its own after the requested ones.
    // It also keeps the range below inside `received`.
    ASSERT_GT(received.size(), expected.size());
    EXPECT_EQ(Strings(received.begin(), received.begin() + expected.size()), expected);
    // Searched in the whole list, so the arguments added by the launch are covered as well. No
    // fatal path was set in this test.
    EXPECT_EQ(std::count(received.begin(), received.end(), "--qvx-fatal-log-path"), 0);

    const int pid = pid_of(custody);
    ASSERT_GT(pid, 0);
    // The stand-in leaves the swarm on SIGTERM, so that finalisation does not wait for it; on a slow machine
    // its custody may settle only after finalisation's bound, and a later shutdown finishes.
    ASSERT_EQ(sorvane::test::signal_process(pid, SIGTERM), 0);
    // Shutdown answers false once it has finished, so it is called again until it does.
    EXPECT_TRUE(sorvane::test::wait_until([] { return !Runtime::shutdown(); }));
}

TEST_F(remote_runtime_spawn, runtime_that_cannot_start_hosts_refuses_with_its_reason)
{
    const std::string not_running =
        "Cannot spawn qvx_hosted_worker_host because QVX_RemoteRuntime is not initialized or is shutting down";
    const std::string transport_only =
        "QVX_RemoteRuntime was initialized for transport only; local hosted workers are unavailable";
    // A null `initialize` leaves the runtime as it is at process start.
    struct Row {
        const char* name;
        bool (*initialize)();
        std::string message;
    };
    // The order matters: both rows share one process, and the second initialises the runtime that
    // the first needs untouched.
    const Row rows[] = {
        {"not initialized", nullptr, not_running},
        {"transport only", initialize_transport_only, transport_only},
    };
    for (const Row& row : rows) {
        if (row.initialize) {
            ASSERT_TRUE(row.initialize()) << row.name;
        }
        // A new capture for each row, so that the line counts below take in this row's messages
        // only.
        Log_capture capture;
        // A refusal comes back as a custody without a record, not as an exception, and the caller
        // learns the reason from the log alone.
        const corvix::Managed_child_custody custody = Runtime::spawn_hosted_worker_host(
            "/bin/true", {}, (3ull << 56) | 1, "qvx_hosted_worker_host_3", 0, {});
        EXPECT_FALSE(custody.record()) << row.name;
        EXPECT_EQ(capture.count_containing(QString::fromStdString(row.message)), 1) << row.name;
        // Together with the count above, this shows that the reason is logged once and nothing
        // else is logged with it.
        EXPECT_EQ(capture.lines().size(), 1u) << row.name;
    }
}

TEST_F(remote_runtime_spawn, mismatched_context_and_empty_custody_are_refused_silently)
{
    ASSERT_TRUE(initialize_full());
    Log_capture capture;
    // The id carries index 3 while the name ends in 4. Each would be well formed alone; only their
    // disagreement makes the context unusable.
    const Runtime::QVX_hosted_worker_host_spawn_context mismatched{(3ull << 56) | 1, "qvx_hosted_worker_host_4"};
    EXPECT_FALSE(Runtime::spawn_hosted_worker_host(mismatched, "/bin/true", {}, 0, {}).record());
    EXPECT_EQ(Runtime::resolve_hosted_worker_host_transceiver(mismatched), 0u);
    EXPECT_EQ(Runtime::resolve_hosted_worker_host_transceiver({}), 0u);
    EXPECT_FALSE(Runtime::release_hosted_worker_host({}, 3000));
    // Unlike a runtime that cannot start hosts, these refusals log nothing, so the return value is
    // the only sign of them.
    EXPECT_TRUE(capture.lines().empty());
}

}
}
