/*
 * Encrypts and decrypts single messages with AES-256-GCM through OpenSSL's EVP interface. Each
 * call creates its own cipher context and runs every step in one chain that stops at the first
 * failure, so nothing is shared between calls. The step order is fixed by the interface: cipher,
 * nonce length, key and nonce, associated data, text, then the tag.
 */
#include "companion/aes_256_gcm.h"

#include <openssl/evp.h>

#include <memory>

namespace sorvane::companion {
namespace {

// Lets the smart pointer release the context on every return path, including the early ones.
struct Cipher_context_free {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

using Cipher_context = std::unique_ptr<EVP_CIPHER_CTX, Cipher_context_free>;

const unsigned char* bytes_of(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// OpenSSL takes lengths as int, so a view must not exceed INT_MAX bytes.
int size_of(QByteArrayView view)
{
    return static_cast<int>(view.size());
}

}

// The caller supplies the nonce and must never use one twice with the same key, since GCM then
// loses its protection. The tag buffer needs room for 16 bytes.
bool aes_256_gcm_seal(const Key_bytes& key, QByteArrayView nonce, QByteArrayView associated_data,
                      QByteArrayView plaintext, char* ciphertext, char* tag)
{
    const Cipher_context context(EVP_CIPHER_CTX_new());
    if (!context || nonce.size() != gcm_nonce_size)
        return false;
    int length = 0;
    int final_length = 0;
    // The cipher is set without a key first, because the nonce length must be known before the
    // nonce is loaded. The update with a null output feeds the associated data, which is
    // authenticated but not encrypted and has to precede the text. The tag can be read only after
    // the final step.
    return EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, gcm_nonce_size, nullptr) == 1 &&
           EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1 &&
           EVP_EncryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                             size_of(associated_data)) == 1 &&
           EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(ciphertext), &length,
                             bytes_of(plaintext), size_of(plaintext)) == 1 &&
           EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(ciphertext) + length,
                               &final_length) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, gcm_tag_size, tag) == 1;
}

// The plaintext buffer is written before the tag is checked, so its contents count only when this
// returns true.
bool aes_256_gcm_open(const Key_bytes& key, QByteArrayView nonce, QByteArrayView associated_data,
                      QByteArrayView ciphertext, QByteArrayView tag, char* plaintext)
{
    const Cipher_context context(EVP_CIPHER_CTX_new());
    // The tag's size is checked here because OpenSSL is later handed its pointer with a fixed
    // length of 16.
    if (!context || nonce.size() != gcm_nonce_size || tag.size() != gcm_tag_size)
        return false;
    int length = 0;
    int final_length = 0;
    // The tag is compared inside OpenSSL in constant time.
    return EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, gcm_nonce_size, nullptr) == 1 &&
           EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1 &&
           EVP_DecryptUpdate(context.get(), nullptr, &length, bytes_of(associated_data),
                             size_of(associated_data)) == 1 &&
           EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext), &length,
                             bytes_of(ciphertext), size_of(ciphertext)) == 1 &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, gcm_tag_size,
                               const_cast<char*>(tag.data())) == 1 &&
           EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plaintext) + length,
                               &final_length) == 1;
}

}
