#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include <cstdio>
#include <exception>
#include <string>

namespace qvx {

int Qvx_neutral_worker_host_services::request_wake_after(std::int64_t delay_ns, std::uint64_t cookie)
{
    std::lock_guard lock(state_mutex);
    if (const int gate = callback_gate_locked())
        return gate;
    if (!config.wake_enabled)
        return QVX_HOST_NOT_ENABLED;
    if (delay_ns < 0 || delay_ns > config.max_wake_delay_ns)
        return QVX_HOST_INVALID_ARGUMENTS;
    wakes[cookie] = std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay_ns);
    return QVX_HOST_OK;
}

int Qvx_neutral_worker_host_services::cancel_wake(std::uint64_t cookie)
{
    std::lock_guard lock(state_mutex);
    if (const int gate = callback_gate_locked())
        return gate;
    if (!config.wake_enabled)
        return QVX_HOST_NOT_ENABLED;
    wakes.erase(cookie);
    return QVX_HOST_OK;
}

std::size_t Qvx_neutral_worker_host_services::pending_wake_count() const
{
    std::lock_guard lock(state_mutex);
    return wakes.size();
}

int Qvx_neutral_worker_host_services::dispatch_due_wakes(std::chrono::steady_clock::time_point now, void* instance,
                                                         Wake_function on_wake,
                                                         std::vector<Qvx_neutral_wake_dispatch_result>* results)
{
    std::vector<std::uint64_t> due;
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        if (!config.wake_enabled)
            return QVX_HOST_NOT_ENABLED;
        if (!on_wake)
            return QVX_HOST_INVALID_ARGUMENTS;
        // Removed before the plug-in runs, so that it may ask again from inside its wake.
        for (auto wake = wakes.begin(); wake != wakes.end();) {
            if (wake->second <= now) {
                due.push_back(wake->first);
                wake = wakes.erase(wake);
            } else {
                ++wake;
            }
        }
    }
    int first_failure = QVX_HOST_OK;
    for (const std::uint64_t cookie : due) {
        const int result = fire_wake(instance, on_wake, cookie);
        if (results)
            results->push_back({cookie, result});
        if (first_failure == QVX_HOST_OK)
            first_failure = result;
    }
    return first_failure;
}

int Qvx_neutral_worker_host_services::fire_wake(void* instance, Wake_function on_wake, std::uint64_t cookie)
{
    Entrypoint_scope scope(*this);
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
    }
    // Copied while the exception lives: its text goes with it.
    std::string reason = "unknown exception";
    try {
        return on_wake(instance, cookie);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    char text[512];
    std::snprintf(text, sizeof text, "wake callback qvx_on_wake threw for cookie %llu: %s",
                  static_cast<unsigned long long>(cookie), reason.c_str());
    try {
        log(2, text);
    } catch (...) {
    }
    return QVX_HOST_FAILURE;
}

}
