/*
 * Follows one root workload from its recorded spawn to a confirmed end, signalling it and whatever
 * shares its process group or, in PTY mode, the owner's terminal. The mode must be chosen before
 * the root is recorded, because it decides how the root is spawned, who gets signals and what
 * counts as settled. Exits are first observed without reaping and reported once; termination then
 * loops over signal, settle and wait until the scope is empty or time runs out. The shared state
 * remembers a lost observation or an unconfirmed cleanup, so later calls do not act on a pid that
 * may have been reused.
 */
#include "process_custody/process_tree_owner.h"

#include "process_custody/native_handle.h"

#include <qvx/platform/process_info.h>
#include <qvx/platform/process_signal.h>
#include <qvx/platform/terminal.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace qvx::process_custody {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int longest_wait_ms = 20;

// The prefix must bring its own opening "(errno ", since only the closing parenthesis is added
// here.
std::string errno_text(const char* prefix, int number)
{
    return std::string(prefix) + std::to_string(number) + "): " + std::strerror(number);
}

// An exit by signal gets code -1 and the signal number; a normal exit gets its code and signal 0.
Exit_status status_from_siginfo(const siginfo_t& info)
{
    if (info.si_code == CLD_EXITED)
        return {info.si_pid, info.si_status, 0};
    return {info.si_pid, -1, info.si_status};
}

// Decodes the raw waitpid value: 0x0300 has low bits 0 and gives exit code 3, while 0x86 gives
// signal 6, as the mask drops the core-dump bit. Low bits 0x7f mean stopped rather than ended, so
// neither a code nor a signal is reported.
Exit_status status_from_wait_status(std::int64_t pid, int wait_status)
{
    const int low = wait_status & 0x7f;
    if (low == 0x7f)
        return {pid, -1, 0};
    if (low != 0)
        return {pid, -1, low};
    return {pid, (wait_status >> 8) & 0xff, 0};
}

bool ignore_signal(int signal_number)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return sigaction(signal_number, &action, nullptr) == 0;
}

struct Root_observation {
    bool exited = false;
    Exit_status status;
};

} // namespace

struct Process_tree_owner::State {
    int root = 0;
    int exit_handle = -1;
    bool root_recorded = false;
    bool root_reaped = false;
    bool observation_lost = false;
    bool cleanup_unconfirmed = false;
    bool pty_mode = false;
    bool pty_settled = false;
    int pty_master = -1;
    int pty_terminal = -1;
    dev_t terminal_device = 0;
    int owner_session = 0;
    std::vector<Exit_status> pending_exits;
    std::string message;

