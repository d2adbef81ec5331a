/*
 * Starts a child in two stages, so that the parent can watch it before it runs the requested
 * command. All argument and descriptor data is built before the fork; the child then waits on an
 * admission pipe while the parent opens its observers and asks for permission. A second pipe
 * reports back: bytes on it describe a failed step, while a silent close suggests that execve went
 * through. Each way out either reaps the child or hands its pid and exit handle to the caller.
 */
#include "process_custody/spawn.h"

#include "process_custody/native_handle.h"
#include "process_custody/process_observers.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace qvx::process_custody {
namespace detail {

// The number is the first field of the child's failure record, so these cases must stay in step
// with the values the child writes.
const char* step_name(std::uint32_t step)
{
    switch (step) {
    case 1:
        return "setsid";
    case 2:
        return "signal reset";
    case 3:
        return "error pipe relocation";
    case 4:
        return "descriptor duplication";
    case 5:
        return "dup2";
    case 6:
        return "closing an unlisted descriptor";
    case 7:
        return "chdir";
    case 8:
        return "execve";
    case 9:
        return "controlling terminal";
    case 10:
        return "process group";
    case 11:
        return "foreground terminal";
    default:
        return "unknown step";
    }
}

// Does the allocating work before the fork, as a child forked from a threaded process may not be
// able to allocate. The pointers in argv and envp refer to prepared.argument_strings and
// request.environment, so both must stay alive and unchanged until the child has used them.
// `error` must not be null.
bool prepare_spawn(const Spawn_request& request, Prepared_spawn& prepared, std::string* error)
{
    constexpr int highest_allowed_child_number = 2147483582;
    const auto fail = [error](std::string text) {
        *error = std::move(text);
        return false;
    };
    // Checked first because the indexed writes further down do not test the bound.
    if (request.inherited.size() > max_inherited) {
        return fail("spawn: more than 64 inherited descriptors");
    }
    prepared.argument_strings.clear();
    for (const Spawn_argument& argument : request.arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            prepared.argument_strings.push_back(*text);
            continue;
        }
        // A reference becomes the descriptor number the child will see: with child numbers 3 and
        // 7, index 1 yields the argument "7".
        const std::size_t index = std::get<Inherited_reference>(argument).index;
        if (index >= request.inherited.size()) {
            return fail("spawn: inherited argv reference is out of range");
        }
        prepared.argument_strings.push_back(std::to_string(request.inherited[index].child_number));
    }
    prepared.argv.clear();
    // Pointers are taken only once the list is complete, since adding a string could move the
    // earlier ones.
    for (std::string& text : prepared.argument_strings)
        prepared.argv.push_back(text.data());
    prepared.argv.push_back(nullptr);
    prepared.envp.clear();
    for (const std::string& entry : request.environment) {
        prepared.envp.push_back(const_cast<char*>(entry.c_str()));
    }
    prepared.envp.push_back(nullptr);

    prepared.child_number_list.clear();
    // Starts at 2 so that the standard descriptors are covered even with nothing inherited; child
    // numbers 5 and 3 give 5.
    prepared.highest_child_number = 2;
    for (std::size_t index = 0; index < request.inherited.size(); ++index) {
        const Inherited_descriptor& entry = request.inherited[index];
        if (entry.parent_handle < 0 || entry.child_number < 0 ||
            entry.child_number > highest_allowed_child_number) {
            return fail("spawn: inherited descriptor entry is not a valid descriptor/number pair");
        }
        // Two entries with the same number would overwrite each other in the child, leaving one of
        // them lost.
        if (std::find(prepared.child_number_list.begin(), prepared.child_number_list.end(),
                      entry.child_number) != prepared.child_number_list.end()) {
            return fail("spawn: two inherited descriptors share child number " +
                        std::to_string(entry.child_number));
        }
        prepared.parent_descriptors[index] = entry.parent_handle;
        prepared.child_numbers[index] = entry.child_number;
        prepared.child_number_list.push_back(entry.child_number);
        prepared.highest_child_number = std::max(prepared.highest_child_number, entry.child_number);
    }
    return true;
}

} // namespace detail

