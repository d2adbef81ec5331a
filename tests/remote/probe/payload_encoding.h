#pragma once

#include "remote/qvx_remote_ui_messages.h"

#include <string>

namespace qvx::remote_probe {

// The encoder the sender picks for a message: file drop, else touch, else plain input.
std::string encode_payload(const qvx_ui_input_message_t& message);

}
