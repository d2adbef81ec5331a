#include "companion/hmac_sha256.h"

#include <openssl/evp.h>

namespace sorvane::companion {

QByteArray hmac_sha256(QByteArrayView key, QByteArrayView message)
{
    QByteArray digest(32, '\0');
    std::size_t written = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(),
                   static_cast<std::size_t>(key.size()),
                   reinterpret_cast<const unsigned char*>(message.data()),
                   static_cast<std::size_t>(message.size()), reinterpret_cast<unsigned char*>(digest.data()),
                   static_cast<std::size_t>(digest.size()), &written) ||
        written != static_cast<std::size_t>(digest.size()))
        return {};
    return digest;
}

}
