#pragma once

namespace qvx::platform {

// A descriptor that becomes readable once the process has ended
// (close-on-exec). -1 with *error set on failure.
int open_process_watch(long long pid, int* error);

// 1 ended, 0 still running after timeout_ms (< 0 waits without limit), -1 error.
int wait_process_watch(int watch, int timeout_ms, int* error);

// For a child of the caller: whether it ended, and its wait status, without
// collecting it. ECHILD for a process that is not the caller's child.
bool peek_child_exit(int watch, bool* ended, int* wait_status, int* error);

} // namespace qvx::platform
