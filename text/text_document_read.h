#pragma once

#include "text/prepared_text_document.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace qvx {

// The editor addresses documents with 32-bit lengths: nothing at or above 2 GiB is read, whatever the
// configured limit says.
inline constexpr qint64 text_document_byte_ceiling = 2147483647;

// Reads a regular file of valid UTF-8 text within the limit (0 or less: only the ceiling applies).
Text_document_read_result read_text_document_file(const QString& path, qint64 maximum_bytes);

// UTF-8 decoding that keeps a leading byte-order mark as U+FEFF and replaces invalid sequences.
QString decode_text_document_body(QByteArrayView bytes);

// Control bytes other than tab, LF, form feed and CR.
bool text_document_contains_binary_bytes(const QByteArray& bytes);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool text_document_is_valid_utf8(QByteArrayView bytes);

}
