// qvx_process_custody_owner: holds one child in custody for the application
// and ends the child's whole process group when told to, when the child
// ends, or when the application goes away.

#include "process_custody/duplex_channel.h"
#include "process_custody/native_handle.h"
#include "process_custody/owner_protocol.h"
#include "process_custody/process_tree_owner.h"
#include "process_custody/spawn.h"

#include <qvx/platform/process_session.h>
#include <qvx/platform/terminal.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace qvx::process_custody;

constexpr std::size_t channel_message_limit = 65536;
constexpr int start_wait_ms = 10000;
constexpr int watch_cycle_ms = 25;
constexpr int exit_settling_cycle_ms = 1;
constexpr int default_grace_ms = 250;
constexpr int termination_bound_ms = 1000;
constexpr auto termination_pause = std::chrono::milliseconds(25);
// Attempts that reach no final outcome (the root cannot be observed any
// more) end as unconfirmed instead of retrying forever.
constexpr int max_open_attempts = 40;
constexpr auto execution_window = std::chrono::seconds(10);
constexpr const char* contract_argument = "--darwin-pty-outcome-v1";

enum Exit_code {
    exit_done = 0,
    exit_refused = 2,
    exit_start_rejected = 90,
    exit_retired_settled = 91,
    exit_retired_unconfirmed = 92,
};

struct Pty_handles {
    int master = -1;
    int slave = -1;
    Pty_handles() = default;
    Pty_handles(const Pty_handles&) = delete;
    Pty_handles& operator=(const Pty_handles&) = delete;
    ~Pty_handles()
    {
        close_native_handle(master);
        close_native_handle(slave);
    }
};

// Closes the descriptors the application passed with its start request on
// every way out; closing twice is harmless as the list empties.
struct Start_descriptors {
    Owner_start_request& request;
    ~Start_descriptors() { detail::close_start_descriptors(request); }
};

void discard(detail::Owner_message& message)
{
    detail::close_start_descriptors(message.start);
    close_native_handle(std::exchange(message.event.observer_handle, -1));
    close_native_handle(std::exchange(message.event.terminal_handle, -1));
}

Owner_event make_event(Owner_event_kind kind)
{
    Owner_event event;
    event.contract_version = 2;
    event.kind = static_cast<std::uint32_t>(kind);
    return event;
}

int report_rejected_start(Duplex_channel& channel, const std::string& text, bool settled, bool contract)
{
    Owner_event failed = make_event(Owner_event_kind::start_failed);
    failed.text = text;
    detail::send_event(channel, failed, nullptr);
    Owner_event settlement = make_event(Owner_event_kind::group_settlement);
    settlement.settlement = settled ? 1 : 2;
    settlement.text = text;
    detail::send_event(channel, settlement, nullptr);
    if (!settled)
        return exit_refused;
    return contract ? exit_start_rejected : exit_done;
}

bool retire_pty(int slave)
{
    char name[1024];
    if (ttyname_r(slave, name, sizeof name) != 0)
        return false;
    struct stat held {};
    struct stat named {};
    if (fstat(slave, &held) != 0 || stat(name, &named) != 0)
        return false;
    if (!S_ISCHR(named.st_mode) || held.st_dev != named.st_dev || held.st_ino != named.st_ino ||
        held.st_rdev != named.st_rdev) {
        return false;
    }
    return qvx::platform::retire_terminal(slave, nullptr);
}

bool set_window_size(int master, const Pty_dimensions& size)
{
    winsize window{size.rows, size.columns, size.x_pixels, size.y_pixels};
    return ioctl(master, TIOCSWINSZ, &window) == 0;
}

// Opens the terminal for mode 1; the failure text names the step.
bool open_terminal(Pty_handles& pty, const Pty_dimensions& size, std::string* error)
{
    int failure = 0;
    if (!qvx::platform::open_pseudo_terminal(&pty.master, &pty.slave, &failure)) {
        *error = detail::pty_setup_error("openpty", failure);
        return false;
    }
    const char* step = nullptr;
    if (fcntl(pty.master, F_SETFD, FD_CLOEXEC) != 0) {
        step = "fcntl(master)";
    } else if (fcntl(pty.slave, F_SETFD, FD_CLOEXEC) != 0) {
        step = "fcntl(slave)";
    } else if (!set_window_size(pty.master, size)) {
        step = "ioctl(TIOCSWINSZ)";
    }
    if (!step)
        return true;
    *error = detail::pty_setup_error(step, errno);
    return false;
}

