/*
 * Keeps two lifecycle teardowns of this process from running at once. An admission flag under one
 * mutex says whether teardown has begun, and an atomic state says which protocol is running; a
 * conflicting request gets std::logic_error, and the reset to idle reopens both. Teardown_call
 * brackets a whole call: its thread may nest further calls, while other threads wait until the
 * outermost one ends.
 */
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/process/teardown_state.h>

#include <condition_variable>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvix::detail {

// These objects live on the heap and are not deleted here, so code that runs during static
// destruction can still use them.
std::mutex& s_teardown_admission_mutex = *new std::mutex;
std::atomic<int>& s_shutdown_state = *new std::atomic<int>(teardown_idle);
std::atomic<bool>& s_teardown_admission_closed = *new std::atomic<bool>(false);

std::mutex& s_finalization_drain_mutex = *new std::mutex;
bool s_finalization_drain_started = false;

namespace {

// The thread inside a teardown call and how deeply (shutdown calls finalisation), under the admission mutex.
std::condition_variable& s_teardown_call_ended = *new std::condition_variable;
std::thread::id s_teardown_caller;
int s_teardown_depth = 0;

[[noreturn]] void refuse_second_teardown(const char* operation)
{
    throw std::logic_error(std::string(operation) +
                           " called while another lifecycle teardown is already in progress.");
}

} // namespace

void set_teardown_state(shutdown_protocol_state state)
{
    s_shutdown_state.store(static_cast<int>(state));
}

void reject_owned_lifecycle_worker_teardown(const char* operation)
{
    if (tl_owned_lifecycle_worker_body)
        throw std::logic_error(std::string(operation) +
                               " must not be called from an owned lifecycle worker body.");
}

// True means a shutdown in one of the two listed states already holds admission and the caller
// joins it. False means this call has just closed admission; the state is left untouched.
bool close_teardown_admission_for_shutdown(const char* operation)
{
    validate_managed_child_exit_callback_teardown(operation);
    const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
    if (s_teardown_admission_closed.load()) {
        const int state = s_shutdown_state.load();
        if (state == static_cast<int>(shutdown_protocol_state::collective_shutdown) ||
            state == static_cast<int>(shutdown_protocol_state::shutdown_hook_done))
            return true;
        refuse_second_teardown(operation);
    }
    s_teardown_admission_closed.store(true);
    return false;
}

void close_teardown_admission_and_claim_state(shutdown_protocol_state state, const char* operation)
{
    validate_managed_child_exit_callback_teardown(operation);
    const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
    if (!s_teardown_admission_closed.load()) {
        s_teardown_admission_closed.store(true);
        claim_lifecycle_teardown_state(state, operation);
        return;
    }
    // Repeating the claim with the state that already holds is accepted and changes nothing.
    if (s_shutdown_state.load() != static_cast<int>(state))
        refuse_second_teardown(operation);
}

void claim_lifecycle_teardown_state(shutdown_protocol_state state, const char* operation)
{
    int expected = teardown_idle;
    // The exchange succeeds only from idle, so of two racing claims one wins and the other throws.
    if (!s_shutdown_state.compare_exchange_strong(expected, static_cast<int>(state)))
        refuse_second_teardown(operation);
}

void reset_lifecycle_teardown_to_idle()
{
    const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
    s_shutdown_state.store(teardown_idle);
    s_teardown_admission_closed.store(false);
}

Teardown_call::Teardown_call()
{
    std::unique_lock<std::mutex> lock(s_teardown_admission_mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (s_teardown_depth > 0 && s_teardown_caller != self) {
        // A thread that waited here returns unadmitted, so its destructor must leave the depth
        // alone.
        s_teardown_call_ended.wait(lock, [] { return s_teardown_depth == 0; });
        return;
    }
    s_teardown_caller = self;
    ++s_teardown_depth;
    m_admitted = true;
}

Teardown_call::~Teardown_call()
{
    if (!m_admitted)
        return;
    {
        const std::lock_guard<std::mutex> lock(s_teardown_admission_mutex);
        // When shutdown calls finalisation the depth reaches 2; the inner destructor lowers it to
        // 1 and the caller id stays until the outer one reaches 0.
        if (--s_teardown_depth == 0)
            s_teardown_caller = {};
    }
    s_teardown_call_ended.notify_all();
}

} // namespace corvix::detail
