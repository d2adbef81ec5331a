#pragma once

#include <QByteArray>
#include <QString>

namespace sorvane::companion {

// Base64 with the URL alphabet and no padding.
QString encode_base64url(const QByteArray& bytes);

// Exactly length bytes from a canonical unpadded base64url text; empty for anything else.
QByteArray decode_base64url(const QString& text, qsizetype length);

}
