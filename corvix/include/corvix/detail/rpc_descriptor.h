#pragma once

// What an exported member function is to the transport: its message id and
// calling discipline, and the request that carries its arguments, laid out
// by the frame rules (a string becomes a variable buffer, every other
// argument is stored by value at its natural alignment).

#include <corvix/detail/enclosure.h>
#include <corvix/detail/message.h>
#include <corvix/detail/transceiver.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace corvix {

namespace detail {

// Strings and sets travel as variable buffers.
template <typename T>
using body_field_t =
    std::conditional_t<std::is_same_v<std::decay_t<T>, std::string> ||
                           std::is_same_v<std::decay_t<T>, std::unordered_set<std::uint64_t>>,
                       variable_buffer, std::decay_t<T>>;

// Offsets of the fields in declaration order, each at its natural alignment.
template <typename... Fields> constexpr std::array<std::size_t, sizeof...(Fields) + 1> field_offsets()
{
    std::array<std::size_t, sizeof...(Fields) + 1> offsets{};
    const std::size_t sizes[] = {sizeof(Fields)..., 0};
    const std::size_t alignments[] = {alignof(Fields)..., 1};
    std::size_t end = 0;
    for (std::size_t index = 0; index < sizeof...(Fields); ++index) {
        offsets[index] = (end + alignments[index] - 1) / alignments[index] * alignments[index];
        end = offsets[index] + sizes[index];
    }
    offsets[sizeof...(Fields)] = end;
    return offsets;
}

template <typename... Fields> constexpr std::size_t fields_alignment()
{
    return std::max({std::size_t{1}, alignof(Fields)...});
}

} // namespace detail

template <typename Descriptor, typename... Args> class Transceiver::unique_message_body {
    static constexpr auto offsets = detail::field_offsets<detail::body_field_t<Args>...>();
    static constexpr std::size_t alignment = detail::fields_alignment<detail::body_field_t<Args>...>();

public:
    template <std::size_t I> using field_type = std::tuple_element_t<I, std::tuple<detail::body_field_t<Args>...>>;

    // Built in the frame in declaration order, so the payloads follow in that order.
    template <typename... Given> explicit unique_message_body(Given&&... args)
    {
        construct(std::index_sequence_for<Args...>{}, std::forward<Given>(args)...);
    }

    template <std::size_t I> const field_type<I>& get() const
    {
        return *std::launder(reinterpret_cast<const field_type<I>*>(m_bytes + offsets[I]));
    }

    auto variable_buffers() const { return buffers(std::index_sequence_for<Args...>{}); }

private:
    template <std::size_t... I, typename... Given> void construct(std::index_sequence<I...>, Given&&... args)
    {
        (new (m_bytes + offsets[I]) field_type<I>(std::forward<Given>(args)), ...);
    }

    template <std::size_t... I> auto buffers(std::index_sequence<I...>) const
    {
        std::array<const variable_buffer*, (std::size_t{0} + ... + std::is_same_v<field_type<I>, variable_buffer>)> list{};
        std::size_t next = 0;
        ((std::is_same_v<field_type<I>, variable_buffer>
              ? void(list[next++] = reinterpret_cast<const variable_buffer*>(m_bytes + offsets[I]))
              : void()),
         ...);
        return list;
    }

    alignas(alignment) unsigned char m_bytes[std::max<std::size_t>(offsets[sizeof...(Args)], 1)];
};

template <typename R, typename C, typename... Args, R (C::*Member)(Args...), std::uint64_t Id, bool Direct_local_calls,
          bool Fire_and_forget>
struct Transceiver::RPCTC_d<R (C::*)(Args...), Member, Id, Direct_local_calls, Fire_and_forget> {
    using r_type = R;
    using owner_type = C;
    static constexpr R (C::*member)(Args...) = Member;
    static constexpr std::uint64_t id = Id;
    static constexpr bool direct_local_calls = Direct_local_calls;
    static constexpr bool fire_and_forget = Fire_and_forget;

    using request_message = Message<unique_message_body<RPCTC_d, Args...>, Id, R>;

    // The explicit id, else the one every process resolves for the request type's name.
    static std::uint64_t message_id() { return request_message::id(); }
};

} // namespace corvix
