#pragma once

// The lines of `remote_probe ui-roundtrip`, one JSON object per message: "session" and "start_generation",
// and the message in the probe's JSON form under "input", or a state under "state" ("kind", "width",
// "height", "value", "flag"). The sender writes them as sent, the peer as decoded, adding "frame_bytes".

#include "remote/qvx_remote_ui_messages.h"

#include <QByteArray>
#include <QJsonObject>

#include <cstdint>

namespace qvx::remote_probe {

QJsonObject input_line(std::uint64_t session_id, std::uint64_t start_generation,
                       const qvx_ui_input_message_t& message);
QJsonObject state_line(std::uint64_t session_id, std::uint64_t start_generation,
                       const qvx_ui_state_message_t& state);
// Compact, with its line end.
QByteArray json_line(const QJsonObject& object);

}
