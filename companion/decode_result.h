/*
 * Carries the outcome of decoding a message: the message or a snapshot part, each optional, with
 * an error and the admitted figures. A snapshot part holds the two figures itself, so they stay
 * with it when it is passed on without the result.
 */
#pragma once

#include "companion/companion_message.h"
#include "companion/protocol_error.h"

#include <optional>

namespace sorvane::companion {

// A decoded snapshot part together with the resource figures the decoder admitted for it.
class Decoded_snapshot_part {
public:
    Decoded_snapshot_part(Snapshot_part_message message, qint64 admitted_wire_bytes,
                          qint64 admitted_json_values)
        : message_(std::move(message)), admitted_wire_bytes_(admitted_wire_bytes),
          admitted_json_values_(admitted_json_values)
    {
    }

    // The reference is valid only as long as this object; copy the message to keep it longer.
    const Snapshot_part_message& message() const { return message_; }
    qint64 admitted_wire_bytes() const { return admitted_wire_bytes_; }
    qint64 admitted_json_values() const { return admitted_json_values_; }

private:
    Snapshot_part_message message_;
    qint64 admitted_wire_bytes_;
    qint64 admitted_json_values_;
};

struct Decode_result {
    std::optional<Companion_message> message;
    Protocol_error error;
    qint64 admitted_wire_bytes = 0;
    qint64 admitted_json_values = 0;
    std::optional<Decoded_snapshot_part> snapshot_part;
};

}
