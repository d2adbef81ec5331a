#pragma once

// Diagnostics and waits for shared-memory code: no allocation and no lock, so
// they serve destructors, failure paths and forked children alike.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace corvix::detail {

// When set, aborts of the shared-memory code pause the process for a debugger.
inline std::atomic<bool> s_debug_pause_active{false};

// Append to a fixed buffer, character by character while the length stays
// under `limit`; they return the new length.
std::size_t append_text(char* buffer, std::size_t length, std::size_t limit, const char* text);
std::size_t append_decimal(char* buffer, std::size_t length, std::size_t limit, std::uint64_t value);

// One line to standard error: prefix, the number's digits (when asked and
// there is room) and suffix, cut at 1024 bytes.
void native_diagnostic(const char* prefix, std::uint64_t number, const char* suffix, bool append_number);

[[noreturn]] void native_debug_pause_forever(const char* reason);
[[noreturn]] void native_debug_aware_abort();

// About 1 ms of sleep that cannot fail; errors of the sleep calls are reported once each.
void native_error_backoff();

// Writes all bytes, retrying interrupted writes; false on any other failure.
bool write_fully(int fd, const void* data, std::size_t length);

int fcntl_retry(int fd, int cmd, int arg);

} // namespace corvix::detail