const char* check_request(const Owner_start_request& start, bool contract, bool* settled)
{
    *settled = true;
    if (contract && start.mode != 1) {
        *settled = false;
        return "Darwin PTY outcome contract requires PTY mode";
    }
    const Spawn_request& spawn_request = start.spawn;
    if (spawn_request.executable.empty() || spawn_request.executable[0] != '/' ||
        spawn_request.arguments.empty()) {
        return "owner requires an absolute executable and argv[0]";
    }
    if (start.mode == 1 || start.inherit_standard_streams) {
        for (const Inherited_descriptor& entry : spawn_request.inherited) {
            if (entry.child_number <= 2)
                return "conflicting standard descriptor mapping";
        }
    }
    if (start.mode == 1 && start.inherit_standard_streams) {
        return "PTY mode cannot inherit owner standard streams";
    }
    return nullptr;
}

enum class Watch_wake { message, exit, timeout };

// One watch cycle's wait: ends at once when the root exits, so that its exit
// is reported without waiting out the cycle. A failed wait falls back to
// receiving, which reports the channel's own state.
Watch_wake wait_for_message_or_exit(Duplex_channel& channel, int exit_handle, int timeout_ms)
{
    if (exit_handle < 0)
        return Watch_wake::message;
    Wait_entry entries[2];
    entries[0].handle = channel.waitable();
    entries[0].want_read = true;
    entries[1].handle = exit_handle;
    entries[1].want_read = true;
    const int ready = wait_ready(entries, 2, timeout_ms, nullptr);
    if (ready < 0)
        return Watch_wake::message;
    if (ready == 0)
        return Watch_wake::timeout;
    const Wait_entry& control = entries[0];
    if (control.readable || control.hung_up || control.failed)
        return Watch_wake::message;
    return Watch_wake::exit;
}

