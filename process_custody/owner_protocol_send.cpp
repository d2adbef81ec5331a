/*
 * Turns start, stop, resize and event messages into bytes and sends them over a Duplex_channel. A
 * sender fills an Encoder with the wire version, the message kind and the fields in a fixed order,
 * then hands the bytes and descriptors to send(). That function cuts the payload into fragments
 * with their own header and writes them in order, stopping at the first failure. The start message
 * can also go out under a deadline, which needs a nonblocking channel. Failure gives false and, if
 * an error string was passed, a reason.
 */
#include "process_custody/owner_protocol.h"
#include "process_custody/owner_wire.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <climits>

namespace qvx::process_custody {
namespace {

using Clock = std::chrono::steady_clock;
namespace wire = detail::wire;

// Numbers take four bytes, highest byte first, and carry no type mark, so a reader must take the
// fields in exactly the order written. 258 becomes 00 00 01 02.
class Encoder {
public:
    void number(std::uint32_t value)
    {
        bytes_.push_back(static_cast<std::uint8_t>(value >> 24));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 16));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }
    // The byte length goes first and no terminator follows, so "abc" takes 4 + 3 = 7 bytes and an
    // empty string takes four.
    void text(const std::string& value)
    {
        number(static_cast<std::uint32_t>(value.size()));
        bytes_.insert(bytes_.end(), value.begin(), value.end());
    }
    void dimensions(const Pty_dimensions& value)
    {
        number(value.rows);
        number(value.columns);
        number(value.x_pixels);
        number(value.y_pixels);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// 1 writable, 0 deadline reached, -1 failed.
int wait_writable(int descriptor, Clock::time_point deadline)
{
    for (;;) {
        // Rounding up keeps a remainder of 0.4 ms as a 1 ms wait; rounding down would report the
        // deadline as reached too early.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining < 1)
            return 0;
        pollfd entry{descriptor, POLLOUT, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX)));
        // A timeout or a signal goes back to the top, where the remaining time is worked out
        // again, so interruptions do not extend the deadline.
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        // Tested before POLLOUT because poll can report both together, and a broken channel must
        // not count as writable.
        if (ready < 0 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return -1;
        if (entry.revents & POLLOUT)
            return 1;
    }
}

// Sends the payload as one or more fragments. With has_deadline false, the deadline value is
// ignored and EAGAIN counts as an ordinary failure instead of leading to a wait.
bool send(Duplex_channel& channel, const std::vector<std::uint8_t>& payload,
          const std::vector<int>& descriptors, std::string* error, Clock::time_point deadline,
          bool has_deadline)
{
    const auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    // Checked before the first write, so an oversized message leaves nothing on the channel.
    if (payload.size() > wire::max_payload_bytes || descriptors.size() > Duplex_channel::max_descriptors) {
        return fail("owner request exceeds transport bounds");
    }
    static const std::vector<int> no_descriptors;
    std::vector<std::uint8_t> fragment;
    fragment.reserve(wire::fragment_bytes);
    std::size_t offset = 0;
    // The body runs at least once, so even an empty payload would send a header. A 70000-byte
    // payload goes out as 65520 bytes at offset 0 and 4480 bytes at offset 65520.
    do {
        const std::size_t chunk = std::min(wire::chunk_bytes, payload.size() - offset);
        Encoder header;
        header.number(wire::version);
        header.number(wire::fragment_kind);
        // Total size and offset are repeated in each header, so a fragment states where its bytes
        // belong and how long the whole payload is.
        header.number(static_cast<std::uint32_t>(payload.size()));
        header.number(static_cast<std::uint32_t>(offset));
        fragment.assign(header.bytes().begin(), header.bytes().end());
        fragment.insert(fragment.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                        payload.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        // Descriptors travel with the first fragment alone; repeating them would pass them again
        // for each later one.
        const std::vector<int>& passed = offset == 0 ? descriptors : no_descriptors;
        for (;;) {
            // Looked at before each attempt, so a channel that stays writable cannot carry a long
            // message past the deadline.
            if (has_deadline && Clock::now() >= deadline)
                return fail("owner control send timed out");
            int number = 0;
            const Io_status status =
                channel.send_descriptors_until(fragment.data(), fragment.size(), passed,
                                               has_deadline ? deadline : Clock::time_point::max(), &number);
            if (status == Io_status::complete)
                break;
            if (status == Io_status::closed)
                return fail("owner control channel closed during send");
            // A full channel is not an error under a deadline: wait for room, then offer the same
            // fragment again with the same descriptors.
            if (has_deadline && (number == EAGAIN || number == EWOULDBLOCK)) {
                const int ready = wait_writable(channel.native(), deadline);
                if (ready == 0)
                    return fail("owner control send timed out");
                if (ready < 0)
                    return fail("owner control channel failed during send readiness wait");
                continue;
            }
            return fail("owner control send failed: " + std::to_string(number));
        }
        offset += chunk;
    } while (offset < payload.size());
    return true;
}

// The shared body of both start functions. Lists are written as a count followed by their entries,
// so an empty list costs four bytes.
bool send_owner_start_impl(Duplex_channel& channel, const Owner_start_request& request, std::string* error,
                           Clock::time_point deadline, bool has_deadline)
{
    Encoder encoder;
    encoder.number(wire::version);
    encoder.number(static_cast<std::uint32_t>(detail::Owner_message_kind::start));
    encoder.number(request.mode);
    encoder.number(request.inherit_standard_streams ? 1 : 0);
    encoder.dimensions(request.pty);
    encoder.text(request.spawn.executable);
    encoder.text(request.spawn.working_directory);
    encoder.number(static_cast<std::uint32_t>(request.spawn.arguments.size()));
    // A tag before each argument tells the two forms apart: literal text, or the index of an
    // inherited reference.
    for (const Spawn_argument& argument : request.spawn.arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            encoder.number(wire::argument_text);
            encoder.text(*text);
        } else {
            encoder.number(wire::argument_inherited);
            encoder.number(static_cast<std::uint32_t>(std::get<Inherited_reference>(argument).index));
        }
    }
    encoder.number(static_cast<std::uint32_t>(request.spawn.environment.size()));
    for (const std::string& entry : request.spawn.environment)
        encoder.text(entry);
    encoder.number(static_cast<std::uint32_t>(request.spawn.inherited.size()));
    // Child numbers go into the payload while the matching parent handles go beside it. Both
    // follow the order of the inherited list, which is what pairs them, so neither may be
    // reordered or filtered alone.
    std::vector<int> descriptors;
    for (const Inherited_descriptor& entry : request.spawn.inherited) {
        encoder.number(static_cast<std::uint32_t>(entry.child_number));
        descriptors.push_back(entry.parent_handle);
    }
    return send(channel, encoder.bytes(), descriptors, error, deadline, has_deadline);
}

} // namespace

