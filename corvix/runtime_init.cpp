#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/log.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/lifeline.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/managed_process_options.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_handlers.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/signal_handling.h>
#include <corvix/detail/process/swarm_description.h>
#include <corvix/detail/process/swarm_directory.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_exceptions.h>
#include <corvix/detail/runtime_state.h>

#include <qvx/platform/process_info.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace corvix {

bool s_init_once = false;
std::int32_t s_branch_index = -1;
std::uint32_t s_recovery_occurrence = 0;

namespace detail {

std::atomic<std::uint64_t> s_process_index_counter{2};

void cleanup_failed_init_noexcept() noexcept
{
    if (Managed_process* const process = s_mproc) {
        try {
            process->stop();
        } catch (...) {
        }
        try {
            process->unblock_rpc(0);
        } catch (...) {
        }
        delete process;
    }
    s_init_once = false;
    s_mproc_id = 0;
    s_coord_id = 0;
    detail::local_coordinator().store(0, std::memory_order_release);
    s_branch_index = -1;
    s_recovery_occurrence = 0;
    {
        const std::lock_guard<std::mutex> lock(s_finalization_drain_mutex);
        s_finalization_drain_started = false;
    }
    const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
    s_shutdown_state.store(teardown_idle);
    s_teardown_admission_closed.store(false);
}

} // namespace detail

