#include "companion/protected_profile_secret.h"

#include "companion/aes_256_gcm.h"
#include "companion/companion_secret_key.h"

#include <QDir>

namespace sorvane::companion {
namespace {

// Record layout: magic and its zero byte, version, nonce, ciphertext, tag.
constexpr qsizetype prefix_size = 7;
constexpr char format_version = 0x01;
constexpr qsizetype sealed_overhead = 1 + gcm_nonce_size + gcm_tag_size;

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString invalid_secret()
{
    return QStringLiteral("protected secret is invalid");
}

QByteArray record_prefix(const char* magic)
{
    QByteArray prefix(magic, 6);
    prefix.append('\0');
    return prefix;
}

bool magic_is_set(const Protected_profile_record_spec& spec)
{
    return protected_profile_record_spec_is_valid(spec) && spec.magic && qstrlen(spec.magic) == 6;
}

std::optional<QByteArray> seal_secret(const QByteArray& prefix, const QByteArray& secret,
                                      const Key_bytes& subkey)
{
    QByteArray record = prefix;
    record.reserve(prefix_size + sealed_overhead + secret.size());
    record.append(format_version);
    const QByteArray associated_data = record;
    const QByteArray nonce = random_bytes(gcm_nonce_size);
    record.append(nonce);
    const qsizetype ciphertext_at = record.size();
    record.resize(ciphertext_at + secret.size() + gcm_tag_size);
    if (!aes_256_gcm_seal(subkey, nonce, associated_data, secret, record.data() + ciphertext_at,
                          record.data() + ciphertext_at + secret.size())) {
        wipe_bytes(record);
        return std::nullopt;
    }
    return record;
}

std::optional<QByteArray> open_secret(QByteArrayView sealed, const QByteArray& associated_data,
                                      const Key_bytes& subkey, QString* error)
{
    if (sealed.size() < sealed_overhead || sealed.front() != format_version) {
        fail(error, invalid_secret());
        return std::nullopt;
    }
    const QByteArrayView nonce = sealed.sliced(1, gcm_nonce_size);
    const QByteArrayView ciphertext = sealed.sliced(1 + gcm_nonce_size, sealed.size() - sealed_overhead);
    const QByteArrayView tag = sealed.last(gcm_tag_size);
    QByteArray plaintext(ciphertext.size(), '\0');
    if (!aes_256_gcm_open(subkey, nonce, associated_data, ciphertext, tag, plaintext.data())) {
        wipe_bytes(plaintext);
        fail(error, invalid_secret());
        return std::nullopt;
    }
    return plaintext;
}

}

std::optional<QByteArray> read_protected_profile_secret(const Protected_profile_record_spec& spec,
                                                        const QByteArray& context, const QString& root,
                                                        QString* error,
                                                        Protected_profile_read_failure* failure)
{
    if (failure)
        *failure = Protected_profile_read_failure::none;
    if (!magic_is_set(spec) || context.isEmpty()) {
        fail(error, QStringLiteral("protected secret request is invalid"));
        return std::nullopt;
    }
    const std::optional<QByteArray> record = read_protected_profile_record(spec, root, error);
    if (!record)
        return std::nullopt;
    const QByteArray prefix = record_prefix(spec.magic);
    if (!record->startsWith(prefix)) {
        fail(error, invalid_secret());
        return std::nullopt;
    }
    Key_bytes subkey;
    if (!protected_secret_subkey(protected_directory_path(spec, root), context, subkey, error))
        return std::nullopt;
    QByteArray associated_data = prefix;
    associated_data.append(format_version);
    std::optional<QByteArray> plaintext =
        open_secret(QByteArrayView(*record).sliced(prefix_size), associated_data, subkey, error);
    if (plaintext && plaintext->size() > spec.max_secret_bytes) {
        wipe_bytes(*plaintext);
        fail(error, QStringLiteral("protected secret is too large"));
        return std::nullopt;
    }
    return plaintext;
}

bool write_protected_profile_secret_atomically(const Protected_profile_record_spec& spec,
                                               const QByteArray& secret, const QByteArray& context,
                                               const QString& root, QString* error)
{
    if (!magic_is_set(spec) || context.isEmpty() || secret.isEmpty() || secret.size() > spec.max_secret_bytes)
        return fail(error, QStringLiteral("protected secret request is invalid"));
    const std::optional<QString> directory = ensure_storage_directory(spec, root, error);
    if (!directory)
        return false;
    Key_bytes subkey;
    if (!protected_secret_subkey(*directory, context, subkey, error))
        return false;
    const std::optional<QByteArray> record = seal_secret(record_prefix(spec.magic), secret, subkey);
    if (!record)
        return fail(error, QStringLiteral("could not seal the protected secret"));
    return write_protected_profile_record_atomically(spec, *record, root, error);
}

std::optional<QByteArray> read_profile_protected_secret(Profile_record record, const QByteArray& context,
                                                        const QString& root, QString* error)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec ? read_protected_profile_secret(*spec, context, root, error, nullptr) : std::nullopt;
}

bool write_profile_protected_secret_atomically(Profile_record record, const QByteArray& secret,
                                               const QByteArray& context, const QString& root, QString* error)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec && write_protected_profile_secret_atomically(*spec, secret, context, root, error);
}

}
