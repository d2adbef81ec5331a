/*
 * Wraps plain descriptors for closing, checking, passing as decimal text and waiting on several at
 * once. The text form made by native_handle_argument is read back by parse_native_handle_argument.
 */
#include "process_custody/native_handle.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace qvx::process_custody {

int close_native_handle(int handle)
{
    // A negative handle is returned unchanged, without a system call.
    return handle < 0 ? handle : ::close(handle);
}

bool native_handle_is_open(int handle)
{
    return handle >= 0 && fcntl(handle, F_GETFD) != -1;
}

std::string native_handle_argument(int handle)
{
    return std::to_string(handle);
}

bool parse_native_handle_argument(const std::string& text, int* handle)
{
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow. On
    // refusal *handle is left alone.
    if (text.empty() || text.size() > 9)
        return false;
    int value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        // For "42" the value goes from 0 to 4 and then to 4 * 10 + 2 = 42.
        value = value * 10 + (digit - '0');
    }
    *handle = value;
    return true;
}

// Ignores SIGPIPE for the whole process, so writing to a pipe without a reader fails with EPIPE
// instead of ending the process.
bool prepare_parent_process(std::string* error)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(SIGPIPE, &action, nullptr) == 0)
        return true;
    *error = std::string("sigaction(SIGPIPE): ") + std::strerror(errno);
    return false;
}

int wait_ready(Wait_entry* entries, std::size_t count, int timeout_ms, int* error)
{
    std::vector<pollfd> descriptors(count);
    for (std::size_t index = 0; index < count; ++index) {
        Wait_entry& entry = entries[index];
        short events = 0;
        if (entry.want_read)
            events |= POLLIN;
        if (entry.want_write)
            events |= POLLOUT;
        // poll skips a negative handle, so such an entry never counts as answered.
        descriptors[index] = pollfd{entry.handle, events, 0};
        entry.readable = entry.writable = entry.hung_up = entry.failed = false;
    }
    int ready;
    do {
        ready = poll(descriptors.data(), static_cast<nfds_t>(count), timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        if (error)
            *error = errno;
        return -1;
    }
    int answered = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const short events = descriptors[index].revents;
        if (events == 0)
            continue;
        Wait_entry& entry = entries[index];
        entry.readable = (events & POLLIN) != 0;
        entry.writable = (events & POLLOUT) != 0;
        entry.hung_up = (events & POLLHUP) != 0;
        // poll reports hangups, errors and invalid descriptors even when no events were requested.
        entry.failed = (events & (POLLERR | POLLNVAL)) != 0;
        ++answered;
    }
    return answered;
}

} // namespace qvx::process_custody