int run_owner(Duplex_channel& channel, bool contract)
{
    const std::vector<Inherited_descriptor> standard_streams = inherit_standard_streams();
    Process_tree_owner tree;
    std::string error;
    if (!tree.establish(&error))
        return report_rejected_start(channel, error, true, contract);

    detail::Owner_message message;
    Start_descriptors start_descriptors{message.start};
    const int received = detail::receive_message(channel, &message, start_wait_ms, &error);
    if (received != 0 || message.kind != static_cast<std::uint32_t>(detail::Owner_message_kind::start)) {
        discard(message);
        return report_rejected_start(channel, "owner start was not admitted", true, contract);
    }
    Owner_start_request& start = message.start;
    bool settled_rejection = true;
    if (const char* refusal = check_request(start, contract, &settled_rejection)) {
        return report_rejected_start(channel, refusal, settled_rejection, contract);
    }

    Pty_handles pty;
    if (start.mode == 1) {
        if (!contract) {
            return report_rejected_start(
                channel, "Darwin PTY mode requires its explicit native outcome contract", true, contract);
        }
        if (!open_terminal(pty, start.pty, &error) || !tree.establish_pty(pty.master, pty.slave, &error)) {
            return report_rejected_start(channel, error, true, contract);
        }
    }

    Spawn_request request = start.spawn;
    if (start.mode == 1) {
        for (int number = 0; number <= 2; ++number)
            request.inherited.push_back({pty.slave, number});
    } else if (start.inherit_standard_streams) {
        request.inherited.insert(request.inherited.end(), standard_streams.begin(), standard_streams.end());
    }
    tree.configure_root_spawn(request);
    if (start.mode == 2)
        request.execution_deadline = std::chrono::steady_clock::now() + execution_window;
    // Anything already waiting (a stop, a closed channel) means the child
    // must not run at all.
    request.admission = [&channel] {
        detail::Owner_message waiting;
        const int result = detail::receive_message(channel, &waiting, 0, nullptr);
        discard(waiting);
        return result == static_cast<int>(Receive_status::timed_out);
    };

    const Spawn_result result = spawn(request);
    const bool spawn_succeeded = result.started;
    std::int64_t root = 0;
    std::uint64_t birth_token = 0;
    if (spawn_succeeded) {
        tree.record_root(result);
        root = result.pid;
        birth_token = result.birth_token;
    } else if (!result.no_child_remains && result.failure) {
        tree.record_failed_root(*result.failure);
        root = result.failure->pid;
        birth_token = result.failure->birth_token;
    } else {
        return report_rejected_start(channel, result.error, true, contract);
    }
    detail::close_start_descriptors(start);
    for (const Inherited_descriptor& entry : standard_streams)
        close_native_handle(entry.parent_handle);

    Owner_event started = make_event(Owner_event_kind::started);
    started.pid = root;
    started.birth_token = birth_token;
    started.terminal_handle = spawn_succeeded ? pty.master : -1;
    const bool started_sent = detail::send_event(channel, started, nullptr);
    bool watch = spawn_succeeded && started_sent;
    if (watch && start.mode == 2) {
        Owner_event confirmed = make_event(Owner_event_kind::identity_confirmed);
        confirmed.pid = root;
        watch = detail::send_event(channel, confirmed, nullptr);
    }

    bool exit_reported = false;
    const auto report_exits = [&](const std::vector<Exit_status>& exits) {
        for (const Exit_status& status : exits) {
            if (status.pid != root || exit_reported)
                continue;
            Owner_event exited = make_event(Owner_event_kind::exited);
            exited.pid = status.pid;
            exited.exit_code = status.exit_code;
            exited.signal = status.signal;
            detail::send_event(channel, exited, nullptr);
            exit_reported = true;
        }
    };

    int grace_ms = default_grace_ms;
    const std::vector<int> exit_handles = tree.exit_wait_handles();
    int exit_handle = exit_handles.empty() ? -1 : exit_handles.front();
    int cycle_ms = watch_cycle_ms;
    int short_cycles = 0;
    while (watch) {
        report_exits(tree.reap_available());
        if (exit_reported)
            break;
        if (short_cycles > 0 && --short_cycles == 0)
            cycle_ms = watch_cycle_ms;
        const Watch_wake wake = wait_for_message_or_exit(channel, exit_handle, cycle_ms);
        if (wake == Watch_wake::exit) {
            // The handle can turn ready a moment before the exit can be reaped,
            // and stays ready: waiting on it again would spin, so the channel is
            // watched alone, in short cycles for about one full cycle.
            exit_handle = -1;
            cycle_ms = exit_settling_cycle_ms;
            short_cycles = watch_cycle_ms / exit_settling_cycle_ms;
            continue;
        }
        if (wake == Watch_wake::timeout)
            continue;
        detail::Owner_message incoming;
        const int status = detail::receive_message(channel, &incoming, cycle_ms, nullptr);
        if (status == static_cast<int>(Receive_status::timed_out))
            continue;
        if (status != 0)
            break;
        const auto kind = static_cast<detail::Owner_message_kind>(incoming.kind);
        watch = kind == detail::Owner_message_kind::resize && pty.master >= 0 &&
                set_window_size(pty.master, incoming.resize);
        if (kind == detail::Owner_message_kind::stop)
            grace_ms = static_cast<int>(incoming.stop_grace_ms);
        discard(incoming);
    }

    bool start_failure_reported = false;
    Reap_outcome outcome;
    for (int attempt = 0;; ++attempt) {
        outcome = tree.terminate_and_reap(grace_ms, termination_bound_ms);
        report_exits(outcome.exits);
        if (exit_reported && !spawn_succeeded && !start_failure_reported) {
            Owner_event failed = make_event(Owner_event_kind::start_failed);
            failed.text = result.error;
            detail::send_event(channel, failed, nullptr);
            start_failure_reported = true;
        }
        if (!outcome.settled && !outcome.unconfirmed && attempt + 1 >= max_open_attempts) {
            outcome.unconfirmed = true;
        }
        const bool final = outcome.settled || outcome.unconfirmed;
        if (attempt == 0 || final) {
            Owner_event settlement = make_event(Owner_event_kind::group_settlement);
            settlement.settlement = outcome.settled ? 1 : outcome.unconfirmed ? 2 : 0;
            settlement.text = outcome.message;
            detail::send_event(channel, settlement, nullptr);
        }
        if (final)
            break;
        std::this_thread::sleep_for(termination_pause);
        grace_ms = 0;
    }

    if (!contract)
        return exit_done;
    if (spawn_succeeded) {
        for (;;) {
            detail::Owner_message incoming;
            const int status = detail::receive_message(channel, &incoming, -1, nullptr);
            discard(incoming);
            if (status != 0)
                break;
        }
    }
    if (!retire_pty(pty.slave))
        return exit_refused;
    return outcome.settled ? exit_retired_settled : exit_retired_unconfirmed;
}

} // namespace

int main(int argc, char** argv)
{
    const bool contract = argc == 4 && std::strcmp(argv[3], contract_argument) == 0;
    if (argc != 3 && !contract)
        return exit_refused;
    int descriptor = -1;
    if (std::strcmp(argv[1], "--control") != 0 || !parse_native_handle_argument(argv[2], &descriptor) ||
        descriptor <= 2 || !native_handle_is_open(descriptor)) {
        return exit_refused;
    }
    // Outside the application's process group a Ctrl-C or hang-up meant for the application cannot end the
    // owner before it ends the workload; it learns of the application's end from the channel.
    if (!qvx::platform::leave_starting_process_group(nullptr))
        return exit_refused;
    std::string error;
    if (!prepare_parent_process(&error))
        return exit_refused;
    // An ignored SIGCHLD, inherited through exec, would let the kernel reap
    // the child behind the owner's back.
    signal(SIGCHLD, SIG_DFL);
    Duplex_channel channel(descriptor, channel_message_limit);
    if (!channel.prepare_for_owner(&error))
        return exit_refused;
    return run_owner(channel, contract);
}
