#pragma once

// A lifeline ties a managed child to its launcher: the launcher keeps the
// write end of a pipe whose read end the child inherits. Nothing is written;
// the child takes end of file as the death or release of its launcher, stops
// its runtime and exits hard after a delay.

#include <corvix/detail/log.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace corvix {

struct Lifetime_policy {
    bool enable_lifeline = true;
    std::int32_t hard_exit_code = 99;
    std::int32_t hard_exit_timeout_ms = 100;
};

namespace process_lifetime_detail {

// Filled from the command line by the runtime's start-up.
extern std::string s_lifeline_handle_value;
extern std::int32_t s_lifeline_exit_code;
extern std::int32_t s_lifeline_timeout_ms;
extern bool s_lifeline_disabled;

std::atomic<bool>& lifeline_shutdown_flag();

// Both ends close-on-exec, made under the pipe/fork mutex; false with errno in `error`.
bool create_lifeline_pipe(int& read_end, int& write_end, int* error);

// A handle as strtoull reads it in base 10; false when no digit converts or the value overflows.
bool parse_lifeline_handle(const std::string& handle, int* descriptor);

// Adopts the inherited read end and watches it on the "lifeline_watch" thread.
void start_lifeline_watcher(const Lifetime_policy& policy, bool required);

// Only the first call acts: logs, arms the hard exit and stops the runtime.
void signal_lifeline_shutdown(int timeout_ms, int exit_code);
void schedule_lifeline_hard_exit(int timeout_ms, int exit_code);
[[noreturn]] void lifeline_hard_exit(int code);
// Through the installed log callback, called outside the log mutex.
void log_lifeline_message(log_level level, const std::string& text);

} // namespace process_lifetime_detail
} // namespace corvix
