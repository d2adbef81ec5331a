#pragma once

// load_worker request frames built byte by byte, and forgeries of their text descriptor that put the text
// outside the frame.

#include "hosted_worker/hosted_worker_host_rpc.h"

#include <corvix/detail/message_frame.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace hosted_worker_test {

inline constexpr std::size_t load_text_descriptor_at = 64;
inline constexpr std::size_t load_text_at = 104;

template <typename T> void put_at(std::vector<char>& frame, std::size_t offset, T value)
{
    std::memcpy(frame.data() + offset, &value, sizeof value);
}

// A load_worker request of `sender` for the path (session 7, generation 3), with its frame length rounded up
// to 16 and no reply expected.
inline std::vector<char> load_request(std::uint64_t sender, std::uint64_t receiver, const std::string& path)
{
    std::vector<char> frame((load_text_at + path.size() + 15) / 16 * 16, '\0');
    put_at(frame, 0, corvix::message_magic);
    put_at(frame, 8, static_cast<std::uint32_t>(frame.size()));
    put_at(frame, 16, qvx::hosted_worker_host_rpc::load_worker_id);
    put_at(frame, 32, sender);
    put_at(frame, 40, receiver);
    put_at(frame, load_text_descriptor_at, std::uint64_t{path.size()});
    put_at(frame, load_text_descriptor_at + 8, std::int64_t{load_text_at - load_text_descriptor_at});
    put_at(frame, 80, std::uint64_t{7});
    put_at(frame, 88, std::uint64_t{3});
    std::memcpy(frame.data() + load_text_at, path.data(), path.size());
    return frame;
}

// Moves the request's text outside its frame in one of four ways the random source picks; names the way.
inline const char* forge_text_descriptor(std::vector<char>& frame, std::mt19937_64& random)
{
    const auto size = static_cast<std::int64_t>(frame.size());
    const auto descriptor = static_cast<std::int64_t>(load_text_descriptor_at);
    switch (random() % 4) {
    case 0:
        put_at(frame, load_text_descriptor_at + 8, size - descriptor + 1 + std::int64_t(random() % 4096));
        return "the text begins past the end";
    case 1:
        put_at(frame, load_text_descriptor_at, std::uint64_t(size) - load_text_at + 1 + random() % 4096);
        return "the text runs past the end";
    case 2:
        put_at(frame, load_text_descriptor_at, ~std::uint64_t{0} - random() % 4096);
        return "a length that wraps the address range";
    default:
        put_at(frame, load_text_descriptor_at + 8, -descriptor - 1 - std::int64_t(random() % 4096));
        return "the text begins before the frame";
    }
}

}
