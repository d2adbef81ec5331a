#pragma once

// Replies and deferrals as frames: a result travels in an Enclosure of its
// storage type, a deferral carries the id under which the answer will come.

#include <corvix/detail/message.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace corvix {

// Stands for a void result wherever a value has to be stored.
struct void_placeholder_t {};

template <typename T> struct Enclosure {
    T value;
};

template <> struct Enclosure<void_placeholder_t> {
};

template <> struct Enclosure<std::string> {
    variable_buffer value;
    std::array<const variable_buffer*, 1> variable_buffers() const { return {&value}; }
};

// Marks a reply: the type id a reply frame carries when it holds a result.
inline constexpr std::uint64_t rpc_reply_type_id = 0xffffffffffffffffULL;
inline constexpr std::uint64_t rpc_deferral_type_id = 18;

template <typename T> using Reply_message = Message<Enclosure<T>, rpc_reply_type_id>;

struct Deferral_body {
    std::uint64_t function_instance_id;
};
using Deferral_message = Message<Deferral_body, rpc_deferral_type_id>;

template <typename R>
using result_storage_t = std::conditional_t<std::is_void_v<R>, void_placeholder_t, std::decay_t<R>>;

// Calls a member and keeps its result, void or not, as the storage type.
template <typename R> struct Void_filter {
    result_storage_t<R> result{};

    template <typename Call> void operator()(Call&& call)
    {
        if constexpr (std::is_void_v<R>)
            std::forward<Call>(call)();
        else
            result = std::forward<Call>(call)();
    }
};

// The value of a reply frame, copied out of it; refused when the frame is too short.
template <typename T> T reply_value(const Message_prefix& frame)
{
    if constexpr (std::is_same_v<T, void_placeholder_t>) {
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        const auto& reply = message_cast<Reply_message<std::string>>(frame);
        return std::string(payload(frame, reply.body.value));
    } else {
        return message_cast<Reply_message<T>>(frame).body.value;
    }
}

} // namespace corvix