namespace {

using Clock = std::chrono::steady_clock;

// Without WNOHANG this blocks until the child ends. False means that the child was not collected,
// either because waitpid failed or, with WNOHANG, because it is still running.
bool collect(pid_t pid, int options, int* wait_status)
{
    pid_t collected;
    do {
        collected = waitpid(pid, wait_status, options);
    } while (collected < 0 && errno == EINTR);
    return collected == pid;
}

// A child that reported a failure is already on its way to _exit: waiting
// for it until the deadline, instead of looking once, keeps its status from
// racing the signals of whoever holds it next.
bool collect_before(pid_t pid, Clock::time_point deadline, int* wait_status)
{
    for (;;) {
        const pid_t collected = waitpid(pid, wait_status, WNOHANG);
        if (collected == pid)
            return true;
        // The deadline is tested after the attempt, so an ended child is collected even when time
        // has already run out.
        if ((collected < 0 && errno != EINTR) || Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads up to 8 bytes of a failure record. `end_of_file` tells that the
// pipe closed, which execve does.
std::size_t read_failure_record(int pipe, const std::optional<Clock::time_point>& deadline,
                                unsigned char* record, bool* end_of_file)
{
    std::size_t received = 0;
    *end_of_file = false;
    while (received < 8) {
        // Without a deadline the read simply blocks until bytes arrive or the pipe closes. With
        // one, poll guards each read, so a silent child can't hold the parent past it.
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline)
                break;
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            pollfd entry{pipe, POLLIN, 0};
            const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX)));
            if (ready < 0 && errno == EINTR)
                continue;
            // A hangup counts as ready, so that the read below can return 0 and report the end of
            // file.
            if (ready != 1 || (entry.revents & (POLLIN | POLLHUP)) == 0)
                break;
        }
        const ssize_t count = read(pipe, record + received, 8 - received);
        if (count == 0) {
            *end_of_file = true;
            break;
        }
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    return received;
}

} // namespace

