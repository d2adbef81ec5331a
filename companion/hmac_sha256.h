#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace sorvane::companion {

// The 32-byte HMAC-SHA-256 of message under key; empty when OpenSSL refuses.
QByteArray hmac_sha256(QByteArrayView key, QByteArrayView message);

}
