// The worker host program beside the application: where it and the runtime's libraries are found, the
// process ids and instance names handed to hosts, starting, resolving, releasing and cleaning up a host as a
// managed child of this process's transport, and hearing of abnormal terminations in the swarm.

#include "remote/hosted_worker_host_framebuffer_leftovers.h"
#include "remote/qvx_remote_runtime.h"
#include "remote/remote_runtime_state.h"

#include "framework/program_directory.h"
#include "framework/runtime_paths.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <QDir>
#include <QFileInfo>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace qvx {
namespace {

using namespace remote_runtime;

// Names both the executable and the sibling directory it may lie in.
const char* const host_program = "qvx_hosted_worker_host";
// Indexes run from 0 to 127, so an index shifted into the top byte of an id leaves the highest bit
// clear.
constexpr unsigned long long process_index_limit = 128;

// The name must be the one derived from the id. A context put together by hand from two different
// hosts is refused, since the spawn would wait for one name while the id belonged to another.
bool spawn_context_valid(const QVX_RemoteRuntime::QVX_hosted_worker_host_spawn_context& context)
{
    return context.process_instance_id != 0 && !context.host_instance_name.empty()
           && context.host_instance_name
                  == QVX_RemoteRuntime::hosted_worker_host_name_for_instance(context.process_instance_id);
}

// Refused while draining even for threads that still hold an access there: no new host once shutdown began.
bool runtime_open_for_spawn()
{
    Runtime_state& runtime = state();
    const std::lock_guard<std::mutex> lock(runtime.mutex);
    return runtime.initialized.load(std::memory_order_acquire) && runtime.admission_state == Admission::open;
}

// A negative timeout counts as zero, giving a deadline that has already been reached.
std::chrono::steady_clock::time_point deadline_after(int timeout_ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
}

// Only asks for the release; whether it happened is learned from released_by.
void request_release(const corvix::Managed_child_custody& custody, corvix::detail::Release_mode mode)
{
    if (corvix::Managed_process* const process = corvix::s_mproc)
        process->request_child_custody_release(custody.record(), mode);
}

// Coming back from the wait is not enough, as the deadline ends it too; the release state in the
// returned status decides.
bool released_by(const corvix::Managed_child_custody& custody, std::chrono::steady_clock::time_point deadline)
{
    return custody.wait_until_released(deadline).release == 2;
}

// Asks once and waits, without sending signals, so a host that does not end in time gives false
// and may go on running.
bool release_within(const corvix::Managed_child_custody& custody, int timeout_ms)
{
    const Corvix_runtime_access access;
    if (!access.admitted() || !custody.record())
        return false;
    // Taken before the request, so the time the request needs counts against the timeout.
    const auto deadline = deadline_after(timeout_ms);
    request_release(custody, corvix::detail::Release_mode::passive);
    return released_by(custody, deadline);
}

// Each live occurrence of the host exactly: a pid that no longer carries its start stamp is left alone.
void signal_live_occurrences(const corvix::Managed_child_custody& custody, std::initializer_list<int> signals)
{
    corvix::Managed_process* const process = corvix::s_mproc;
    if (!process)
        return;
    // The snapshot is taken under the record's mutex and the signals go out after it is released,
    // so the transport is not called with that mutex held.
    std::vector<corvix::Managed_child_native_status> statuses;
    {
        const std::lock_guard<std::mutex> lock(custody.record()->mutex);
        statuses = corvix::detail::child_native_snapshot_locked(*custody.record());
    }
    for (const corvix::Managed_child_native_status& status : statuses) {
        if (status.state != 2)
            continue;
        // Each process gets the signals in the order given: SIGTERM is already pending when
        // SIGCONT wakes a stopped host.
        for (const int signal_number : signals)
            process->signal_child_native_exact(
                {custody.record(), status.process_instance_id, status.occurrence}, signal_number);
    }
}

// The whole ladder inside the caller's time: the release closes the host's lifeline, which ends a host that
// runs at once; at half the time SIGTERM, with SIGCONT so that a stopped host takes it too; at three
// quarters SIGKILL, and the rest for the release to finish.
bool end_within(const corvix::Managed_child_custody& custody, int timeout_ms)
{
    const Corvix_runtime_access access;
    if (!access.admitted() || !custody.record())
        return false;
    // Every step is measured from this one moment, so a late step does not lengthen the whole.
    // With 4000 ms the waits end at 2000, 3000 and 4000 ms. With 0 all three deadlines have passed
    // at once, and the signals follow directly unless the release is already seen.
    const auto begun = std::chrono::steady_clock::now();
    const std::chrono::milliseconds span(std::max(timeout_ms, 0));
    request_release(custody, corvix::detail::Release_mode::cleanup);
    if (released_by(custody, begun + span / 2))
        return true;
    signal_live_occurrences(custody, {SIGTERM, SIGCONT});
    if (released_by(custody, begun + span * 3 / 4))
        return true;
    signal_live_occurrences(custody, {SIGKILL});
    return released_by(custody, begun + span);
}

} // namespace

