#pragma once

// What a teardown of the process runtime has claimed: its state, whether new
// lifecycle work is still admitted and whether this process already told the
// coordinator that it drains; the guards that refuse a teardown where it
// cannot run. The exit guard reads them after main returned, so they are
// never destroyed.

#include <atomic>
#include <chrono>
#include <mutex>

namespace corvix::detail {

enum class shutdown_protocol_state : int {
    idle = 0,
    collective_shutdown = 1,
    leaving = 2,
    running_shutdown_hook = 3,
    shutdown_hook_done = 4,
    finalizing = 5,
};
inline constexpr int teardown_idle = static_cast<int>(shutdown_protocol_state::idle);
inline constexpr int teardown_finalizing = static_cast<int>(shutdown_protocol_state::finalizing);

// Moves a teardown in progress to its next phase; admission stays closed.
void set_teardown_state(shutdown_protocol_state state);

extern std::mutex& s_teardown_admission_mutex;
extern std::atomic<int>& s_shutdown_state;
extern std::atomic<bool>& s_teardown_admission_closed;

extern std::mutex& s_finalization_drain_mutex;
extern bool s_finalization_drain_started;

// Throws std::logic_error naming the operation on an owned lifecycle worker, which must not tear down.
void reject_owned_lifecycle_worker_teardown(const char* operation);

// False: admission was open and is now closed. True: a collective shutdown is past its barriers and the
// caller may resume its finalisation. Throws while any other teardown holds admission.
bool close_teardown_admission_for_shutdown(const char* operation);
// Closes admission and claims the state, or accepts a repeated entry in that same state; throws otherwise.
void close_teardown_admission_and_claim_state(shutdown_protocol_state state, const char* operation);
// Moves the state from idle to `state`; admission, closed by the caller, stays closed.
void claim_lifecycle_teardown_state(shutdown_protocol_state state, const char* operation);
// State idle, then admission open.
void reset_lifecycle_teardown_to_idle();

// One teardown call of a thread. A teardown entered while another thread's runs waits until that one
// returned and is then refused (`admitted()` false): two threads must not destroy one runtime.
class Teardown_call {
public:
    Teardown_call();
    ~Teardown_call();
    Teardown_call(const Teardown_call&) = delete;
    Teardown_call& operator=(const Teardown_call&) = delete;

    bool admitted() const { return m_admitted; }

private:
    bool m_admitted = false;
};

// The longest a cleanup release may take to end a child: the graceful ladder's whole budget.
inline constexpr std::chrono::milliseconds cleanup_release_bound{11250};

// How finalisation waits for the managed-child custodies to be released before it dismantles the runtime.
struct Finalize_options {
    std::chrono::milliseconds custody_settling{250};
    // Past the settling bound: stop early (finalisation returns false) or dismantle anyway; the latter only
    // after cleanup releases, whose workers the destructor joins, the final reaping ending what is left.
    bool stop_while_unsettled = true;
};

// Takes this process out of its swarm and destroys its runtime; false when there was none or when the
// custodies were not released in time (a later call resumes without a second draining announcement).
bool finalize_impl();
bool finalize_impl(const Finalize_options& options);

// The exit guard's teardown: after a stopped finalisation, every custody is released with cleanup and
// given the graceful ladder's time before the runtime is dismantled anyway.
void finalize_at_exit();

} // namespace corvix::detail
