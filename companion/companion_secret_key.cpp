/*
 * Gives each caller context its own subkey from one master key kept per storage directory. Under
 * the directory's lock the key is read, or made from random bytes when no file is there;
 * HKDF-SHA256 then mixes it with the fixed salt and the context. The state lives in the directory,
 * so the same directory and context lead to the same subkey again.
 */
#include "companion/companion_secret_key.h"

#include "companion/hkdf_sha256.h"
#include "companion/owner_only_permissions.h"
#include "companion/profile_bytes_io.h"
#include "companion/storage_lock_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorvane::companion {
namespace {

constexpr int lock_timeout_ms = 5000;

// Fixed for every build that shares profiles: changing it makes every sealed record unreadable.
constexpr char subkey_salt[] = {'S', 'G', 'C', 'S', 'K', 'S', '1'};
static_assert(sizeof(subkey_salt) == 7);

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString invalid_key()
{
    return QStringLiteral("the companion secret key is invalid");
}

bool read_key_file(const QString& path, QByteArray& key, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    // Anyone else who can read or replace the key can open every record sealed under it.
    if (!open_file_is_private(file, error))
        return false;
    // Asks for one byte more than a key holds, so an overlong file fails the size check instead of
    // being cut to a plausible key.
    key = file.read(Key_bytes::size + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(error, file.errorString());
    if (key.size() != static_cast<qsizetype>(Key_bytes::size))
        return fail(error, invalid_key());
    return true;
}

bool create_key_file(const QString& path, QByteArray& key, QString* error)
{
    key = random_bytes(Key_bytes::size);
    return write_profile_bytes_atomically(path, key, error);
}

}

bool protected_secret_subkey(const QString& storage_directory, const QByteArray& context, Key_bytes& subkey,
                             QString* error)
{
    const QDir directory(storage_directory);
    // Taken over only from a holder that no longer runs, never because of its age.
    Storage_lock_file lock(directory.filePath(QStringLiteral("secret_key.lock")), 0);
    if (!lock.try_lock(lock_timeout_ms))
        return fail(error, QStringLiteral("could not lock companion secret key storage"));
    const QString key_path = directory.filePath(QStringLiteral("secret_key"));
    QByteArray key;
    // The existence test must stay under the lock: two processes starting together could otherwise
    // both find no file and write different keys.
    const bool loaded = QFileInfo::exists(key_path) ? read_key_file(key_path, key, error)
                                                    : create_key_file(key_path, key, error);
    lock.unlock();
    const bool derived = loaded && hkdf_sha256(key, QByteArrayView(subkey_salt, sizeof(subkey_salt)), context,
                                               subkey.data(), Key_bytes::size);
    // Runs after a failed load too, since a rejected read can leave bytes in key.
    wipe_bytes(key);
    // The load step was given error for its own reason, so only a derivation failure is described
    // here.
    if (loaded && !derived)
        return fail(error, invalid_key());
    return derived;
}

}
