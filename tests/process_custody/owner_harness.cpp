/*
 * Starts an owner program, collects its result and observes what it leaves behind, for tests that
 * drive it over a channel. A test starts the owner, exchanges messages through the channel stored
 * in the run, gathers events until a final settlement, and then collects the process by pid. The
 * waiting helpers turn a timeout into a steady-clock deadline. Group membership comes from the
 * system's process list, so it can be checked independently of the owner's own reports.
 */
#include "tests/process_custody/owner_harness.h"

#include "process_custody/native_handle.h"
#include "process_custody/spawn.h"
#include "tests/support/process_signal.h"

#include <qvx/platform/process_info.h>
#include <qvx/platform/process_watch.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace qvx::process_custody::test_support {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

bool start_owner(const std::string& program, const std::vector<std::string>& arguments, Owner_run* run,
                 std::string* error)
{
    Duplex_channel owner_end;
    if (!Duplex_channel::create_pair(65536, &run->channel, &owner_end, error))
        return false;
    Spawn_request request;
    request.executable = program;
    request.arguments = {std::string("qvx_process_custody_owner")};
    for (const std::string& argument : arguments)
        request.arguments.emplace_back(argument);
    request.inherited = inherit_standard_streams();
    // The owner's end becomes descriptor 3 in the new process, which is the number the tests pass
    // after --control.
    request.inherited.push_back({owner_end.native(), 3});
    const Spawn_result result = spawn(request);
    if (!result.started) {
        *error = result.error;
        return false;
    }
    // The exit handle is not needed, because wait_for_exit opens its own watch from the pid.
    close_native_handle(result.exit_handle);
    run->pid = static_cast<pid_t>(result.pid);
    return true;
}

// Sleeps until the process ends: polling would wake this process every few milliseconds while the owner works.
int wait_for_exit(pid_t pid, int timeout_ms)
{
    int error = 0;
    const int watch = qvx::platform::open_process_watch(pid, &error);
    if (watch < 0)
        return -1;
    const bool ended = qvx::platform::wait_process_watch(watch, timeout_ms, &error) == 1;
    close(watch);
    // The waitpid below has no time limit, so a process that overran is killed first or the test
    // would hang.
    if (!ended)
        sorvane::test::signal_process(pid, SIGKILL);
    int status = 0;
    pid_t collected = 0;
    while ((collected = waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    }
    return ended && collected == pid ? status : -1;
}

std::vector<Owner_event> receive_until_settled(Duplex_channel& channel, int timeout_ms)
{
    std::vector<Owner_event> events;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // All events share one budget: with 15000 ms and a first event after 4000 ms, the next
        // wait gets at most 11000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        Owner_event event;
        std::string error;
        if (receive_owner_event(channel, &event, static_cast<int>(left), &error) != 0)
            break;
        events.push_back(event);
        // A settlement of 0 is recorded but not final, so reading goes on.
        if (event.kind == static_cast<std::uint32_t>(Owner_event_kind::group_settlement) &&
            event.settlement != 0) {
            break;
        }
    }
    return events;
}

std::vector<int> living_group_members(int group)
{
    std::vector<platform::Process_stat> all;
    std::vector<int> living;
    if (!platform::list_processes(&all, nullptr))
        return living;
    for (const auto& member : all) {
        if (member.process_group == group && !platform::process_has_ended(member))
            living.push_back(member.pid);
    }
    return living;
}

bool wait_for_empty_group(int group, int timeout_ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        if (living_group_members(group).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look after the deadline counts a group that emptied during the final sleep.
    return living_group_members(group).empty();
}

std::string read_line(int descriptor, int timeout_ms)
{
    std::string line;
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        pollfd entry{descriptor, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            break;
        char byte = 0;
        // Reading single bytes leaves whatever follows the newline in the descriptor for the next
        // call. On timeout or end of input the partial line is returned.
        if (read(descriptor, &byte, 1) != 1)
            break;
        if (byte == '\n')
            return line;
        line.push_back(byte);
    }
    return line;
}

} // namespace qvx::process_custody::test_support
