#pragma once

// What the tests and corvix_swarm_node share about a process started outside
// the runtime: its command line and the wait for its end.

#include "child_output.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <optional>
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

// The wait status; a child still running after the limit is killed.
inline int wait_or_kill(pid_t pid, std::chrono::seconds limit)
{
    if (const std::optional<int> status = wait_for_child(pid, limit))
        return *status;
    sorvane::test::signal_process(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
}

} // namespace corvix::test