// On failure the caller must look at `failure` as well as `error`: when it is set and not marked
// reaped, a child still exists and the caller takes over both its pid and its exit handle.
Spawn_result spawn(const Spawn_request& request)
{
    Spawn_result result;
    detail::Prepared_spawn prepared;
    if (!detail::prepare_spawn(request, prepared, &result.error))
        return result;

    int error_pipe[2] = {-1, -1};
    int admission_pipe[2] = {-1, -1};
    int failure = 0;
    if (!platform::create_pipe(error_pipe, &failure)) {
        result.error = std::string("spawn: pipe: ") + std::strerror(failure);
        return result;
    }
    if (!platform::create_pipe(admission_pipe, &failure)) {
        close_native_handle(error_pipe[0]);
        close_native_handle(error_pipe[1]);
        result.error = std::string("spawn: admission pipe: ") + std::strerror(failure);
        return result;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved first, because closing the pipe ends may change errno.
        const int fork_error = errno;
        for (const int end : {error_pipe[0], error_pipe[1], admission_pipe[0], admission_pipe[1]}) {
            close_native_handle(end);
        }
        result.error = std::string("spawn: fork: ") + std::strerror(fork_error);
        return result;
    }
    if (pid == 0) {
        // This must not return, or the child would carry on with the parent's code below.
        detail::run_child(request, prepared, error_pipe[0], error_pipe[1], admission_pipe[0],
                          admission_pipe[1]);
    }
    // The parent's copy of the write end has to go, or the read of the failure record would never
    // see end of file.
    close_native_handle(error_pipe[1]);
    close_native_handle(admission_pipe[0]);
    result.no_child_remains = false;

    // The child is parked on the admission pipe: it is known and watched
    // before it can run anything of its own.
    const std::uint64_t token = process_birth_token(pid);
    std::string exit_error;
    std::string execution_error;
    int exit_observer = detail::open_occurrence_observer(pid, token, Observation::exit, &exit_error);
    int execution_observer = -1;
    if (request.execution_deadline) {
        execution_observer =
            detail::open_occurrence_observer(pid, token, Observation::execution, &execution_error);
    }

    std::string refusal;
    if (request.execution_deadline && execution_observer < 0) {
        refusal = "spawn: " + execution_error;
    } else if (exit_observer < 0) {
        refusal = "spawn: " + exit_error;
    } else if (request.admission && !request.admission()) {
        // The admission callback runs only after the needed observers are open, right before the
        // byte that lets the child go on.
        refusal = "spawn: execution admission cancelled";
    } else {
        const unsigned char admit = 'A';
        ssize_t written;
        do {
            written = write(admission_pipe[1], &admit, 1);
        } while (written < 0 && errno == EINTR);
        if (written != 1)
            refusal = "spawn: execution admission cancelled";
    }
    close_native_handle(admission_pipe[1]);

    if (!refusal.empty()) {
        close_native_handle(execution_observer);
        kill(pid, SIGKILL);
        int wait_status = 0;
        // SIGKILL makes the blocking wait short. If the child still can't be collected, the exit
        // handle stays open and passes to the caller in `failure`.
        if (collect(pid, 0, &wait_status)) {
            result.no_child_remains = true;
            close_native_handle(exit_observer);
        } else {
            result.failure = Darwin_spawn_failure{pid, token, exit_observer, false, false, 0};
        }
        close_native_handle(error_pipe[0]);
        result.error = refusal;
        return result;
    }

    unsigned char record[8] = {};
    bool end_of_file = false;
    const std::size_t received =
        read_failure_record(error_pipe[0], request.execution_deadline, record, &end_of_file);
    close_native_handle(error_pipe[0]);

    // Any byte at all means that the child failed before running the command. The exit handle is
    // closed only if the child was reaped; otherwise it goes along with the failure.
    if (received > 0) {
        close_native_handle(execution_observer);
        int wait_status = 0;
        const bool reaped = request.execution_deadline
                                ? collect_before(pid, *request.execution_deadline, &wait_status)
                                : collect(pid, 0, &wait_status);
        if (reaped) {
            close_native_handle(exit_observer);
            exit_observer = -1;
        }
        result.failure =
            Darwin_spawn_failure{pid, token, exit_observer, true, reaped, reaped ? wait_status : 0};
        // A full record holds two native 4-byte integers, the step and the errno: 8 and 2 give
        // "spawn: execve failed in the child: No such file or directory".
        if (received == 8) {
            std::uint32_t step = 0;
            std::int32_t error_number = 0;
            std::memcpy(&step, record, 4);
            std::memcpy(&error_number, record + 4, 4);
            result.error = std::string("spawn: ") + detail::step_name(step) +
                           " failed in the child: " + std::strerror(error_number);
        } else {
            result.error = "spawn: the child reported a truncated failure record";
        }
        return result;
    }

    // A closed pipe alone is no proof of execve, since a child killed beforehand closes it too.
    // With a deadline the execution observer must therefore agree; without one, the absence of a
    // failure record counts as a start.
    if (request.execution_deadline) {
        const bool confirmed =
            end_of_file && observe_execution(execution_observer, pid, *request.execution_deadline);
        close_native_handle(execution_observer);
        result.execution_confirmed = confirmed;
        if (!confirmed) {
            // The child may still be running, so it is passed on unreaped with its exit handle
            // open.
            result.failure = Darwin_spawn_failure{pid, token, exit_observer, true, false, 0};
            result.error = "spawn: command execution was not confirmed";
            return result;
        }
    }
    result.started = true;
    result.pid = pid;
    result.exit_handle = exit_observer;
    result.birth_token = token;
    result.child_numbers = prepared.child_number_list;
    return result;
}

} // namespace qvx::process_custody
