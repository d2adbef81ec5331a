#pragma once

// The messages that `corvix_probe msg` sends and reads, shared with the tests.

#include <corvix/detail/instance_id.h>
#include <corvix/detail/message.h>

#include <array>
#include <cstdint>
#include <string>

namespace corvix::test {

// The process whose rings the probe writes: process index 2.
inline constexpr std::uint64_t probe_peer_id = (std::uint64_t{2} << 56) | 1;
inline constexpr std::uint64_t application_id = std::uint64_t{1} << 63;

struct I32_body {
    std::int32_t value;
};
struct U64_body {
    std::uint64_t value;
};
struct Strings_body {
    variable_buffer first;
    variable_buffer second;
    std::array<const variable_buffer*, 2> variable_buffers() const { return {&first, &second}; }
};
struct Text_body {
    variable_buffer text;
    std::array<const variable_buffer*, 1> variable_buffers() const { return {&text}; }
};

using I32_message = Message<I32_body, application_id + 1>;
using U64_message = Message<U64_body, application_id + 2>;
using Strings_message = Message<Strings_body, application_id + 3>;
using Text_message = Message<Text_body, application_id + 4>;

// Builds M from the arguments with room for its strings; unpublished.
template <typename M, typename... Args> M* build(Ring_W<char>& writer, const Args&... args)
{
    return writer.template write<M>(vb_size<M>(args...), args...);
}

// The frame's message checked by its type; the frame of a type not listed here is taken as it is.
void decode_probe_message(const Message_prefix& frame);

} // namespace corvix::test
