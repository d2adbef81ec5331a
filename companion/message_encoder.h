#pragma once

#include "companion/companion_message.h"
#include "companion/protocol_error.h"
#include "companion/protocol_vocabulary.h"

#include <QByteArray>

#include <optional>

namespace sorvane::companion {

struct Validated_publication_test_access;

// Proof that a snapshot part passed the full encode: made only by certify_snapshot_part, and bound to the
// digest of the bytes that encode produced.
class Validated_companion_snapshot_part {
public:
    const Snapshot_part_message& message() const { return message_; }
    qint64 certified_wire_bytes() const { return certified_wire_bytes_; }
    quint64 certified_json_values() const { return certified_json_values_; }

private:
    friend std::optional<Validated_companion_snapshot_part> certify_snapshot_part(Snapshot_part_message,
                                                                                  Protocol_error*);
    friend QByteArray encode_message(Validated_companion_snapshot_part, Protocol_error*);
    friend struct Validated_publication_test_access;

    Validated_companion_snapshot_part(Snapshot_part_message message, qint64 certified_wire_bytes,
                                      quint64 certified_json_values, QByteArray certified_digest);

    Snapshot_part_message message_;
    qint64 certified_wire_bytes_;
    quint64 certified_json_values_;
    QByteArray certified_digest_;
};

// The same proof for an event, with the size class it was certified in.
class Validated_companion_event {
public:
    const Event_message& message() const { return message_; }
    qint64 certified_wire_bytes() const { return certified_wire_bytes_; }
    quint64 certified_json_values() const { return certified_json_values_; }
    Message_size_class certified_size_class() const { return certified_size_class_; }

private:
    friend std::optional<Validated_companion_event> certify_event(Event_message, Protocol_error*);
    friend QByteArray encode_message(Validated_companion_event, Protocol_error*);
    friend struct Validated_publication_test_access;

    Validated_companion_event(Event_message message, qint64 certified_wire_bytes,
                              quint64 certified_json_values, Message_size_class certified_size_class,
                              QByteArray certified_digest);

    Event_message message_;
    qint64 certified_wire_bytes_;
    quint64 certified_json_values_;
    Message_size_class certified_size_class_;
    QByteArray certified_digest_;
};

// The wire bytes of a message the decoder would accept, or empty bytes and the error. error, when given, is
// overwritten on every call.
QByteArray encode_message(const Companion_message& message, Protocol_error* error);

// Exactly the checks of encode_message.
Protocol_error validate_message(const Companion_message& message);

// Runs the full encode once and certifies the result for cheap re-encoding.
std::optional<Validated_companion_snapshot_part> certify_snapshot_part(Snapshot_part_message message,
                                                                       Protocol_error* error);
std::optional<Validated_companion_event> certify_event(Event_message message, Protocol_error* error);

// Re-encodes a certified publication with cheap checks only; bytes other than the certified ones fail.
QByteArray encode_message(Validated_companion_snapshot_part proof, Protocol_error* error);
QByteArray encode_message(Validated_companion_event proof, Protocol_error* error);

}
