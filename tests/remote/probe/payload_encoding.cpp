/*
 * Encodes a message by its most specific part; with a file drop or touch set, the plain fields
 * aren't passed on.
 */
#include "payload_encoding.h"

namespace qvx::remote_probe {

std::string encode_payload(const qvx_ui_input_message_t& message)
{
    if (message.file_drop)
        return encode_remote_ui_file_drop(*message.file_drop);
    if (message.touch)
        return encode_remote_ui_touch(*message.touch);
    return encode_remote_ui_input(message);
}

}
