#include <corvix/detail/instance_id.h>
#include <corvix/detail/log.h>
#include <corvix/detail/process/detached_spawn.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/test_hold.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace corvix {
namespace {

using detail::Managed_child_custody_record;
using detail::Managed_child_launch_attempt;

constexpr std::uint64_t local_index_mask = (std::uint64_t{1} << 56) - 1;

detail::Name_table_coordinator* launch_coordinator()
{
    return dynamic_cast<detail::Name_table_coordinator*>(s_coord);
}

std::string errno_suffix(int error)
{
    return " (errno " + std::to_string(error) + ": " + std::system_category().message(error) + ")";
}

std::string file_name_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool release_begun(Managed_child_custody_record& record)
{
    const std::lock_guard<std::mutex> lock(record.mutex);
    return record.release.phase != 0;
}

std::string exception_text(std::exception_ptr error, const char* otherwise)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return otherwise;
    }
}

void record_failure(Managed_process& process, const std::shared_ptr<Managed_child_custody_record>& record,
                    std::uint32_t kind, std::uint32_t occurrence, std::string message)
{
    process.note_child_custody_failure(record, {kind, occurrence, 0, std::move(message)});
}

// Requests the release after a throw; whether that occurrence had a native process.
bool release_after_throw(Managed_process& process, const std::shared_ptr<Managed_child_custody_record>& record,
                         std::uint64_t piid, std::uint32_t occurrence)
{
    bool native = false;
    {
        const std::lock_guard<std::mutex> lock(record->mutex);
        if (const auto* found = detail::find_occurrence_locked(*record, piid, occurrence))
            native = found->native != 0;
    }
    process.request_child_custody_release(record);
    return native;
}

struct Readiness_target {
    std::shared_ptr<Managed_child_custody_record> record;
    std::string name;
    std::uint64_t custody_identity = 0;
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;
};

#if defined(CORVIX_TEST_HOOKS)
detail::Test_hold s_readiness_hold;
detail::Test_hold s_knowing_hold;
#endif

void observe_readiness(Managed_process& process, bool launched, const Readiness_target& target)
{
#if defined(CORVIX_TEST_HOOKS)
    s_readiness_hold.run();
#endif
    Managed_child_custody_record& record = *target.record;
    Managed_child_readiness_state outcome = Managed_child_readiness_state::failed;
    try {
        detail::Name_table_coordinator* const coordinator = launch_coordinator();
        if (launched && !release_begun(record) && coordinator &&
            coordinator->wait_for_managed_child_instance(target.name, target.custody_identity, target.piid,
                                                         target.occurrence, record.release_requested) != 0)
            outcome = Managed_child_readiness_state::ready;
    } catch (...) {
        record_failure(process, target.record, 10, target.occurrence,
                       exception_text(std::current_exception(), "Managed child readiness observation failed"));
    }
    {
        const std::lock_guard<std::mutex> lock(record.mutex);
        record.readiness = outcome;
        if (outcome == Managed_child_readiness_state::ready) {
            if (detail::Managed_child_occurrence_record* const occurrence =
                    detail::find_occurrence_locked(record, target.piid, target.occurrence))
                occurrence->ready_at = std::chrono::steady_clock::now();
        }
    }
    record.change.notify_all();
    process.retire_child_custody_if_complete(target.record);
}

bool valid_process_id(std::uint64_t id)
{
    const std::uint64_t index = process_index_of(id);
    return index >= 1 && index <= 127 && (id & local_index_mask) == 1;
}

} // namespace

Managed_process::Spawn_result Managed_process::spawn_swarm_process(const Spawn_swarm_process_args& args,
                                                                   Managed_child_launch_attempt& attempt)
{
    Spawn_result result;
    try {
        result = spawn_swarm_process_impl(args, attempt);
    } catch (...) {
        std::uint32_t occurrence = 0;
        if (args.custody) {
            const std::lock_guard<std::mutex> lock(args.custody->mutex);
            if (detail::find_occurrence_locked(*args.custody, args.piid, args.occurrence))
                occurrence = args.occurrence;
        }
        record_failure(*this, args.custody, 8, occurrence,
                       exception_text(std::current_exception(), "Managed child setup threw an unknown exception"));
        throw;
    }
    if (result.failure_kind != 0)
        note_child_custody_failure(args.custody,
                                   {result.failure_kind, result.occurrence, result.error_number, result.message});
    return result;
}