// The name "example" gives "libexample.so".
std::vector<std::string> QVX_RemoteRuntime::runtime_shared_library_filename_candidates(const std::string& name)
{
    return {"lib" + name + ".so"};
}

// Looks in the program's own directory first, then in ../name, ../bin and ../../name, trying all
// candidates in one directory before the next. The result is not proof that the file exists: if
// nothing is found, the first candidate comes back as a bare file name, or an empty string when
// there are no candidates.
std::string QVX_RemoteRuntime::default_runtime_artifact_path(const std::string& name,
                                                             const std::vector<std::string>& candidates)
{
    const QDir application_directory(qvx::program_directory());
    for (const std::string& candidate : candidates) {
        const QString path = application_directory.filePath(QString::fromStdString(candidate));
        if (QFileInfo::exists(path))
            return path.toStdString();
    }
    const QString artifact = QString::fromStdString(name);
    const QString search_directories[] = {QStringLiteral("../") + artifact, QStringLiteral("../bin"),
                                          QStringLiteral("../../") + artifact};
    for (const QString& directory : search_directories) {
        for (const std::string& candidate : candidates) {
            // canonicalFilePath resolves links and ".." and is empty for a file that does not
            // exist. A hit in the program's own directory above is returned without this step, so
            // links in it stay as they are.
            const QString canonical =
                QFileInfo(application_directory.filePath(directory + "/" + QString::fromStdString(candidate)))
                    .canonicalFilePath();
            if (!canonical.isEmpty() && QFileInfo::exists(canonical))
                return canonical.toStdString();
        }
    }
    return candidates.empty() ? std::string() : candidates.front();
}

// For "example" the file sought is libexample.so, while the sibling directories are named plainly,
// such as ../example.
std::string QVX_RemoteRuntime::default_worker_family_adapter_path(const std::string& name)
{
    return default_runtime_artifact_path(name, runtime_shared_library_filename_candidates(name));
}

std::string QVX_RemoteRuntime::default_hosted_worker_host_executable_path()
{
    return default_runtime_artifact_path(host_program, {host_program});
}

// Gives each caller its own process index, also when several threads ask at once, and throws when
// the indexes run out. An index is not given back when its host ends or its spawn fails, so the
// limit counts the ids made and not the hosts running.
unsigned long long QVX_RemoteRuntime::make_process_instance_id()
{
    const unsigned long long index = corvix::detail::s_process_index_counter.fetch_add(1);
    if (index >= process_index_limit)
        throw std::runtime_error("Corvix process index space exhausted");
    // The index fills the top byte and the rest is 1: index 3 gives 0x0300000000000001, from which
    // process_index_of_instance gets 3 back. The low 1 also keeps the id of index 0 from being
    // zero.
    return (index << 56) | 1;
}

unsigned long long QVX_RemoteRuntime::process_index_of_instance(unsigned long long id)
{
    return id >> 56;
}

// Only the index enters the name, so any two ids with the same top byte give the same name; index
// 3 gives "qvx_hosted_worker_host_3".
std::string QVX_RemoteRuntime::hosted_worker_host_name_for_instance(unsigned long long id)
{
    return std::string("qvx_hosted_worker_host_") + std::to_string(process_index_of_instance(id));
}

// The id and name made here belong together and pass spawn_context_valid. Each call uses up an
// index, and the exception for running out of them passes through.
QVX_RemoteRuntime::QVX_hosted_worker_host_spawn_context QVX_RemoteRuntime::make_hosted_worker_host_spawn_context()
{
    const unsigned long long id = make_process_instance_id();
    return {id, hosted_worker_host_name_for_instance(id)};
}

corvix::Spawn_options QVX_RemoteRuntime::detail::hosted_worker_host_spawn_options(
    const std::string& executable, const std::vector<std::string>& arguments, unsigned long long process_instance_id,
    const std::string& host_instance_name, const std::vector<std::string>& environment_overrides)
{
    corvix::Spawn_options options;
    options.binary_path = executable;
    options.args = arguments;
    // Our own arguments follow the caller's. The "_worker" suffix keeps the host's log prefix
    // apart from this process's, while both share a directory.
    options.args.insert(options.args.end(),
                        {"--qvx-log-prefix", get_runtime_log_file_prefix().toStdString() + "_worker",
                         "--qvx-log-directory", get_persistent_directory_path().toStdString()});
    const std::string fatal_path = qvx_fatal_diagnostic_path().toStdString();
    // Without a fatal log path the option is left out altogether, so the host is not handed an
    // option with an empty value.
    if (!fatal_path.empty())
        options.args.insert(options.args.end(), {"--qvx-fatal-log-path", fatal_path});
    options.env_overrides = environment_overrides;
    options.process_instance_id = process_instance_id;
    // The same name that resolve_hosted_worker_host_transceiver looks up later.
    options.wait_for_instance_name = host_instance_name;
    // end_within relies on the lifeline: its first step ends a running host by closing it, before
    // any signal is sent.
    options.lifetime.enable_lifeline = true;
    options.lifetime.hard_exit_code = 99;
    options.lifetime.hard_exit_timeout_ms = 100;
    return options;
}

