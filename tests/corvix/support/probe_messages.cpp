/*
 * Finds which of the four probe messages a frame's type id names and runs message_cast for that
 * type, discarding the result; other ids pass without a cast.
 */
#include "probe_messages.h"

namespace corvix::test {

void decode_probe_message(const Message_prefix& frame)
{
    const std::uint64_t type = frame.message_type_id;
    if (type == I32_message::id())
        message_cast<I32_message>(frame);
    else if (type == U64_message::id())
        message_cast<U64_message>(frame);
    else if (type == Strings_message::id())
        message_cast<Strings_message>(frame);
    else if (type == Text_message::id())
        message_cast<Text_message>(frame);
}

} // namespace corvix::test
