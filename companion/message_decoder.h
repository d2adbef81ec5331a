#pragma once

#include "companion/companion_message.h"
#include "companion/decode_result.h"
#include "companion/protocol_vocabulary.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace sorvane::companion {

// Decodes one wire message (JSON text, or a whole binary application record) strictly: size, framing,
// pre-scan, parse, member rules and attachment, in that order. size_class is the largest class the caller
// accepts.
Decode_result decode_message(const QByteArray& bytes, Message_size_class size_class);

// A well-formed "SCBE" record header whose lengths add up to the bytes given; the contents are not read.
bool is_binary_application_record(QByteArrayView bytes);

Message_size_class message_size_class(const Companion_message& message);

// The attachment rule of events.
Protocol_error validate_binary_attachment(QStringView event_name, qint64 attachment_bytes);

}