corvix::Managed_child_custody QVX_RemoteRuntime::spawn_hosted_worker_host(
    const std::string& executable, const std::vector<std::string>& arguments, unsigned long long process_instance_id,
    const std::string& host_instance_name, int readiness_timeout_ms,
    const std::vector<std::string>& environment_overrides)
{
    // Spawns without a lease, so no custody lease covers this host and ending it is left to the
    // caller.
    return detail::spawn_hosted_worker_host_with_custody(executable, arguments, process_instance_id,
                                                         host_instance_name, readiness_timeout_ms,
                                                         environment_overrides, nullptr);
}

// Returns an empty custody when the runtime refuses the spawn, and a custody without a record when
// the start itself failed; the caller must check record() in either case.
corvix::Managed_child_custody QVX_RemoteRuntime::detail::spawn_hosted_worker_host_with_custody(
    const std::string& executable, const std::vector<std::string>& arguments, unsigned long long process_instance_id,
    const std::string& host_instance_name, int readiness_timeout_ms,
    const std::vector<std::string>& environment_overrides, const std::shared_ptr<Hosted_worker_custody_lease>& lease)
{
    // Held until the function returns, so it also covers the readiness wait.
    const Corvix_runtime_access access;
    if (!access.admitted() || !runtime_open_for_spawn()) {
        qz_error() << "Cannot spawn " << host_program
                   << " because QVX_RemoteRuntime is not initialized or is shutting down";
        return {};
    }
    if (!local_hosted_workers_available()) {
        qz_error() << "QVX_RemoteRuntime was initialized for transport only; local hosted workers are unavailable";
        return {};
    }
    corvix::Managed_child_custody custody = corvix::spawn_swarm_process(hosted_worker_host_spawn_options(
        executable, arguments, process_instance_id, host_instance_name, environment_overrides));
    // Done before the record is checked and before the wait, which may last the whole timeout, so
    // the lease does not learn of a started host only at the end.
    publish_hosted_worker_native_custody(lease, custody);
    if (!custody.record()) {
        qz_error() << "Failed to spawn " << host_program << ": " << executable;
        return custody;
    }
    // Remembered before the wait because a host may write files and end without ever becoming
    // ready; the cleanup can then still find them.
    remember_host_store_directory(custody, environment_overrides);
    // The outcome of the wait is not passed on: a custody with a record means the host was
    // started, not that it became ready in time.
    custody.wait_for_readiness_until(deadline_after(readiness_timeout_ms));
    return custody;
}

corvix::Managed_child_custody QVX_RemoteRuntime::spawn_hosted_worker_host(
    const QVX_hosted_worker_host_spawn_context& context, const std::string& executable,
    const std::vector<std::string>& arguments, int readiness_timeout_ms,
    const std::vector<std::string>& environment_overrides)
{
    // A context that does not hold together gives an empty custody without a log line, before
    // anything is started.
    if (!spawn_context_valid(context))
        return {};
    return spawn_hosted_worker_host(executable, arguments, context.process_instance_id,
                                    context.host_instance_name, readiness_timeout_ms, environment_overrides);
}

// Gives 0 for a context that does not hold together and when the runtime admits no access. The
// lookup goes by instance name, not by the id in the context.
unsigned long long QVX_RemoteRuntime::resolve_hosted_worker_host_transceiver(
    const QVX_hosted_worker_host_spawn_context& context)
{
    if (!spawn_context_valid(context))
        return 0;
    const Corvix_runtime_access access;
    if (!access.admitted())
        return 0;
    return corvix::get_instance_id(context.host_instance_name);
}

bool QVX_RemoteRuntime::release_hosted_worker_host(const corvix::Managed_child_custody& custody, int timeout_ms)
{
    return release_within(custody, timeout_ms);
}

bool QVX_RemoteRuntime::cleanup_hosted_worker_host(const corvix::Managed_child_custody& custody, int timeout_ms)
{
    // The files go only once the release is confirmed, since a host still running may be using
    // them. After a false the store directory stays remembered, so a later call can still remove
    // them.
    if (!end_within(custody, timeout_ms))
        return false;
    remove_reaped_host_framebuffer_files(custody);
    return true;
}

std::function<void()> QVX_RemoteRuntime::register_crash_handler(std::function<void(unsigned long long, int)> callback)
{
    const Corvix_runtime_access access;
    // A runtime that admits no access gives a function that does nothing, so the caller can call
    // the result either way. An admitted access without a transport throws instead.
    if (!access.admitted())
        return [] {};
    corvix::Managed_process* const process = corvix::s_mproc;
    if (!process)
        throw std::runtime_error("activate_slot() requires an active Corvix runtime.");
    using Report = corvix::Managed_process::sm_body_type_terminated_abnormally;
    // The wildcard takes reports from any remote sender. The callback then gets the sender's id
    // from the message prefix and the signal number from its body, so it can tell which process
    // the report came from.
    return process->activate_impl(
        Report::id(),
        [callback = std::move(callback)](const corvix::Message_prefix& frame) {
            callback(frame.sender_instance_id, corvix::message_cast<Report>(frame).body.signal_number);
        },
        corvix::wildcard_remote);
}

}