    // Returns true when the query itself worked, whether or not the root has exited, so callers
    // must test `exited` too. WNOWAIT leaves the exited root unreaped, which keeps its pid
    // reserved for the signals and listings that follow.
    bool observe_root(Root_observation* observation)
    {
        if (root <= 0 || root_reaped || observation_lost)
            return false;
        // Zeroed because waitid with WNOHANG can succeed with nothing to report; si_pid then stays
        // 0 and does not match the root.
        siginfo_t info{};
        int result;
        do {
            result = waitid(P_PID, static_cast<id_t>(root), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int number = errno;
            message = std::string("original child observation failed: ") + std::strerror(number);
            // ECHILD means the root is no longer our child to wait for, so its number may belong
            // to another process. The flag is permanent and stops later observation and signalling
            // of the root.
            if (number == ECHILD)
                observation_lost = true;
            return false;
        }
        observation->exited = info.si_pid == root;
        if (observation->exited)
            observation->status = status_from_siginfo(info);
        return true;
    }

    // Call this only after observing the exit: WNOHANG then suffices. The status is recorded
    // before the reap, because waitpid discards it here, and root_recorded keeps a status that was
    // already reported from appearing twice.
    bool collect_root(const Root_observation& observation, std::vector<Exit_status>& exits)
    {
        if (!root_recorded) {
            exits.push_back(observation.status);
            root_recorded = true;
        }
        pid_t collected;
        do {
            collected = waitpid(root, nullptr, WNOHANG);
        } while (collected < 0 && errno == EINTR);
        if (collected == root) {
            // From here the pid can be reused, so this flag has to be set together with the reap;
            // the other methods check it before they use the number.
            root_reaped = true;
            close_native_handle(exit_handle);
            exit_handle = -1;
            return true;
        }
        observation_lost = collected < 0 && errno == ECHILD;
        message = "original root reap was not confirmed";
        return false;
    }

    void take_new_exits(std::vector<Exit_status>& exits)
    {
        // Pending exits belong to a root that was reaped before it was recorded, so they can't be
        // observed any more and are handed over once.
        if (!pending_exits.empty()) {
            exits.insert(exits.end(), pending_exits.begin(), pending_exits.end());
            pending_exits.clear();
            return;
        }
        Root_observation observation;
        if (!root_recorded && observe_root(&observation) && observation.exited) {
            root_recorded = true;
            exits.push_back(observation.status);
        }
    }

    // Sends nothing if the root can't be observed, since its number might then name another
    // process. A true result means the attempt was made, not that each signal arrived; failures
    // other than ESRCH are left in the message.
    bool signal_group(int signal_number)
    {
        if (pty_mode)
            return signal_through_terminal(signal_number);
        Root_observation observation;
        if (!observe_root(&observation))
            return false;
        int failure = 0;
        // The group is signalled even after the root has exited, because other members may live on
        // under its id.
        if (!platform::signal_recorded_group(root, signal_number, &failure) && failure != ESRCH) {
            message = errno_text("original process group signal failed (errno ", failure);
        }
        // The direct signal reaches a running root without depending on its group membership.
        if (!observation.exited && !platform::signal_recorded_process(root, signal_number, &failure) &&
            failure != ESRCH) {
            message = errno_text("original child signal failed (errno ", failure);
        }
        return true;
    }

    // Finds its targets by terminal device instead of by one group, because a shell on the PTY may
    // put each job in a group of its own. The owner must still lead its session and group, or
    // leaving out its own group below would not protect it.
    bool signal_through_terminal(int signal_number)
    {
        if (cleanup_unconfirmed || pty_settled || getsid(0) != owner_session || getpgrp() != owner_session) {
            message = "retained PTY owner session is unavailable";
            return false;
        }
        // Killing must not discard what the workload already wrote.
        termios attributes{};
        if (tcgetattr(pty_terminal, &attributes) != 0) {
            message = errno_text("PTY cleanup output preservation failed (errno ", errno);
        } else if ((attributes.c_lflag & NOFLSH) == 0) {
            attributes.c_lflag |= NOFLSH;
            if (tcsetattr(pty_terminal, TCSANOW, &attributes) != 0) {
                message = errno_text("PTY cleanup output preservation failed (errno ", errno);
            }
        }
        // Once the root is reaped its pid may be reused, so only the groups found on the terminal
        // are signalled.
        if (!root_reaped) {
            Root_observation observation;
            if (!observe_root(&observation))
                return false;
            int failure = 0;
            if (!observation.exited && !platform::signal_recorded_process(root, signal_number, &failure) &&
                failure != ESRCH) {
                message = errno_text("original PTY root signal failed (errno ", failure);
            }
        }
        std::vector<platform::Process_stat> members;
        int failure = 0;
        if (!platform::list_terminal_processes(terminal_device, &members, &failure)) {
            message = failure == EAGAIN ? "PTY membership discovery exceeded its bounded capacity"
                                        : "PTY membership discovery failed";
            return true;
        }
        // Each group is collected once and the owner's is left out: with owner 40 and members in
        // groups 40, 50, 50 and 60, the signal goes to 50 and 60.
        std::vector<int> groups;
        for (const auto& member : members) {
            if (member.pid == owner_session || platform::process_has_ended(member))
                continue;
            // Group 1 is init's: no workload's group, and kill(-1) would reach every process.
            const int group = member.process_group;
            if (group > 1 && group != owner_session &&
                std::find(groups.begin(), groups.end(), group) == groups.end()) {
                groups.push_back(group);
            }
        }
        for (const int group : groups) {
            if (!platform::signal_terminal_group(pty_terminal, group, signal_number, &failure)) {
                message = errno_text("PTY group action failed (errno ", failure);
            }
        }
        return true;
    }

    // Ended members are only table entries; they keep the group id from
    // reuse but hold nothing else, so they do not count as remaining.
    bool settle(std::vector<Exit_status>& exits)
    {
        if (pty_mode)
            return settle_terminal(exits);
        Root_observation observation;
        if (!observe_root(&observation) || !observation.exited)
            return false;
        std::vector<platform::Process_stat> members;
        int failure = 0;
        if (!platform::list_process_group(root, &members, &failure)) {
            message = failure == EAGAIN
                          ? "original process group membership could not be bounded"
                          : "original process group membership observation failed or was truncated";
            return false;
        }
        bool root_listed = false;
        for (const auto& member : members) {
            if (member.pid == root) {
                root_listed = true;
            } else if (!platform::process_has_ended(member)) {
                return false;
            }
        }
        // An exited but unreaped root should still be in the table, so a listing without it can't
        // be taken as proof that the group is empty.
        if (!root_listed) {
            message = "original root missing from its retained process group";
            return false;
        }
        if (!collect_root(observation, exits))
            return false;
        // Drops errors from earlier rounds, which no longer matter once the group is settled.
        message.clear();
        return true;
    }

    // Unlike group mode, this reaps the root first, since the remaining processes are found by
    // terminal device and not by the root's id. It may therefore take several calls, with
    // root_reaped skipping the first part on later ones.
    bool settle_terminal(std::vector<Exit_status>& exits)
    {
        if (!root_reaped) {
            Root_observation observation;
            if (!observe_root(&observation) || !observation.exited)
                return false;
            if (!collect_root(observation, exits))
                return false;
        }
        std::vector<platform::Process_stat> members;
        std::vector<int> living;
        if (platform::list_terminal_processes(terminal_device, &members, nullptr)) {
            for (const auto& member : members) {
                if (!platform::process_has_ended(member))
                    living.push_back(member.pid);
            }
            if (living.size() >= 2)
                return false;
        }
        // The owner itself has to be in the listing: an empty or failed one proves nothing, and a
        // single survivor other than the owner means that work remains.
        if (living.size() == 1 && living[0] == owner_session && getsid(0) == owner_session) {
            pty_settled = true;
            message.clear();
            return true;
        }
        message = "PTY only-owner settlement was not established";
        return false;
    }
};

Process_tree_owner::Process_tree_owner() : state_(std::make_unique<State>()) {}

// Closes the exit handle only; a root that is still running is neither signalled nor reaped, and
// the PTY descriptors stay open.
Process_tree_owner::~Process_tree_owner()
{
    close_native_handle(state_->exit_handle);
}

bool Process_tree_owner::establish(std::string*)
{
    return true;
}

bool Process_tree_owner::enable_subreaper()
{
    return false;
}

// Changes the calling process itself: its session, controlling terminal and signal handling. A
// failing step does not undo the earlier ones, but PTY mode is set only after all have succeeded.
bool Process_tree_owner::establish_pty(int master, int terminal, std::string* error)
{
    State& state = *state_;
    if (state.root > 0 || master < 0 || terminal < 0 || state.pty_mode) {
        if (error)
            *error = "Terminal setup state is invalid.";
        return false;
    }
    // Reads errno, so it must run directly after the failing call.
    const auto fail = [error](const char* step) {
        if (error)
            *error = detail::pty_setup_error(step, errno);
        return false;
    };
    const pid_t own = getpid();
    const pid_t session = getsid(0);
    if (session < 0)
        return fail("getsid");
    // Only a session leader can take a controlling terminal, so this comes before TIOCSCTTY.
    if (session != own && setsid() < 0)
        return fail("setsid");
    // Ignored before the terminal is taken, so that a hangup on it can't end the owner.
    if (!ignore_signal(SIGHUP))
        return fail("sigaction(SIGHUP)");
    if (ioctl(terminal, TIOCSCTTY, 0) != 0)
        return fail("ioctl(TIOCSCTTY)");
    // With the root's group in the foreground the owner is a background process, and its tcsetattr
    // during cleanup would otherwise stop it with SIGTTOU.
    if (!ignore_signal(SIGTTOU))
        return fail("sigaction(SIGTTOU)");
    struct stat terminal_stat {};
    if (fstat(terminal, &terminal_stat) != 0)
        return fail("fstat");
    state.pty_mode = true;
    state.pty_master = master;
    state.pty_terminal = terminal;
    state.terminal_device = terminal_stat.st_rdev;
    state.owner_session = own;
    return true;
}

// In group mode a new session makes the root's pid its group id as well, which signalling and
// settling rely on. In PTY mode the root must stay in the owner's session to share its terminal,
// so it gets a foreground group instead.
void Process_tree_owner::configure_root_spawn(Spawn_request& request) const
{
    request.new_session = !state_->pty_mode;
    if (state_->pty_mode) {
        request.new_process_group = true;
        request.foreground_process_group = true;
        request.controlling_terminal = false;
    }
}

// Takes over the exit handle, which is closed when the root is reaped or this object is destroyed.
void Process_tree_owner::record_root(const Spawn_result& result)
{
    state_->root = static_cast<int>(result.pid);
    state_->exit_handle = result.exit_handle;
}

// A failed spawn can still leave a child. An unreaped one is treated like any other root; a reaped
// one can't be waited for again, so its status is queued for the next collection of exits.
void Process_tree_owner::record_failed_root(const Darwin_spawn_failure& failure)
{
    State& state = *state_;
    state.root = static_cast<int>(failure.pid);
    state.exit_handle = failure.exit_handle;
    if (failure.reaped) {
        state.root_recorded = true;
        state.root_reaped = true;
        state.pending_exits.push_back(status_from_wait_status(failure.pid, failure.wait_status));
    }
}

// Closes the handle although it refuses the record, so the caller must not use or close it
// afterwards.
bool Process_tree_owner::record_descendant(std::int64_t, int handle)
{
    close_native_handle(handle);
    return false;
}

// Gives out the pid only while the root is unreaped, because after that the number may name
// another process.
Kill_coordinates Process_tree_owner::coordinates() const
{
    Kill_coordinates coordinates;
    if (state_->root > 0 && !state_->root_reaped) {
        coordinates.root = state_->root;
        coordinates.pids.push_back(state_->root);
    }
    return coordinates;
}

// The handle is lent: it still belongs to this object and is closed once the root is collected, so
// fetch the list again before each wait.
std::vector<int> Process_tree_owner::exit_wait_handles() const
{
    if (state_->exit_handle < 0)
        return {};
    return {state_->exit_handle};
}

// Reports an exit without reaping the root, which stays in the process table until the tree
// settles.
std::vector<Exit_status> Process_tree_owner::reap_available()
{
    std::vector<Exit_status> exits;
    state_->take_new_exits(exits);
    return exits;
}

// In PTY mode the root's reap is not enough, since other processes may still hold the terminal.
bool Process_tree_owner::children_remain() const
{
    const State& state = *state_;
    if (state.pty_mode)
        return state.root > 0 && !state.pty_settled && !state.cleanup_unconfirmed;
    return state.root > 0 && !state.root_reaped;
}

// With a grace of 500 ms and a bound of 2000 ms, SIGTERM goes out first, SIGKILL follows after 500
// ms and the wait ends about 2000 ms later. A grace of 0 or less starts with SIGKILL and uses the
// bound alone.
Reap_outcome Process_tree_owner::terminate_and_reap(int grace_ms, int bound_ms)
{
    State& state = *state_;
    Reap_outcome outcome;
    state.take_new_exits(outcome.exits);
    // An unconfirmed cleanup is final: the root has been reaped by then, so nothing ties its
    // number to the old group and no further signal is sent.
    if (state.cleanup_unconfirmed) {
        outcome.unconfirmed = true;
        outcome.pending.push_back(state.root);
        outcome.message = state.message;
        return outcome;
    }

    const auto start = Clock::now();
    bool escalated = grace_ms <= 0;
    int signal_number = escalated ? SIGKILL : SIGTERM;
    bool signalled = state.signal_group(signal_number);
    auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms > 0 ? grace_ms : bound_ms);

