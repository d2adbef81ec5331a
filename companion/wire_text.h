#pragma once

#include "companion/protocol_error.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace sorvane::companion {

// UTF-8 length of the text without converting it; an unpaired surrogate counts as the three bytes of U+FFFD.
qint64 utf8_size(QStringView text);

// An unsigned 64-bit number in canonical decimal: ASCII digits, no sign, no leading zero ("0" itself
// allowed).
std::optional<quint64> parse_canonical_decimal(QStringView text);

// The decimal check of session records: canonical digits in [1, 2^64 - 1].
Protocol_error validate_canonical_decimal(const QString& text, const QString& field_path);

}
