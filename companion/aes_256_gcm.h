#pragma once

#include "companion/secret_bytes.h"

#include <QByteArrayView>

namespace sorvane::companion {

constexpr qsizetype gcm_nonce_size = 12;
constexpr qsizetype gcm_tag_size = 16;

// Encrypts plaintext into ciphertext (same length) and writes the 16-byte tag; false when any cipher call
// fails, with nothing promised about the output buffers.
bool aes_256_gcm_seal(const Key_bytes& key, QByteArrayView nonce, QByteArrayView associated_data,
                      QByteArrayView plaintext, char* ciphertext, char* tag);

// Decrypts and authenticates; false for a wrong key, nonce, associated data, ciphertext or tag.
bool aes_256_gcm_open(const Key_bytes& key, QByteArrayView nonce, QByteArrayView associated_data,
                      QByteArrayView ciphertext, QByteArrayView tag, char* plaintext);

}