Managed_process::Spawn_result Managed_process::spawn_swarm_process_impl(const Spawn_swarm_process_args& args,
                                                                        Managed_child_launch_attempt& attempt)
{
    Spawn_result result;
    result.binary_path = args.binary_path;
    result.piid = args.piid;
    result.lifeline_enabled = args.lifetime.enable_lifeline;
    const auto fail = [&result](std::uint32_t kind, std::string message) {
        result.success = false;
        result.failure_kind = kind;
        result.message = std::move(message);
        Log_stream(log_level::error) << result.message << "\n";
        return result;
    };
    const std::shared_ptr<Managed_child_custody_record>& record = args.custody;
    if (!record)
        return fail(1, "Managed child launch requires accepted custody");
    if (!attempt.record)
        return fail(2, "Managed child custody is closed");
    if (attempt.settlement.record != record || attempt.piid != args.piid || attempt.occurrence != args.occurrence)
        return fail(8, "Managed child setup settlement identity mismatch");
    result.occurrence = args.occurrence;
    if (release_begun(*record))
        return fail(2, "Managed child custody closed before setup");

    {
        const std::lock_guard<std::mutex> lock(launch_recipes_mutex);
        std::uint32_t next = args.occurrence == std::numeric_limits<std::uint32_t>::max() ? args.occurrence
                                                                                         : args.occurrence + 1;
        const auto kept = launch_recipes.find(args.piid);
        if (kept != launch_recipes.end() && kept->second.custody == record && kept->second.occurrence > next)
            next = kept->second.occurrence;
        Spawn_swarm_process_args recipe = args;
        recipe.occurrence = next;
        launch_recipes.insert_or_assign(args.piid, std::move(recipe));
    }

    std::vector<std::string> arguments = args.args;
    if (args.occurrence != 0 &&
        std::find(arguments.begin(), arguments.end(), "--corvix_skip_startup_barrier") == arguments.end())
        arguments.emplace_back("--corvix_skip_startup_barrier");
    arguments.emplace_back("--recovery_occurrence");
    arguments.push_back(std::to_string(args.occurrence));
    arguments.emplace_back("--managed_child_custody_identity");
    arguments.push_back(std::to_string(record->custody_identity));

    if (!prepare_process_reader(args.piid, args.occurrence, true))
        return fail(4, "Failed to prepare process reader");
    attempt.reader_state = 1;
    if (release_begun(*record))
        return fail(2, "Managed child custody closed during reader setup");

    attempt.reserve_posix_reap_slot();
    if (release_begun(*record)) {
        attempt.cancel_posix_native_handoff();
        return fail(2, "Managed child custody closed before OS creation");
    }

    Spawn_detached_options spawn;
    spawn.prog = args.binary_path.c_str();
    spawn.env_overrides = args.env_overrides;
    int lifeline_error = 0;
    bool lifeline_failed = false;
    if (args.lifetime.enable_lifeline) {
        if (attempt.create_lifeline(&lifeline_error)) {
            spawn.fds_to_inherit.push_back(attempt.lifeline_read);
            arguments.emplace_back("--lifeline_handle");
            arguments.push_back(std::to_string(attempt.lifeline_read));
            arguments.emplace_back("--lifeline_exit_code");
            arguments.push_back(std::to_string(args.lifetime.hard_exit_code));
            arguments.emplace_back("--lifeline_timeout_ms");
            arguments.push_back(std::to_string(args.lifetime.hard_exit_timeout_ms));
        } else {
            lifeline_failed = true;
        }
    } else {
        arguments.emplace_back("--lifeline_disable");
    }
    const C_string_vector argv(std::move(arguments));
    spawn.argv = argv.data();

    if (!attempt.acquire_initialization_reservation(launch_coordinator())) {
        attempt.cancel_posix_native_handoff();
        return fail(8, "managed_child_exact_occurrence_lookup");
    }

    bool exited = false;
    Spawn_detached_result spawned;
    if (lifeline_failed) {
        result.failure_kind = 5;
        result.error_number = lifeline_error;
        result.message = "Failed to create lifeline pipe" + (lifeline_error != 0 ? errno_suffix(lifeline_error) : "");
    } else {
        spawned = detail::spawn_detached_with_result(spawn);
        if (spawned.error.value() != 0) {
            result.failure_kind = 6;
            result.error_number = spawned.error.value();
            result.message = std::string("Failed to spawn process (") + spawned.error.category().name() + " error " +
                             std::to_string(spawned.error.value()) + ": " + spawned.error.message() + ")";
        }
        result.success = spawned.outcome != Spawn_outcome::failed;
        result.native_identity_bound = result.success && spawned.pid > 0;
        result.pid = spawned.pid;
        exited = spawned.outcome == Spawn_outcome::exited;
        if (result.success && spawned.pid < 1) {
            result.success = false;
            result.failure_kind = 7;
            result.message = "OS process creation returned without a bindable native identity";
        }
    }
    if (result.native_identity_bound && attempt.reader_state == 1)
        attempt.reader_state = 2;
    attempt.close_lifeline_read_endpoint();

    if (result.success) {
        // Counted before its exit can be reaped (SIGCHLD may come at once), so that the exit departs it; a
        // child that published and crashed meanwhile departed already and stays gone.
#if defined(CORVIX_TEST_HOOKS)
        s_knowing_hold.run();
#endif
        if (detail::Name_table_coordinator* const coordinator = launch_coordinator())
            coordinator->know_launched_process({args.custody->custody_identity, args.piid, args.occurrence});
        const unsigned committed =
            attempt.commit_posix_native_handoff(spawned.pid, exited, spawned.status_known, spawned.wait_status);
        if (exited && args.custody)
            start_child_exit_departure({args.piid, args.occurrence, args.custody->custody_identity},
                                       spawned.wait_status, spawned.status_known,
                                       args.custody->release_requested.load());
        if (!exited)
            reap_finished_children();
        result.lifeline_transferred = attempt.transfer_lifeline_write();
        if (committed & 1u)
            throw std::runtime_error("managed_child_posix_reap_reservation_lookup");
        attempt.initialization_state = 2;
        return result;
    }
    const int error = result.error_number != 0 ? result.error_number : errno;
    if (result.message.empty()) {
        result.error_number = error;
        if (result.failure_kind == 0)
            result.failure_kind = 6;
        result.message = "Failed to spawn process" + (error != 0 ? errno_suffix(error) : "");
    }
    attempt.cancel_posix_native_handoff();
    Log_stream(log_level::error) << result.message << "\n";
    return result;
}

