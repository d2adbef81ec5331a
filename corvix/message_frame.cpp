/*
 * Builds the variable part of a message frame and computes padded frame sizes. A
 * Message_construction_scope points two thread-local variables at the frame and its length field;
 * each variable_buffer constructed meanwhile on that thread appends its bytes at the current
 * length and advances it. The size functions serve to work out beforehand how much room a frame
 * needs.
 */
#include <corvix/detail/message_frame.h>

#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvix {

thread_local char* variable_buffer::tl_message_start_address = nullptr;
thread_local std::uint32_t* variable_buffer::tl_pbytes_to_next_message = nullptr;

variable_buffer::variable_buffer(std::string_view text) : length(text.size()), distance(0)
{
    if (length >= (std::uint64_t{1} << 32))
        throw std::runtime_error("corvix::variable_buffer overflow: payload exceeds 32-bit limit");
    if (!tl_message_start_address || !tl_pbytes_to_next_message)
        throw std::runtime_error("corvix::variable_buffer constructed outside a message construction context");
    const std::uint64_t current = *tl_pbytes_to_next_message;
    const std::uint64_t end = current + length;
    if (end >= (std::uint64_t{1} << 32))
        throw std::runtime_error("corvix::variable_buffer overflow: message span exceeds representable range");
    // Called only for its exceptions: the padded size must stay within the frame limit, but the
    // length field gets the unpadded end, so that the next buffer follows directly.
    detail::finish_message_frame_size(end);
    char* payload = tl_message_start_address + current;
    if (length != 0)
        std::memcpy(payload, text.data(), length);
    // The distance counts from this object, not from the frame start, so it holds wherever the
    // whole frame is copied.
    distance = payload - reinterpret_cast<char*>(this);
    *tl_pbytes_to_next_message = static_cast<std::uint32_t>(end);
}

// Eight bytes per member in host byte order, in whatever order the set iterates; an empty set
// gives an empty string.
std::string variable_buffer::packed(const std::unordered_set<std::uint64_t>& members)
{
    std::string bytes(members.size() * sizeof(std::uint64_t), '\0');
    char* next = bytes.data();
    for (const std::uint64_t member : members) {
        std::memcpy(next, &member, sizeof member);
        next += sizeof member;
    }
    return bytes;
}

namespace detail {

// Rounds up to a multiple of 16: 105 becomes 112, and 112 stays. The maximum frame size itself is
// already refused, as it is by the ring reader.
std::uint64_t finish_message_frame_size(std::uint64_t raw_size)
{
    std::uint64_t size = raw_size;
    if (size % 16 != 0) {
        const std::uint64_t padding = 16 - size % 16;
        if (size > std::numeric_limits<std::uint64_t>::max() - padding)
            throw std::overflow_error("variable_buffer alignment overflow");
        size += padding;
    }
    if (size > 0xffffffffULL)
        throw std::overflow_error("corvix message frame exceeds 32-bit length field");
    if (size >= max_message_frame_size)
        throw std::length_error("corvix message frame exceeds maximum frame size");
    return size;
}

// Saves the previous pair, so that scopes can nest; they must end in reverse order on the thread
// that opened them.
Message_construction_scope::Message_construction_scope(char* frame, std::uint32_t* length_field)
    : m_frame(variable_buffer::tl_message_start_address), m_length_field(variable_buffer::tl_pbytes_to_next_message)
{
    variable_buffer::tl_message_start_address = frame;
    variable_buffer::tl_pbytes_to_next_message = length_field;
}

Message_construction_scope::~Message_construction_scope()
{
    variable_buffer::tl_message_start_address = m_frame;
    variable_buffer::tl_pbytes_to_next_message = m_length_field;
}

std::uint64_t add_span(std::uint64_t total, std::uint64_t length)
{
    if (total > std::numeric_limits<std::uint64_t>::max() - length)
        throw std::overflow_error("variable_buffer message span overflow");
    return total + length;
}

// Returns the variable part including the frame's padding: a total of 41 with 64 fixed bytes pads
// 105 to 112 and gives 48.
std::uint64_t finish_vb_size(std::uint64_t total, std::uint64_t fixed_size)
{
    if (total >= std::numeric_limits<std::uint64_t>::max() - fixed_size + 1)
        throw std::overflow_error("variable_buffer message span overflow");
    return finish_message_frame_size(total + fixed_size) - fixed_size;
}

} // namespace detail
} // namespace corvix
