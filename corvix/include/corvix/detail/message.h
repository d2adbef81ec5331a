#pragma once

// A typed message: a prefix and a fixed body laid out by the frame rules,
// built in place in the ring and read back only through the checks below.

#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_writer.h>
#include <corvix/detail/message_frame.h>
#include <corvix/detail/type_id.h>

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace corvix {

// Body: the message's fields in declaration order; a body with variable
// buffers lists them in `variable_buffers()` so that decoding can check them.
// Fixed_id: the message's type id, or 0 for one resolved by type name.
template <typename Body, std::uint64_t Fixed_id = 0, typename Owner = void> struct Message {
    using body_type = Body;

    Message_prefix prefix;
    Body body;

    static std::uint64_t id()
    {
        if constexpr (Fixed_id != 0) {
            return Fixed_id;
        } else {
            static const std::uint64_t resolved = get_type_id<Message>();
            return resolved;
        }
    }
};

namespace detail {

template <typename Body>
concept Body_with_variable_buffers = requires(const Body& body) { body.variable_buffers(); };

// Where the payload of `buffer` lies in the frame, or empty when any byte of it lies outside.
bool payload_inside_frame(const Message_prefix& frame, const variable_buffer& buffer, std::string_view* payload);

} // namespace detail

// The frame as an M: refused, before any body byte is read, when the frame is
// shorter than M or a variable buffer of the body points outside the frame.
template <typename M> const M& message_cast(const Message_prefix& frame)
{
    if (frame.bytes_to_next_message < sizeof(M))
        throw corrupted_message_exception("Corvix message frame is shorter than its message type.");
    const M& message = reinterpret_cast<const M&>(frame);
    if constexpr (detail::Body_with_variable_buffers<typename M::body_type>) {
        std::string_view unused;
        for (const variable_buffer* buffer : message.body.variable_buffers()) {
            if (!detail::payload_inside_frame(frame, *buffer, &unused))
                throw corrupted_message_exception("Corvix message variable buffer lies outside its frame.");
        }
    }
    return message;
}

// The payload of a variable buffer of a frame returned by message_cast.
std::string_view payload(const Message_prefix& frame, const variable_buffer& buffer);

template <typename T>
template <typename M, typename... Args>
M* Ring_W<T>::write(std::uint64_t extra, Args&&... args)
{
    constexpr std::uint64_t fixed = sizeof(M);
    const std::uint64_t size = this->byte_size();
    if (size < 8 * fixed || extra > size / 8 - fixed)
        throw std::invalid_argument("Ring write size exceeds single-octile capacity (ring_size/8).");
    const std::uint32_t claim_before = m_thread_claim.load(std::memory_order_relaxed);
    char* frame = prepare_write(fixed + extra, 8);
    M* message = reinterpret_cast<M*>(frame);
    try {
        Message_prefix& prefix = message->prefix;
        prefix.magic = message_magic;
        prefix.bytes_to_next_message = static_cast<std::uint32_t>(fixed);
        std::memset(frame + 16, 0, 44);
        {
            const detail::Message_construction_scope scope(frame, &prefix.bytes_to_next_message);
            new (&message->body) typename M::body_type{std::forward<Args>(args)...};
        }
        prefix.bytes_to_next_message =
            static_cast<std::uint32_t>(detail::finish_message_frame_size(prefix.bytes_to_next_message));
        // A type id that cannot be resolved must not leave a reservation behind either.
        prefix.message_type_id = M::id();
    } catch (...) {
        undo_reservation(fixed + extra, claim_before);
        throw;
    }
    return message;
}

} // namespace corvix
