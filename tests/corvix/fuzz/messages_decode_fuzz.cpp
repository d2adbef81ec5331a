// Frames as a peer could leave them in a ring: whatever the bytes, the checks
// refuse them or every byte that decoding touches lies inside the frame.

#include "../support/probe_messages.h"

#include <corvix/detail/ipc/message_ring_reader.h>

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace corvix;
    const auto* begin = reinterpret_cast<const char*>(data);
    if (detail::frame_refusal(begin, begin + size))
        return 0;
    Message_prefix prefix;
    std::memcpy(&prefix, begin, sizeof prefix);
    // The frame alone in a buffer of its own length, aligned as the reader's copy is.
    const std::size_t length = prefix.bytes_to_next_message;
    std::unique_ptr<std::uint64_t[]> frame(new std::uint64_t[length / 8]);
    std::memcpy(frame.get(), begin, length);
    const auto& message = *reinterpret_cast<const Message_prefix*>(frame.get());
    try {
        test::decode_probe_message(message);
        std::uint64_t sum = 0;
        if (message.message_type_id == test::Strings_message::id()) {
            const auto& body = message_cast<test::Strings_message>(message).body;
            for (const char c : payload(message, body.first))
                sum += static_cast<unsigned char>(c);
            for (const char c : payload(message, body.second))
                sum += static_cast<unsigned char>(c);
        } else if (message.message_type_id == test::Text_message::id()) {
            for (const char c : payload(message, message_cast<test::Text_message>(message).body.text))
                sum += static_cast<unsigned char>(c);
        }
        volatile std::uint64_t sink = sum;
        (void)sink;
        return 0;
    } catch (const corrupted_message_exception&) {
        return 0;
    }
}
