/*
 * Watches a process's state in the process table and builds instance values from a pid and its
 * start stamp.
 */
#include "process_states.h"

#include <corvix/detail/ipc/process_identity.h>

#include <qvx/platform/process_info.h>

#include <thread>

namespace corvix::test {

bool wait_for_process_state(pid_t pid, char state, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        qvx::platform::Process_stat stat;
        if (qvx::platform::read_process_stat(pid, &stat, nullptr) && stat.state == state)
            return true;
        // The state is read before the clock, so even a limit of zero gets one look.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
}

std::uint64_t start_stamp_of(pid_t pid)
{
    std::uint64_t stamp = 0;
    detail::read_process_start_stamp(pid, &stamp, nullptr);
    return stamp;
}

std::uint64_t instance_of(pid_t pid)
{
    // The pid fills the upper 32 bits: pid 5 gives 0x500000000 combined with the token.
    return (static_cast<std::uint64_t>(pid) << 32) |
           detail::instance_token_from_start_stamp(start_stamp_of(pid));
}

std::uint64_t earlier_instance_of(pid_t pid)
{
    // Same pid, but an earlier start stamp goes into the token, as if the pid had been reused.
    return (static_cast<std::uint64_t>(pid) << 32) |
           detail::instance_token_from_start_stamp(start_stamp_of(pid) - 1000000000ULL);
}

} // namespace corvix::test
