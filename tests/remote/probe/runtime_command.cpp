// remote_probe runtime-indices: the process indices the remote runtime hands out, {"first","last","error"}.
// remote_probe runtime-smoke --hosts N [--segv K] [--sigkill K] [--hold-ms MS]: the remote runtime as the
// application runs it. N ready hosts start under custody leases (the first K with --segv crash with SIGSEGV,
// the next K of --sigkill are killed), and after MS the runtime shuts down. Prints
// {"hosts":[{"index","pid","resolved"}]} once they started, then
// {"crashes":[[index,signal]],"shutdown","completion","swarm_dir"}; exits 0 when the runtime was finalised.

#include "probe_commands.h"
#include "probe_output.h"

#include "remote/qvx_remote_runtime.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

#include <signal.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qvx::remote_probe {
namespace {

using Runtime = QVX_RemoteRuntime;

char program_name[] = "remote_probe";
char* program_argv[] = {program_name, nullptr};
int program_argc = 1;

const char* const bridge_name = "qvx_remote_probe_runtime";

struct Smoke_options {
    int hosts = 0;
    int segv = 0;
    int sigkill = 0;
    int hold_ms = 500;
};

std::optional<Smoke_options> smoke_options(int argc, char** argv)
{
    Smoke_options options;
    for (int position = 0; position + 1 < argc; position += 2) {
        bool number = false;
        const int value = QString::fromLocal8Bit(argv[position + 1]).toInt(&number);
        if (!number || value < 0)
            return std::nullopt;
        if (std::strcmp(argv[position], "--hosts") == 0)
            options.hosts = value;
        else if (std::strcmp(argv[position], "--segv") == 0)
            options.segv = value;
        else if (std::strcmp(argv[position], "--sigkill") == 0)
            options.sigkill = value;
        else if (std::strcmp(argv[position], "--hold-ms") == 0)
            options.hold_ms = value;
        else
            return std::nullopt;
    }
    if (argc % 2 != 0 || options.hosts < 1 || options.segv + options.sigkill > options.hosts)
        return std::nullopt;
    return options;
}

struct Started_host {
    Runtime::QVX_hosted_worker_host_spawn_context context;
    std::shared_ptr<Runtime::detail::Hosted_worker_custody_lease> lease;
    int pid = -1;
};

int pid_of(const corvix::Managed_child_custody& custody)
{
    if (!custody.record())
        return -1;
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto statuses = corvix::detail::child_native_snapshot_locked(*custody.record());
    return statuses.empty() ? -1 : statuses.back().pid;
}

// Reserved before the spawn and armed after it, as a hosted worker session does, so that shutdown cleans
// the host up.
Started_host start_host(const char* mode)
{
    Started_host host;
    host.lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
        [](const corvix::Managed_child_custody& custody) {
            return Runtime::cleanup_hosted_worker_host(custody, 3000);
        });
    host.context = Runtime::make_hosted_worker_host_spawn_context();
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    corvix::Managed_child_custody custody = Runtime::detail::spawn_hosted_worker_host_with_custody(
        program, {program, "host", "--mode", mode}, host.context.process_instance_id, host.context.host_instance_name,
        20000, {}, host.lease);
    host.pid = pid_of(custody);
    if (host.lease)
        Runtime::detail::arm_hosted_worker_custody_cleanup(host.lease, std::move(custody));
    return host;
}

const char* completion_name(Runtime::Shutdown_completion completion)
{
    return completion == Runtime::Shutdown_completion::finalized ? "finalized" : "retry_pending";
}

} // namespace

int run_runtime_indices_command(int, char**)
{
    QCoreApplication application(program_argc, program_argv);
    if (!Runtime::initialize(program_argc, program_argv, bridge_name))
        return fail(QStringLiteral("the remote runtime did not start"));
    const unsigned long long first = Runtime::make_process_instance_id();
    unsigned long long last = first;
    QString error;
    try {
        for (;;)
            last = Runtime::make_process_instance_id();
    } catch (const std::runtime_error& failure) {
        error = QString::fromStdString(failure.what());
    }
    Runtime::shutdown();
    print_json({{"first", static_cast<qint64>(Runtime::process_index_of_instance(first))},
                {"last", static_cast<qint64>(Runtime::process_index_of_instance(last))},
                {"error", error}});
    return 0;
}

int run_runtime_smoke_command(int argc, char** argv)
{
    const std::optional<Smoke_options> options = smoke_options(argc, argv);
    if (!options)
        return fail(QStringLiteral("usage: remote_probe runtime-smoke --hosts N [--segv K] [--sigkill K] "
                                   "[--hold-ms MS]"));
    QCoreApplication application(program_argc, program_argv);
    if (!Runtime::initialize(program_argc, program_argv, bridge_name))
        return fail(QStringLiteral("the remote runtime did not start"));
    const QString swarm_directory = QString::fromStdString(corvix::s_mproc->swarm_directory);
    std::optional<Runtime::Shutdown_completion> completion;
    const Runtime::Shutdown_completion_observation observation = Runtime::observe_shutdown_completion(
        &application, [&completion](Runtime::Shutdown_completion value) { completion = value; });

    std::mutex crashes_mutex;
    QJsonArray crashes;
    const std::function<void()> stop_crash_reports =
        Runtime::register_crash_handler([&](unsigned long long instance, int signal_number) {
            const std::lock_guard<std::mutex> lock(crashes_mutex);
            crashes.append(
                QJsonArray{static_cast<qint64>(Runtime::process_index_of_instance(instance)), signal_number});
        });

    std::vector<Started_host> hosts;
    QJsonArray started;
    for (int position = 0; position < options->hosts; ++position) {
        hosts.push_back(start_host(position < options->segv ? "segv" : "ready"));
        const Started_host& host = hosts.back();
        started.append(QJsonObject{
            {"index",
             static_cast<qint64>(Runtime::process_index_of_instance(host.context.process_instance_id))},
            {"pid", host.pid},
            {"resolved", Runtime::resolve_hosted_worker_host_transceiver(host.context) != 0}});
    }
    print_json({{"hosts", started}});
    for (int position = options->segv; position < options->segv + options->sigkill; ++position) {
        if (hosts[position].pid > 0)
            sorvane::test::signal_process(hosts[position].pid, SIGKILL);
    }
    QThread::msleep(static_cast<unsigned long>(options->hold_ms));
    // The handler belongs to the transport that finalisation takes down.
    stop_crash_reports();
    hosts.clear();

    const bool pending = Runtime::shutdown();
    QElapsedTimer waited;
    waited.start();
    while (!completion && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QJsonArray reported;
    {
        const std::lock_guard<std::mutex> lock(crashes_mutex);
        reported = crashes;
    }
    print_json({{"crashes", reported},
                {"shutdown", pending},
                {"completion", completion ? completion_name(*completion) : ""},
                {"swarm_dir", swarm_directory}});
    return completion == Runtime::Shutdown_completion::finalized ? 0 : 1;
}

}
