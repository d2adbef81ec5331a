/*
 * Turns a variable buffer's relative distance and length into a view of the payload, after
 * checking that the payload lies wholly inside its message frame; the view points into the frame
 * and lives no longer than it.
 */
#include <corvix/detail/message.h>

namespace corvix {
namespace detail {

bool payload_inside_frame(const Message_prefix& frame, const variable_buffer& buffer, std::string_view* payload)
{
    const auto* start = reinterpret_cast<const char*>(&frame);
    const auto* record = reinterpret_cast<const char*>(&buffer);
    const std::int64_t frame_length = frame.bytes_to_next_message;
    const std::int64_t record_offset = record - start;
    // Both lie within 2^32 of the frame start, so the sum cannot overflow unless the distance is absurd.
    if (buffer.distance > frame_length || buffer.distance < -record_offset)
        return false;
    // For a frame of 128 bytes, a record at 64 and a distance of 32, the payload starts at 96 and
    // may be at most 32 bytes long; 33 is refused.
    const std::int64_t offset = record_offset + buffer.distance;
    if (offset < 0 || offset > frame_length || buffer.length > static_cast<std::uint64_t>(frame_length - offset))
        return false;
    *payload = std::string_view(start + offset, buffer.length);
    return true;
}

} // namespace detail

std::string_view payload(const Message_prefix& frame, const variable_buffer& buffer)
{
    std::string_view text;
    if (!detail::payload_inside_frame(frame, buffer, &text))
        throw corrupted_message_exception("Corvix message variable buffer lies outside its frame.");
    return text;
}

} // namespace corvix
