// At the end of a runtime's teardown every child still awaiting its reap is
// reaped: polled every 10 ms, sent SIGTERM after 1 s and SIGKILL after 2 s,
// each signal only while the pid still carries the child's start stamp.

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/process/managed_process.h>

#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace corvix {
namespace {

using Clock = std::chrono::steady_clock;

// The pid is still the child of the slot.
bool same_child(const Managed_process::Spawned_child_reap_slot& slot)
{
    if (!slot.start_stamp_valid)
        return false;
    std::uint64_t stamp = 0;
    int error = 0;
    return detail::read_process_start_stamp(slot.pid, &stamp, &error) && stamp == slot.start_stamp;
}

// False when the handling of this child ends: gone, or no longer the child of the slot.
bool signal_child(const Managed_process::Spawned_child_reap_slot& slot, int signal_number)
{
    if (!same_child(slot))
        return false;
    int error = 0;
    return qvx::platform::signal_recorded_process(slot.pid, signal_number, &error) || error != ESRCH;
}

enum class Wait_result { reaped, running, gone, failed };

Wait_result wait_child(pid_t pid, int options, int& status)
{
    for (;;) {
        const pid_t result = waitpid(pid, &status, options);
        if (result == pid)
            return Wait_result::reaped;
        if (result == 0)
            return Wait_result::running;
        if (errno == EINTR)
            continue;
        return errno == ECHILD || errno == ESRCH ? Wait_result::gone : Wait_result::failed;
    }
}

void reap_child(Managed_process& process, const Managed_process::Spawned_child_reap_slot& slot)
{
    const Clock::time_point began = Clock::now();
    bool terminated = false;
    int status = 0;
    for (;;) {
        const Wait_result polled = wait_child(slot.pid, WNOHANG, status);
        if (polled == Wait_result::reaped) {
            process.note_child_os_exit(slot.token, status, true);
            return;
        }
        if (polled == Wait_result::gone)
            return;
        if (polled == Wait_result::failed || Clock::now() - began >= std::chrono::seconds(2))
            break;
        if (!terminated && Clock::now() - began >= std::chrono::seconds(1)) {
            if (!signal_child(slot, SIGTERM))
                return;
            terminated = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!signal_child(slot, SIGKILL))
        return;
    if (wait_child(slot.pid, 0, status) == Wait_result::reaped)
        process.note_child_os_exit(slot.token, status, true);
}

} // namespace

void Managed_process::reap_remaining_children()
{
    std::vector<Spawned_child_reap_slot> slots;
    {
        const std::lock_guard<std::mutex> lock(spawned_children_mutex);
        slots.swap(spawned_child_reap_slots);
    }
    for (const Spawned_child_reap_slot& slot : slots) {
        if (slot.pid >= 1)
            reap_child(*this, slot);
    }
}

} // namespace corvix
