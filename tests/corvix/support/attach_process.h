#pragma once

// What the tests and corvix_swarm_node share about a process started outside
// the runtime: its command line and the wait for its end.

#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <qvx/platform/process_watch.h>

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace corvix::test {

// The runtime options that attach a process to this coordinator's swarm under an invitation.
inline std::vector<std::string> attach_options(std::uint64_t piid, const std::string& token,
                                               std::uint32_t occurrence)
{
    return {"--swarm_id",
            std::to_string(s_mproc->swarm_id),
            "--instance_id",
            std::to_string(piid),
            "--coordinator_id",
            std::to_string(s_coord_id),
            "--external_attach_token",
            token,
            "--external_attach_occurrence",
            std::to_string(occurrence)};
}

// The wait status; a child still running after the limit is killed. The wait sleeps until the child ends:
// polling it would wake this process every few milliseconds for the whole run.
inline int wait_or_kill(pid_t pid, std::chrono::seconds limit)
{
    int error = 0;
    const int watch = qvx::platform::open_process_watch(pid, &error);
    const auto limit_ms = static_cast<int>(std::chrono::milliseconds(limit).count());
    if (watch < 0 || qvx::platform::wait_process_watch(watch, limit_ms, &error) != 1)
        kill(pid, SIGKILL);
    if (watch >= 0)
        ::close(watch);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

} // namespace corvix::test