namespace {

void log_start_up_line(std::uint32_t level, const std::string& text)
{
    Log_stream(static_cast<log_level>(level)) << text;
}

// exit(1) runs the exit guard: what started so far goes first, or the guard
// would take a half-made runtime for a running one.
[[noreturn]] void exit_failed_start(bool show_help)
{
    detail::cleanup_failed_init_noexcept();
    if (show_help)
        detail::exit_with_managed_process_help(log_start_up_line);
    std::exit(1);
}

std::unique_ptr<Ring_W<char>> make_write_ring(const std::string& directory, const char* kind,
                                              std::uint64_t process_id, std::uint32_t occurrence,
                                              std::uint64_t custody)
{
    auto ring =
        std::make_unique<Ring_W<char>>(directory, get_base_filename(kind, process_id, occurrence, custody),
                                       Message_ring_R::ring_size, ring_directory_policy::private_directory);
    ring->set_owner_instance_id(process_id);
    return ring;
}

// An attached process is part of the swarm only once the coordinator took its token.
void claim_external_invitation(Managed_process& process, std::uint64_t id, const std::string& token)
{
    const char* const rejected = "Corvix external process invitation was rejected.";
    bool admitted = false;
    try {
        auto call =
            Transceiver::rpc_async_impl<coordinator_rpc::claim_external_process_invitation>(s_coord_id, id, token);
        admitted = call.get_until(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    } catch (const rpc_timeout&) {
        process.unblock_rpc(process_id_of(s_coord_id));
        throw std::runtime_error(rejected);
    }
    if (!admitted)
        throw std::runtime_error(rejected);
}

} // namespace

void Managed_process::init(int argc, char const* const* argv)
{
    start_owned_lifecycle_reaper();
    install_signal_handler();
    binary_name = argc > 0 && argv[0] ? argv[0] : "";
    skip_startup_barrier = false;

    // A start that does not name them keeps what the process had; only a failed start sets them back.
    detail::Managed_process_options options;
    options.branch_index = s_branch_index;
    options.recovery_occurrence = s_recovery_occurrence;
    if (detail::parse_managed_process_options(argc, argv, options) == detail::Option_parse_result::show_help)
        exit_failed_start(true);
    process_lifetime_detail::s_lifeline_handle_value = options.lifeline_handle;
    process_lifetime_detail::s_lifeline_exit_code = options.lifeline_exit_code;
    process_lifetime_detail::s_lifeline_timeout_ms = options.lifeline_timeout_ms;
    process_lifetime_detail::s_lifeline_disabled = options.lifeline_disabled;
    s_branch_index = options.branch_index;
    s_recovery_occurrence = options.recovery_occurrence;
    skip_startup_barrier = options.skip_startup_barrier;

    const detail::Swarm_road road = detail::choose_swarm_road(options);
    if (road == detail::Swarm_road::incomplete)
        exit_failed_start(false);
    std::uint64_t id = 0;
    if (road == detail::Swarm_road::join) {
        id = detail::joining_process_instance_id(options);
        swarm_id = options.swarm_id;
        s_coord_id = options.coordinator_id;
    } else {
        detail::s_process_index_counter.store(2);
        id = (detail::s_process_index_counter.fetch_add(1) << 56) | 1;
    }
    s_mproc_id = id;

    if (!options.external_attach_token.empty() && s_recovery_occurrence != 0)
        throw std::runtime_error("Corvix external process invitation was rejected.");
    // A joining process goes when its launcher goes; one that attached from outside may have no launcher.
    if (road == detail::Swarm_road::join)
        process_lifetime_detail::start_lifeline_watcher(Lifetime_policy{}, options.external_attach_token.empty());

    if (road == detail::Swarm_road::found) {
        swarm_directory = detail::create_swarm_directory(
            {swarm_id, directory_identity, directory_lease, directory_lease_in_use});
        run_marker_record_t marker;
        marker.pid = static_cast<std::uint32_t>(pid);
        marker.start_ns = process_start_stamp;
        marker.created_ns = qvx::platform::monotonic_ns();
        marker.occurrence = s_recovery_occurrence;
        detail::write_coordinator_swarm_files(swarm_directory, marker);
    } else {
        swarm_directory = detail::find_swarm_directory(swarm_id);
        detail::check_coordinator_abi(swarm_directory);
    }

    const std::uint32_t occurrence =
        options.external_attach_token.empty() ? s_recovery_occurrence : options.external_attach_occurrence;
    request_ring =
        make_write_ring(swarm_directory, "req", id, occurrence, options.managed_child_custody_identity);
    reply_ring =
        make_write_ring(swarm_directory, "rep", id, occurrence, options.managed_child_custody_identity);

    if (road == detail::Swarm_road::found)
        coordinator = std::make_unique<detail::Name_table_coordinator>();

    // Every process reads the coordinator's process, the coordinator's process its own rings too.
    const std::uint64_t coordinator_process = process_id_of(s_coord_id);
    auto reader = std::make_shared<Process_message_reader>(coordinator_process, nullptr, 0, 0);
    {
        const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> lock(peer_readers_mutex);
        peer_readers.emplace(coordinator_process, std::move(reader));
    }

    construct("", id);
    detail::activate_runtime_handlers(*this);

    {
        const std::lock_guard<std::mutex> lock(communication_mutex);
        communication_state.store(running, std::memory_order_release);
    }
    communication_changed.notify_all();
    if (!options.external_attach_token.empty())
        claim_external_invitation(*this, id, options.external_attach_token);
}

void Managed_process::go()
{
    try {
        assign_name("corvix_process_" + std::to_string(pid));
    } catch (const rpc_cancelled&) {
        return;
    }
    try {
        entry_function();
    } catch (const rpc_cancelled&) {
        if (!detail::s_shutdown_state.load() && !transport_stopped.load())
            throw;
        Log_stream(log_level::warning)
            << "Worker entry function exited with rpc_cancelled during shutdown.\n";
    }
}

void init(int argc, char const* const* argv, std::vector<Process_descriptor> processes)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    setsid();
    detail::s_debug_pause_active.store(false);
    if (s_init_once || s_mproc)
        throw std::runtime_error(
            "corvix::init() called twice without a matching teardown (use corvix::shutdown(), "
            "corvix::leave(), or corvix::detail::finalize()).");
    s_init_once = true;
    // Destroyed at exit after every static made later; what it reaches is never destroyed.
    static const Instantiator cleanup_guard([] { detail::finalize_at_exit(); });
    try {
        auto* process = new Managed_process;
        process->init(argc, argv);
    } catch (...) {
        detail::cleanup_failed_init_noexcept();
        throw;
    }
    if (!processes.empty())
        s_mproc->branch(processes);
    s_mproc->go();
}

} // namespace corvix
