#include "companion/hkdf_sha256.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace sorvane::companion {
namespace {

struct Kdf_free {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

void* writable(QByteArrayView bytes)
{
    // OpenSSL's parameter records are not const; the derivation only reads these buffers.
    return const_cast<char*>(bytes.data());
}

}

bool hkdf_sha256(QByteArrayView key, QByteArrayView salt, QByteArrayView info, unsigned char* output,
                 std::size_t output_size)
{
    const std::unique_ptr<EVP_KDF, Kdf_free> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf)
        return false;
    const std::unique_ptr<EVP_KDF_CTX, Kdf_free> context(EVP_KDF_CTX_new(kdf.get()));
    if (!context)
        return false;
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, writable(key),
                                          static_cast<std::size_t>(key.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, writable(salt),
                                          static_cast<std::size_t>(salt.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, writable(info),
                                          static_cast<std::size_t>(info.size())),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(context.get(), output, output_size, parameters) == 1;
}

}
