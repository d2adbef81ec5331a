#pragma once

// Unloading the worker in its host and letting the host go, shared by the close task, stop and the start paths.

#include <corvix/detail/process/child_custody.h>

#include <string>

namespace qvx {

struct Host_unload_outcome {
    // 0 done, 1 the unload failed, 2 the release failed.
    int code = 0;
    // Empty for code 0.
    std::string message;
    // Code 1 only: the call was cancelled, as the end of the host's process or of the transport does.
    bool cancelled = false;
};

// Any thread. Unloads the worker (5 s, or until the host's process ends), authorizes the host's exit, then,
// with `release`, waits up to 3000 ms for the host to go. A target of 0 skips the unload.
Host_unload_outcome attempt_host_unload_and_release(unsigned long long host_rpc_target,
                                                    const corvix::Managed_child_custody& custody, bool release);
// The unload was cancelled by the end of the host's process, which its custody has heard of or hears of
// within a second: the transport may cancel the calls to a process that ended before the custody has heard of
// the end. The host's end is then all that is left to settle.
bool unload_ended_by_host_end(const Host_unload_outcome& outcome,
                              const corvix::Managed_child_custody& custody);
// The error, followed by "; cleanup failed: " and the cleanup's error when there is one.
std::string error_with_cleanup_failure(std::string error, const std::string& cleanup_error);

}
