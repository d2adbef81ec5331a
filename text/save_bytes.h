#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace qvx::text {

// Every line end in the style "lf", "cr" or "crlf" (anything else: LF); a byte-order mark is left alone.
QByteArray normalized_save_bytes(QByteArray bytes, QStringView style);

// Equal when CR LF pairs and lone CRs are read as LF on both sides.
bool content_equal(QByteArrayView a, QByteArrayView b);

}
