/*
 * Erases secret buffers in place with libsodium's sodium_memzero, which the compiler may not
 * optimise away, and draws random bytes after a one-time sodium_init.
 */
#include "companion/secret_bytes.h"

#include <sodium.h>

namespace sorvane::companion {
namespace {

void ensure_sodium()
{
    // Once per process, before the first draw from libsodium's random source.
    static const int initialised = sodium_init();
    Q_UNUSED(initialised);
}

}

void wipe_bytes(QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void wipe_text(QString& text)
{
    if (text.isEmpty())
        return;
    // size() counts UTF-16 units, so a text of five units needs ten bytes wiped.
    sodium_memzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

QByteArray random_bytes(qsizetype count)
{
    ensure_sodium();
    // Skips a zero fill that randombytes_buf overwrites in full.
    QByteArray bytes(count, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<std::size_t>(count));
    return bytes;
}

Key_bytes::~Key_bytes()
{
    sodium_memzero(bytes_.data(), bytes_.size());
}

}
