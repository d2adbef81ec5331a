#pragma once

// The frame of one message in a ring: a 60-byte prefix, the fixed body at its
// natural alignment (offset 60 for members of 4 bytes or less, else 64), then
// the payloads of its variable buffers, padded to a multiple of 16 bytes.
// Native byte order: both ends of a ring run on one machine.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace corvix {

inline constexpr std::uint64_t message_magic = 0xc18a1aca1ebac17aULL;
// Frames are shorter than this; the largest one the writer makes is 0x3fff0 bytes.
inline constexpr std::uint64_t max_message_frame_size = 0x40000;

// Packed to 4 bytes so that a body of 4-byte members starts at offset 60.
#pragma pack(push, 4)
struct Message_prefix {
    std::uint64_t magic;
    std::uint32_t bytes_to_next_message;
    std::uint32_t reserved; // never written; contents undefined
    std::uint64_t message_type_id;
    std::uint64_t function_instance_id;
    std::uint64_t sender_instance_id;
    std::uint64_t receiver_instance_id;
    // Stamped by the coordinator when it relays a frame: the peer reader it came through.
    std::uint64_t reader_custody_identity;
    std::uint32_t reader_occurrence;
};
#pragma pack(pop)

static_assert(sizeof(Message_prefix) == 60);
static_assert(offsetof(Message_prefix, bytes_to_next_message) == 8);
static_assert(offsetof(Message_prefix, message_type_id) == 16);
static_assert(offsetof(Message_prefix, function_instance_id) == 24);
static_assert(offsetof(Message_prefix, sender_instance_id) == 32);
static_assert(offsetof(Message_prefix, receiver_instance_id) == 40);
static_assert(offsetof(Message_prefix, reader_custody_identity) == 48);
static_assert(offsetof(Message_prefix, reader_occurrence) == 56);

// A string argument inside a frame: its length and the distance from this
// record to its payload, so a frame copied whole stays valid.
struct variable_buffer {
    std::uint64_t length = 0;
    std::int64_t distance = 0;

    // Appends the payload to the frame under construction on this thread.
    variable_buffer(std::string_view text);
    variable_buffer(const std::string& text) : variable_buffer(std::string_view(text)) {}
    variable_buffer(const char* text) : variable_buffer(std::string_view(text)) {}
    // A set argument: its members as 8-byte values, in no particular order.
    variable_buffer(const std::unordered_set<std::uint64_t>& members)
        : variable_buffer(std::string_view(packed(members)))
    {
    }

    // The frame under construction on this thread: its first byte and its length field.
    static thread_local char* tl_message_start_address;
    static thread_local std::uint32_t* tl_pbytes_to_next_message;

private:
    static std::string packed(const std::unordered_set<std::uint64_t>& members);
};

static_assert(sizeof(variable_buffer) == 16 && alignof(variable_buffer) == 8);

namespace detail {

// The frame length for a raw size: rounded up to 16, below 0x40000, or it throws.
std::uint64_t finish_message_frame_size(std::uint64_t raw_size);

// Sets the construction context for one body and restores the previous one, also on a throw.
class Message_construction_scope {
public:
    Message_construction_scope(char* frame, std::uint32_t* length_field);
    ~Message_construction_scope();
    Message_construction_scope(const Message_construction_scope&) = delete;
    Message_construction_scope& operator=(const Message_construction_scope&) = delete;

private:
    char* m_frame;
    std::uint32_t* m_length_field;
};

std::uint64_t add_span(std::uint64_t total, std::uint64_t length);

inline std::uint64_t accumulate_vb_size(std::uint64_t total)
{
    return total;
}

// Adds the byte lengths of the string arguments; the others add nothing.
template <typename First, typename... Rest>
std::uint64_t accumulate_vb_size(std::uint64_t total, const First& first, const Rest&... rest)
{
    if constexpr (std::is_convertible_v<const First&, std::string_view>)
        total = add_span(total, std::string_view(first).size());
    else if constexpr (std::is_same_v<First, std::unordered_set<std::uint64_t>>)
        total = add_span(total, first.size() * sizeof(std::uint64_t));
    return accumulate_vb_size(total, rest...);
}

std::uint64_t finish_vb_size(std::uint64_t total, std::uint64_t fixed_size);

} // namespace detail

// Bytes to reserve beyond the fixed size of M for a message built from these arguments.
template <typename M, typename... Args> std::uint64_t vb_size(const Args&... args)
{
    return detail::finish_vb_size(detail::accumulate_vb_size(0, args...), sizeof(M));
}

} // namespace corvix