bool send_owner_start(Duplex_channel& channel, const Owner_start_request& request, std::string* error)
{
    return send_owner_start_impl(channel, request, error, Clock::time_point::max(), false);
}

bool send_owner_start_until(Duplex_channel& channel, const Owner_start_request& request,
                            Clock::time_point deadline, std::string* error)
{
    // On a blocking channel a single write could outlast the deadline, so the mode is checked
    // first. A failing fcntl is refused in the same way.
    const int flags = fcntl(channel.native(), F_GETFL);
    if (flags == -1 || (flags & O_NONBLOCK) == 0) {
        if (error)
            *error = "deadline owner start requires a nonblocking channel";
        return false;
    }
    return send_owner_start_impl(channel, request, error, deadline, true);
}

bool send_owner_stop(Duplex_channel& channel, int grace_ms, std::string* error)
{
    Encoder encoder;
    encoder.number(wire::version);
    encoder.number(static_cast<std::uint32_t>(detail::Owner_message_kind::stop));
    encoder.number(static_cast<std::uint32_t>(grace_ms));
    return send(channel, encoder.bytes(), {}, error, Clock::time_point::max(), false);
}

bool send_owner_resize(Duplex_channel& channel, Pty_dimensions dimensions, std::string* error)
{
    Encoder encoder;
    encoder.number(wire::version);
    encoder.number(static_cast<std::uint32_t>(detail::Owner_message_kind::resize));
    encoder.dimensions(dimensions);
    return send(channel, encoder.bytes(), {}, error, Clock::time_point::max(), false);
}

namespace detail {

// Writes the fixed fields first, then optional extensions in tag order. An extension whose value
// is zero or false is left out entirely.
bool send_event(Duplex_channel& channel, const Owner_event& event, std::string* error)
{
    Encoder encoder;
    encoder.number(wire::version);
    encoder.number(static_cast<std::uint32_t>(Owner_message_kind::event));
    encoder.number(event.kind);
    encoder.number(static_cast<std::uint32_t>(event.pid));
    // Signed values keep their bit pattern: -1 is sent as 0xFFFFFFFF and must be converted back to
    // a signed type on reading.
    encoder.number(static_cast<std::uint32_t>(event.exit_code));
    encoder.number(static_cast<std::uint32_t>(event.signal));
    encoder.number(event.settlement);
    encoder.text(event.text);
    if (event.contract_version != 0) {
        encoder.number(wire::contract_version_tag);
        encoder.number(1);
        // The byte length of the value that follows: 4 for one number here, 8 for the two that
        // make up the birth token.
        encoder.number(4);
        encoder.number(event.contract_version);
    }
    if (event.birth_token != 0) {
        encoder.number(wire::birth_token_tag);
        encoder.number(1);
        encoder.number(8);
        // The high half goes first, so 0x0000000100000002 is sent as the numbers 1 and 2.
        encoder.number(static_cast<std::uint32_t>(event.birth_token >> 32));
        encoder.number(static_cast<std::uint32_t>(event.birth_token));
    }
    if (event.start_flag) {
        encoder.number(wire::start_flag_tag);
        encoder.number(1);
        encoder.number(4);
        encoder.number(1);
    }
    // The order is observer, then terminal. A handle of -1 is skipped, so a terminal handle
    // without an observer takes the first position.
    std::vector<int> descriptors;
    if (event.observer_handle != -1)
        descriptors.push_back(event.observer_handle);
    if (event.terminal_handle != -1)
        descriptors.push_back(event.terminal_handle);
    return send(channel, encoder.bytes(), descriptors, error, Clock::time_point::max(), false);
}

} // namespace detail
} // namespace qvx::process_custody
