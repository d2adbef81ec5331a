#include <corvix/detail/exception_boundary.h>
#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/process/detached_spawn.h>
#include <corvix/detail/process/lifeline.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvix::process_lifetime_detail {

std::string s_lifeline_handle_value;
std::int32_t s_lifeline_exit_code = 99;
std::int32_t s_lifeline_timeout_ms = 100;
bool s_lifeline_disabled = false;

std::atomic<bool>& lifeline_shutdown_flag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

bool create_lifeline_pipe(int& read_end, int& write_end, int* error)
{
    read_end = -1;
    write_end = -1;
    int ends[2];
    int failure = 0;
    bool made;
    {
        const std::lock_guard<std::mutex> lock(detail::posix_pipe_fork_mutex());
        made = detail::make_close_on_exec_pipe(ends, &failure);
    }
    if (!made) {
        if (error)
            *error = failure;
        errno = failure;
        return false;
    }
    read_end = ends[0];
    write_end = ends[1];
    return true;
}

bool parse_lifeline_handle(const std::string& handle, int* descriptor)
{
    const char* const text = handle.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    *descriptor = static_cast<int>(value);
    return true;
}

void log_lifeline_message(log_level level, const std::string& text)
{
    const Log_callback_pair installed = log_callback();
    if (!installed.callback)
        return;
    try {
        installed.callback(level, text.c_str(), installed.user_data);
    } catch (...) {
    }
}

void lifeline_hard_exit(int code)
{
    _exit(code);
}

void schedule_lifeline_hard_exit(int timeout_ms, int exit_code)
{
    std::thread([timeout_ms, exit_code] {
        if (timeout_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        log_lifeline_message(log_level::error, "[corvix] Hard exit with code " + std::to_string(exit_code) + "\n");
        lifeline_hard_exit(exit_code);
    }).detach();
}

void signal_lifeline_shutdown(int timeout_ms, int exit_code)
{
    if (lifeline_shutdown_flag().exchange(true, std::memory_order_acq_rel))
        return;
    log_lifeline_message(log_level::error,
                         "[corvix] Lifeline closed - terminating in " + std::to_string(timeout_ms) + "ms\n");
    schedule_lifeline_hard_exit(timeout_ms, exit_code);
    const Dispatch_lock_guard<std::shared_lock<std::shared_mutex>> lock(dispatch_shutdown_mutex_instance());
    if (Managed_process* const process = s_mproc) {
        process->transport_stopped.store(true, std::memory_order_release);
        process->stop();
        process->unblock_rpc(0);
    }
}

void start_lifeline_watcher(const Lifetime_policy& policy, bool required)
{
    if (!policy.enable_lifeline || s_lifeline_disabled)
        return;
    const auto end_now = [&policy](const char* text) {
        log_lifeline_message(log_level::error, text);
        lifeline_hard_exit(policy.hard_exit_code);
    };
    if (s_lifeline_handle_value.empty()) {
        if (required)
            end_now("[corvix] Lifeline missing - terminating\n");
        return;
    }
    int descriptor = -1;
    if (!parse_lifeline_handle(s_lifeline_handle_value, &descriptor)) {
        if (required)
            end_now("[corvix] Lifeline parse failure - terminating\n");
        return;
    }
    const int exit_code = s_lifeline_exit_code;
    const int delay = s_lifeline_timeout_ms < 0 ? 0 : s_lifeline_timeout_ms;
    // Programs this child starts must not hold its launcher's lifeline open.
    const int flags = detail::fcntl_retry(descriptor, F_GETFD);
    if (flags == -1 || detail::fcntl_retry(descriptor, F_SETFD, flags | FD_CLOEXEC) == -1)
        end_now("[corvix] Failed to make adopted lifeline noninheritable\n");
    std::thread(detail::Exception_boundary("lifeline_watch").wrap([descriptor, delay, exit_code] {
        if (descriptor >= 0) {
            char byte;
            for (;;) {
                const ssize_t got = ::read(descriptor, &byte, 1);
                if (got == 0 || (got < 0 && errno != EINTR))
                    break;
            }
            ::close(descriptor);
        }
        signal_lifeline_shutdown(delay, exit_code);
    })).detach();
}

} // namespace corvix::process_lifetime_detail
