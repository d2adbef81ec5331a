/*
 * Builds short diagnostic lines in a fixed stack buffer and writes them to standard error with
 * plain write calls, without heap allocation or stdio. The append helpers take the current length
 * and return the new one, so calls are chained and text beyond the limit is cut. The pause, abort
 * and backoff helpers report through the same path, and the descriptor helpers repeat calls that a
 * signal interrupted.
 */
#include <corvix/detail/ipc/native_diagnostics.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace corvix::detail {
namespace {

constexpr std::size_t line_capacity = 1024;

} // namespace

std::size_t append_text(char* buffer, std::size_t length, std::size_t limit, const char* text)
{
    while (text && *text && length < limit)
        buffer[length++] = *text++;
    return length;
}

std::size_t append_decimal(char* buffer, std::size_t length, std::size_t limit, std::uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits. They are produced
    // from the last to the first, so 305 is stored as 5, 0, 3 and copied out backwards.
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0 && length < limit)
        buffer[length++] = digits[--count];
    return length;
}

void native_diagnostic(const char* prefix, std::uint64_t number, const char* suffix, bool append_number)
{
    char line[line_capacity];
    std::size_t length = append_text(line, 0, line_capacity, prefix);
    if (append_number)
        length = append_decimal(line, length, line_capacity, number);
    length = append_text(line, length, line_capacity, suffix);
    // The line has no terminating null, so its length is passed along.
    write_fully(STDERR_FILENO, line, length);
}

void native_debug_pause_forever(const char* reason)
{
    const auto pid = static_cast<std::uint64_t>(getpid());
    native_diagnostic("\n[CORVIX_DEBUG_PAUSE] Process ", pid, " paused: ", true);
    // Counts at most 1024 characters and gives 0 for a null reason, which then writes nothing.
    std::size_t reason_length = 0;
    while (reason && reason[reason_length] && reason_length < line_capacity)
        ++reason_length;
    write_fully(STDERR_FILENO, reason, reason_length);
    if (reason_length < line_capacity)
        write_fully(STDERR_FILENO, "\n", 1);
    native_diagnostic("[CORVIX_DEBUG_PAUSE] Attach debugger to PID ", pid, " to capture stacks\n", true);
    // nanosleep can return early on a signal, so the loop is what keeps the process paused.
    for (;;) {
        timespec hour{3600, 0};
        nanosleep(&hour, nullptr);
    }
}

void native_debug_aware_abort()
{
    if (s_debug_pause_active.load())
        native_debug_pause_forever("abort");
    std::abort();
}

// Parks the thread for about 1 ms, first with nanosleep and then with poll if that fails, and
// repeats until one succeeds. The last error of each kind is kept, so an unchanged error is
// reported once and not on every round.
void native_error_backoff()
{
    int last_sleep_error = 0;
    int last_poll_error = 0;
    for (;;) {
        timespec wanted{0, 1000000};
        timespec rest{};
        int result;
        // After an interruption, only the remaining time is slept.
        while ((result = nanosleep(&wanted, &rest)) != 0 && errno == EINTR)
            wanted = rest;
        if (result == 0)
            return;
        const int sleep_error = errno;
        if (sleep_error != last_sleep_error) {
            native_diagnostic("[corvix] native cleanup backoff error ",
                              static_cast<std::uint64_t>(sleep_error),
                              "; retaining cleanup duty and native parking.\n", true);
        }
        last_sleep_error = sleep_error;
        int polled;
        while ((polled = poll(nullptr, 0, 1)) < 0 && errno == EINTR) {
        }
        if (polled == 0)
            return;
        const int poll_error = errno;
        if (poll_error != last_poll_error) {
            native_diagnostic("[corvix] native cleanup fallback error ",
                              static_cast<std::uint64_t>(poll_error),
                              "; retrying native parking with cleanup duty retained.\n", true);
        }
        last_poll_error = poll_error;
    }
}

bool write_fully(int fd, const void* data, std::size_t length)
{
    const char* cursor = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t written = write(fd, cursor, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A write may take only part of the data: if 60 of 100 bytes go out, the next round sends
        // the other 40.
        cursor += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

int fcntl_retry(int fd, int cmd, int arg)
{
    int result;
    while ((result = fcntl(fd, cmd, arg)) == -1 && errno == EINTR) {
    }
    return result;
}

} // namespace corvix::detail
