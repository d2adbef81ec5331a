/*
 * Stores a loopback endpoint with its credential in a per-user file and reads it back. The writer
 * checks the fields, prepares the directory and passes compact JSON to an atomic record writer.
 * The reader checks the file's privacy, size, structure and field values, then serializes the
 * result again and demands identical bytes, so it accepts only the form the writer produces.
 * Removal goes through the same reader and deletes the file only for the instance that published
 * it.
 */
#include "companion/loopback_endpoint_descriptor.h"

#include "companion/companion_endpoint_rules.h"
#include "companion/companion_protected_files.h"
#include "companion/owner_only_permissions.h"
#include "companion/protocol_vocabulary.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace sorvane::companion {
namespace {

// Applies on top of the record spec's own limit, so the smaller of the two decides.
constexpr qint64 k_descriptor_bytes = 4096;
// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, which hold 258 bits and
// leave two spare.
constexpr int k_credential_characters = 43;
constexpr int k_credential_bytes = 32;
// The complete set of members: parse_descriptor refuses a file with one more or one fewer. A new
// field must be added here, in descriptor_bytes and in the parser together, and files written
// before that are then refused.
constexpr std::array<const char*, 6> k_members = {"credential",      "credential_id",     "endpoint",
                                                  "installation_id", "installation_name", "instance_epoch"};

// Returns false in every case so that a caller can report and return in one statement; error may
// be null.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

std::optional<Loopback_endpoint_descriptor> refuse(QString* error, const QString& text)
{
    fail(error, text);
    return std::nullopt;
}

bool valid_installation_name(const QString& name)
{
    // The limit counts UTF-8 bytes, not characters: 128 two-byte letters fit exactly, 129 do not.
    return !name.isEmpty() && !name.contains(QChar(u'\0')) && name.toUtf8().size() <= 256;
}

// Writer and reader share these rules, so a descriptor the reader would refuse for its fields is
// never published.
bool valid_descriptor(const Loopback_endpoint_descriptor& descriptor)
{
    return is_valid_loopback_endpoint(descriptor.endpoint) &&
           is_canonical_identity(descriptor.installation_id) &&
           valid_installation_name(descriptor.installation_name) &&
           is_canonical_identity(descriptor.instance_epoch) &&
           is_canonical_identity(descriptor.credential_id) &&
           is_valid_loopback_credential(descriptor.credential);
}

QByteArray descriptor_bytes(const Loopback_endpoint_descriptor& descriptor)
{
    // QJsonObject keeps its keys sorted and the compact form adds no spaces, so equal values give
    // equal bytes. The reader's canonical check depends on that.
    const QJsonObject object{{QStringLiteral("credential"), descriptor.credential},
                             {QStringLiteral("credential_id"), descriptor.credential_id},
                             {QStringLiteral("endpoint"), descriptor.endpoint.toString()},
                             {QStringLiteral("installation_id"), descriptor.installation_id},
                             {QStringLiteral("installation_name"), descriptor.installation_name},
                             {QStringLiteral("instance_epoch"), descriptor.instance_epoch}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The descriptor holds a credential: only a file of this user that nobody else may read is believed.
std::optional<QByteArray> read_private_descriptor_file(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    // The check takes the open file rather than the path, so the bytes read below come from the
    // same file that was checked, even if the path is replaced meanwhile.
    if (!open_file_is_private(file, error))
        return std::nullopt;
    // One byte past the limit is requested, so an oversized file shows itself by its length
    // without being read whole.
    QByteArray bytes = file.read(companion_endpoint_descriptor_spec().max_record_bytes + 1);
    if (file.error() != QFileDevice::NoError) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    if (bytes.size() > companion_endpoint_descriptor_spec().max_record_bytes) {
        fail(error, QStringLiteral("profile record is too large"));
        return std::nullopt;
    }
    return bytes;
}

std::optional<Loopback_endpoint_descriptor> parse_descriptor(const QJsonObject& object)
{
    // An equal count plus six known string members leaves no room for an unknown one.
    if (object.size() != static_cast<qsizetype>(k_members.size()))
        return std::nullopt;
    for (const char* member : k_members) {
        if (!object.value(QLatin1String(member)).isString())
            return std::nullopt;
    }
    Loopback_endpoint_descriptor descriptor;
    descriptor.credential = object.value(QLatin1String("credential")).toString();
    descriptor.credential_id = object.value(QLatin1String("credential_id")).toString();
    // Tolerant parsing may repair a malformed URL. The text then no longer matches what toString
    // gives back, and the reader's byte comparison refuses it.
    descriptor.endpoint = QUrl(object.value(QLatin1String("endpoint")).toString(), QUrl::TolerantMode);
    descriptor.installation_id = object.value(QLatin1String("installation_id")).toString();
    descriptor.installation_name = object.value(QLatin1String("installation_name")).toString();
    descriptor.instance_epoch = object.value(QLatin1String("instance_epoch")).toString();
    return descriptor;
}

}

bool is_valid_loopback_credential(const QString& credential)
{
    if (credential.size() != k_credential_characters)
        return false;
    // This runs before toLatin1, which cannot represent every character a QString may hold.
    for (const QChar character : credential) {
        const char16_t unit = character.unicode();
        const bool base64url = (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') ||
                               (unit >= u'0' && unit <= u'9') || unit == u'_' || unit == u'-';
        if (!base64url)
            return false;
    }
    const QByteArray text = credential.toLatin1();
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    const auto decoded = QByteArray::fromBase64Encoding(text, options);
    // The last character carries two spare bits; only the spelling with them clear is the credential.
    return decoded && decoded.decoded.size() == k_credential_bytes &&
           decoded.decoded.toBase64(options) == text;
}

bool write_loopback_endpoint_descriptor(const Loopback_endpoint_descriptor& descriptor, const QString& root,
                                        QString* error)
{
    // Checked before the disk is touched, so a refused descriptor leaves an existing file as it
    // was.
    if (!valid_descriptor(descriptor))
        return fail(error, QStringLiteral("refused to publish an invalid loopback descriptor"));
    if (!ensure_companion_endpoint_directory(root, error))
        return false;
    // A replaced file keeps its mode, so an old file is made private before the credential reaches it.
    const QString path = companion_endpoint_descriptor_path(root);
    if (QFileInfo::exists(path) && !secure_profile_path(path, false, error))
        return false;
    return write_protected_profile_record_atomically(companion_endpoint_descriptor_spec(),
                                                     descriptor_bytes(descriptor), root, error);
}

std::optional<Loopback_endpoint_descriptor> read_loopback_endpoint_descriptor(const QString& root,
                                                                              QString* error)
{
    const QString path = companion_endpoint_descriptor_path(root);
    // An empty path means that no location exists for this user, so it is reported before a file
    // is opened.
    if (companion_endpoint_directory_path(root).isEmpty() || path.isEmpty())
        return refuse(error, QStringLiteral("the per-user endpoint data location is unavailable"));
    const std::optional<QByteArray> bytes = read_private_descriptor_file(path, error);
    if (!bytes)
        return std::nullopt;
    if (bytes->size() > k_descriptor_bytes)
        return refuse(error, QStringLiteral("endpoint descriptor is too large"));
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return refuse(error, QStringLiteral("endpoint descriptor is not valid JSON"));
    const std::optional<Loopback_endpoint_descriptor> descriptor = parse_descriptor(document.object());
    if (!descriptor)
        return refuse(error, QStringLiteral("endpoint descriptor is incomplete"));
    if (!valid_descriptor(*descriptor))
        return refuse(error, QStringLiteral("endpoint descriptor fields are invalid"));
    // A file with a space after a colon, a final newline or its members in another order parses
    // well but fails here. So does a repeated member, which the parsed object holds only once.
    if (descriptor_bytes(*descriptor) != *bytes)
        return refuse(error, QStringLiteral("endpoint descriptor is not canonical"));
    return descriptor;
}

bool remove_owned_loopback_endpoint_descriptor(const QString& instance_epoch, const QString& credential_id,
                                               const QString& root, QString* error)
{
    const QString path = companion_endpoint_descriptor_path(root);
    if (path.isEmpty())
        return fail(error, QStringLiteral("the per-user endpoint data location is unavailable"));
    // A missing file counts as success, since the wanted state is already reached.
    if (!QFileInfo::exists(path))
        return true;
    const std::optional<Loopback_endpoint_descriptor> descriptor =
        read_loopback_endpoint_descriptor(root, error);
    // A file that cannot be read or validated is left in place because its publisher cannot be
    // established; error holds the reader's message.
    if (!descriptor)
        return false;
    // Both values must match. If another instance has published its own descriptor since, that
    // file stays and the call still succeeds, because the caller's entry is already gone.
    if (descriptor->instance_epoch != instance_epoch || descriptor->credential_id != credential_id)
        return true;
    return remove_protected_profile_record(companion_endpoint_descriptor_spec(), root, error, true);
}

}
