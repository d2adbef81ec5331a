#pragma once

// What a teardown of the process runtime has claimed: its state, whether new
// lifecycle work is still admitted and whether this process already told the
// coordinator that it drains. The exit guard reads them after main returned,
// so they are never destroyed.

#include <atomic>
#include <mutex>

namespace corvix::detail {

enum Teardown_state : int { teardown_idle = 0, teardown_finalizing = 5 };

extern std::mutex& s_teardown_admission_mutex;
extern std::atomic<int>& s_shutdown_state;
extern std::atomic<bool>& s_teardown_admission_closed;

extern std::mutex& s_finalization_drain_mutex;
extern bool s_finalization_drain_started;

// Throws std::logic_error naming the operation on an owned lifecycle worker, which must not tear down.
void reject_owned_lifecycle_worker_teardown(const char* operation);

// Takes this process out of its swarm and destroys its runtime; false when there was none.
bool finalize_impl();

} // namespace corvix::detail