Managed_child_custody spawn_swarm_process(const Spawn_options& options)
{
    if (options.binary_path.empty()) {
        log_raw(log_level::error, "spawn_swarm_process: binary path is empty\n");
        return {};
    }
    std::uint64_t id = options.process_instance_id;
    if (id == 0) {
        const std::uint64_t index = detail::s_process_index_counter.fetch_add(1);
        if (index >= 128)
            throw std::runtime_error("Corvix process index space exhausted");
        id = (index << 56) | 1;
    }
    if (!valid_process_id(id)) {
        log_raw(log_level::error, "spawn_swarm_process: process_instance_id must identify a process\n");
        return {};
    }

    std::unique_lock<std::mutex> admission(detail::s_teardown_admission_mutex);
    Managed_process* const process = s_mproc;
    if (detail::s_teardown_admission_closed.load() || !process) {
        log_raw(log_level::warning, "spawn_swarm_process: rejected because lifecycle teardown is in progress\n");
        return {};
    }
    if (!s_coord) {
        log_raw(log_level::warning,
                "spawn_swarm_process: rejected because only the coordinator process may launch a managed child\n");
        return {};
    }
    const bool wait = !options.wait_for_instance_name.empty();
    if (wait && s_coord_id == 0) {
        log_raw(log_level::error, "spawn_swarm_process: wait requires a valid coordinator\n");
        return {};
    }
    // A spawn onto it would take the invitation's reader, whose expiry would then take the child's.
    if (options.process_instance_id != 0 && s_coord->external_process_invitation_exists(id)) {
        Log_stream(log_level::warning) << "spawn_swarm_process: process instance id " << id
                                       << " is reserved by a pending external-process invitation\n";
        return {};
    }
    if (!process->can_accept_child_custody(id)) {
        Log_stream(log_level::warning) << "spawn_swarm_process: rejected because process instance id " << id
                                       << " already has unresolved custody\n";
        return {};
    }
    // The child is a process of the swarm: its collective shutdown waits for it, or ends it.
    s_coord->make_missing_standard_groups();

    std::vector<std::string> arguments = options.args;
    if (arguments.empty() ||
        (arguments.front() != options.binary_path &&
         file_name_of(arguments.front()) != file_name_of(options.binary_path)))
        arguments.insert(arguments.begin(), options.binary_path);
    for (const auto& [option, value] : {std::pair<const char*, std::uint64_t>{"--swarm_id", process->swarm_id},
                                        {"--instance_id", id},
                                        {"--coordinator_id", s_coord_id}}) {
        arguments.emplace_back(option);
        arguments.push_back(std::to_string(value));
    }

    Managed_process::Spawn_swarm_process_args args;
    args.binary_path = options.binary_path;
    args.args = std::move(arguments);
    args.env_overrides = options.env_overrides;
    args.piid = id;
    args.lifetime = options.lifetime;
    args.custody = process->accept_child_custody();
    const std::shared_ptr<Managed_child_custody_record> record = args.custody;
    const Managed_child_custody handle(record);
    if (wait) {
        const std::lock_guard<std::mutex> lock(record->mutex);
        record->readiness = Managed_child_readiness_state::pending;
    }
    const Readiness_target target{record, options.wait_for_instance_name, record->custody_identity, id, 0};

    Managed_child_launch_attempt attempt;
    try {
        attempt = process->admit_child_custody_occurrence(record, id, 0);
    } catch (...) {
        record_failure(*process, record, wait ? 3 : 8, 0,
                       exception_text(std::current_exception(), "Managed child occurrence admission failed"));
        admission.unlock();
        release_after_throw(*process, record, id, 0);
        if (wait)
            observe_readiness(*process, false, target);
        return handle;
    }
    if (!attempt.record) {
        record_failure(*process, record, 2, 0, "Managed child custody closed during occurrence admission");
        admission.unlock();
        process->request_child_custody_release(record);
        if (wait)
            observe_readiness(*process, false, target);
        return handle;
    }
    admission.unlock();

    if (!wait) {
        try {
            const Managed_process::Spawn_result result = process->spawn_swarm_process(args, attempt);
            if (!result.success || !result.native_identity_bound)
                process->request_child_custody_release(record);
        } catch (...) {
            release_after_throw(*process, record, id, 0);
        }
        return handle;
    }

    auto shared_attempt = std::make_shared<Managed_child_launch_attempt>(std::move(attempt));
    try {
        process->start_owned_lifecycle_worker(
            [process, args, shared_attempt, target] {
                bool launched = false;
                try {
                    const Managed_process::Spawn_result result = process->spawn_swarm_process(args, *shared_attempt);
                    launched = result.success && result.native_identity_bound;
                    if (!launched)
                        process->request_child_custody_release(args.custody);
                } catch (...) {
                    launched = release_after_throw(*process, args.custody, args.piid, 0);
                }
                observe_readiness(*process, launched, target);
            },
            nullptr, 0, 0);
    } catch (...) {
        record_failure(*process, record, 9, 0,
                       exception_text(std::current_exception(), "Managed child setup worker failed to start"));
        process->request_child_custody_release(record);
        observe_readiness(*process, false, target);
    }
    return handle;
}

#if defined(CORVIX_TEST_HOOKS)
void detail::set_readiness_observation_hold(std::function<void()> hold)
{
    s_readiness_hold.set(std::move(hold));
}

void detail::set_launched_process_knowing_hold(std::function<void()> hold)
{
    s_knowing_hold.set(std::move(hold));
}
#endif

} // namespace corvix
