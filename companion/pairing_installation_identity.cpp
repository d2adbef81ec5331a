/*
 * Loads an Ed25519 signing identity from a sealed record, or creates it when the record file does
 * not exist. The record holds just a version and the 32-byte seed; both keys are derived from the
 * seed again on each call. The existence check, the read and the creation run under one lock file,
 * so two first callers cannot each store a seed. The seed travels between the steps in a
 * Pairing_secret_buffer, and the plain record and the stack copies are wiped on the way.
 */
#include "companion/pairing_installation_identity.h"

#include "companion/companion_protected_files.h"
#include "companion/pairing_labels.h"
#include "companion/pairing_record_io.h"
#include "companion/pairing_sodium.h"
#include "companion/secret_bytes.h"
#include "companion/storage_lock_file.h"

#include <QFileInfo>

#include <sodium.h>

#include <array>

namespace sorvane::companion {
namespace {

constexpr auto k_kind = Companion_protected_file::relay_installation_identity;
// A version of 8 bytes, a field length of 2 and a seed of 32: 8 + 2 + 32 = 42.
constexpr qsizetype k_record_bytes = 42;
constexpr quint64 k_record_version = 1;
constexpr int k_lock_wait_ms = 5000;

std::optional<Pairing_installation_identity> fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

QByteArray label()
{
    // The explicit size keeps the terminating zero in the label; a construction from the pointer
    // alone would stop before it.
    return QByteArray(pairing_labels::k_installation_identity,
                      sizeof(pairing_labels::k_installation_identity));
}

// The seed is copied into owned memory and the record wiped, whatever the outcome.
std::optional<Pairing_secret_buffer> seed_from_record(QByteArray& record, QString* error)
{
    pairing_detail::Pairing_reader reader(record);
    // The version is judged before the length, so a record of another version gets the format
    // message even if its size differs too.
    const quint64 version = reader.u64();
    if (!reader.ok() || version != k_record_version) {
        wipe_bytes(record);
        fail(error, QStringLiteral("Pairing installation identity format is unavailable"));
        return std::nullopt;
    }
    const QByteArrayView seed = reader.field();
    // The field can be valid while bytes follow it, so the whole size is compared as well: a good
    // seed field with one byte after it makes 43 and is refused.
    if (!reader.ok() || seed.size() != crypto_sign_SEEDBYTES || record.size() != k_record_bytes) {
        wipe_bytes(record);
        fail(error, QStringLiteral("Pairing installation identity is invalid"));
        return std::nullopt;
    }
    // The seed is a view into the record, so it must be copied out before the record is wiped.
    Pairing_secret_buffer owned(seed);
    wipe_bytes(record);
    return owned;
}

std::optional<Pairing_secret_buffer> create_seed(const QString& root, QString* error)
{
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    pairing_detail::Pairing_writer writer(k_record_bytes);
    writer.u64(k_record_version);
    writer.field(QByteArrayView(seed.data(), seed.size()));
    // The owned copy is taken before the array is zeroed, since it is what the caller gets once
    // the record is stored.
    Pairing_secret_buffer owned(QByteArrayView(seed.data(), seed.size()));
    sodium_memzero(seed.data(), seed.size());
    QByteArray record(writer.written().data(), writer.written().size());
    const bool written =
        write_companion_protected_secret_atomically(k_kind, record, label(), root, error, {});
    wipe_bytes(record);
    if (!written)
        return std::nullopt;
    return owned;
}

}

std::optional<Pairing_installation_identity> load_or_create_pairing_installation_identity(const QString& root,
                                                                                          QString* error)
{
    // libsodium must be initialised before create_seed draws random bytes, so this check comes
    // first.
    if (!pairing_sodium_ready() || !ensure_companion_protected_file_directory(k_kind, root, nullptr, {}))
        return fail(error, QStringLiteral("Pairing installation identity storage is unavailable"));
    const QString path = companion_protected_file_path(k_kind, root, {});
    Storage_lock_file lock(path + QStringLiteral(".lock"), 0);
    if (!lock.try_lock(k_lock_wait_ms))
        return fail(error, QStringLiteral("Pairing installation identity storage is locked"));

    std::optional<Pairing_secret_buffer> seed;
    // Only a missing file leads to creation. A record that exists but cannot be opened or parsed
    // ends in an error, because a new seed would replace the identity for good.
    if (QFileInfo::exists(path)) {
        std::optional<QByteArray> record =
            read_companion_protected_secret(k_kind, label(), root, error, {}, nullptr);
        if (!record)
            return std::nullopt;
        seed = seed_from_record(*record, error);
    } else {
        seed = create_seed(root, error);
    }
    if (!seed)
        return std::nullopt;

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    // The derivation is deterministic: the same seed gives the same key pair, which is why storing
    // the seed is enough.
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(),
                             reinterpret_cast<const unsigned char*>(seed->view().data()));
    Pairing_installation_identity identity{
        QByteArray(reinterpret_cast<const char*>(public_key.data()), public_key.size()),
        Pairing_secret_buffer(QByteArrayView(secret_key.data(), secret_key.size()))};
    sodium_memzero(secret_key.data(), secret_key.size());
    return identity;
}

}
