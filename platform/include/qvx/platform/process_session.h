#pragma once

namespace qvx::platform {

// Takes the calling process out of the process group it was started in, into a session of its own, unless it
// already leads its group. Signals meant for the starter's group or terminal (an interrupt key, a hang-up, a
// kill of the whole group) then no longer reach it. One system call; safe between fork and exec.
bool leave_starting_process_group(int* error);

} // namespace qvx::platform