    for (;;) {
        if (state.root <= 0)
            break;
        if (!state.pty_mode && state.root_reaped)
            break;
        if (state.pty_mode && (state.pty_settled || state.cleanup_unconfirmed))
            break;
        state.take_new_exits(outcome.exits);
        if (state.settle(outcome.exits) || state.observation_lost)
            break;

        const auto now = Clock::now();
        if (now < deadline) {
            // Repeated each round in PTY mode, because new process groups can appear on the
            // terminal between two listings.
            if (state.pty_mode && state.signal_group(signal_number))
                signalled = true;
        } else if (!escalated) {
            escalated = true;
            signal_number = SIGKILL;
            signalled = state.signal_group(SIGKILL);
            deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
        } else {
            if (!signalled)
                break;
            // Out of time: an exited root is reaped even though the scope is not empty, and the
            // cleanup becomes unconfirmed for good. If the root is still running, nothing is given
            // up and a later call can try again.
            bool collectable = state.pty_mode && state.root_reaped;
            Root_observation observation;
            if (!collectable && state.observe_root(&observation) && observation.exited) {
                collectable = state.collect_root(observation, outcome.exits);
            }
            if (collectable) {
                state.cleanup_unconfirmed = true;
                if (state.message.empty()) {
                    state.message =
                        "original process group cleanup exhausted; scoped settlement is unconfirmed";
                }
            }
            break;
        }

        // Rounding up turns the last 0.4 ms into a 1 ms pause instead of a busy loop. The 20 ms
        // cap is needed because the exit handle tells of the root alone, not of other members
        // ending.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int pause = static_cast<int>(std::clamp<long long>(remaining, 0, longest_wait_ms));
        // After the root's exit is recorded the handle has no more news and could wake poll at
        // once, so a plain sleep takes over.
        if (state.exit_handle >= 0 && !state.root_recorded) {
            pollfd entry{state.exit_handle, POLLIN, 0};
            poll(&entry, 1, pause);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }

    outcome.escalated = escalated;
    outcome.unconfirmed = state.cleanup_unconfirmed;
    outcome.settled =
        !state.observation_lost && !state.cleanup_unconfirmed &&
        (state.root <= 0 || (!state.pty_mode && state.root_reaped) || (state.pty_mode && state.pty_settled));
    outcome.message = state.message;
    if (!outcome.settled) {
        outcome.pending.push_back(state.root);
        if (outcome.message.empty()) {
            outcome.message =
                "original process group cleanup is pending; detached descendants are outside this scope";
        }
    }
    outcome.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return outcome;
}

// Works only for children of the calling process and leaves the exit status in place for a later
// reap. False covers both a running child and a failed query, and `out` is then untouched.
bool peek_process_exit(std::int64_t pid, int, Exit_status* out)
{
    if (pid < 1)
        return false;
    siginfo_t info{};
    int result;
    do {
        result = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || info.si_pid != pid)
        return false;
    *out = status_from_siginfo(info);
    return true;
}

bool terminate_coordinates(const Kill_coordinates&, int, int)
{
    return false;
}

namespace detail {

// For step "setsid" and error 1 this gives "Operation not permitted. | setsid (1)".
std::string pty_setup_error(const char* step, int error_number)
{
    return std::string(std::strerror(error_number)) + ". | " + step + " (" + std::to_string(error_number) +
           ")";
}

} // namespace detail
} // namespace qvx::process_custody
