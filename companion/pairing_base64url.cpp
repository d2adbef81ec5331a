/*
 * Converts bytes to unpadded base64url text and back, with one accepted text for each byte string.
 */
#include "companion/pairing_base64url.h"

namespace sorvane::companion {
namespace {

constexpr auto k_options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

}

QString encode_base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(k_options));
}

QByteArray decode_base64url(const QString& text, qsizetype length)
{
    // toLatin1 replaces characters outside Latin-1, so the result is compared with text below.
    // Sixteen bytes need exactly 22 characters.
    const QByteArray latin1 = text.toLatin1();
    auto decoded =
        QByteArray::fromBase64Encoding(latin1, k_options | QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding refuses padding, characters that do not survive Latin-1 and unused low bits.
    if (!decoded || decoded.decoded.size() != length || decoded.decoded.toBase64(k_options) != latin1 ||
        QString::fromLatin1(latin1) != text)
        return {};
    return std::move(decoded.decoded);
}

}
