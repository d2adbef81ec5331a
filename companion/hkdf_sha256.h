#pragma once

#include <QByteArrayView>

#include <cstddef>

namespace sorvane::companion {

// HKDF with SHA-256 (extract, then expand) into output_size bytes at output; false when OpenSSL refuses.
bool hkdf_sha256(QByteArrayView key, QByteArrayView salt, QByteArrayView info, unsigned char* output,
                 std::size_t output_size);

}
