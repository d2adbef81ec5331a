#pragma once

#include "process_custody/duplex_channel.h"
#include "process_custody/owner_protocol.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qvx::process_custody::test_support {

struct Owner_run {
    pid_t pid = -1;
    Duplex_channel channel;
};

// What a test sends on a fresh channel before the owner runs, so that the owner finds it waiting.
using Queued_messages = std::function<bool(Duplex_channel&, std::string* error)>;

// Starts the owner program with its channel end as descriptor 3 and this
// process's standard streams.
bool start_owner(const std::string& program, const std::vector<std::string>& arguments, Owner_run* run,
                 std::string* error, const Queued_messages& queued = {});

// The raw wait status, or -1 when the process did not end in time (it is
// then killed and collected).
int wait_for_exit(pid_t pid, int timeout_ms);

// Events until the first final group settlement, the channel's end, or the timeout.
std::vector<Owner_event> receive_until_settled(Duplex_channel& channel, int timeout_ms);

// Members of a process group that have not ended.
std::vector<int> living_group_members(int group);

// Waits until the group has no living member; false on timeout.
bool wait_for_empty_group(int group, int timeout_ms);

// Reads one line from a descriptor, waiting at most timeout_ms.
std::string read_line(int descriptor, int timeout_ms);

} // namespace qvx::process_custody::test_support
