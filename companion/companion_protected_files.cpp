/*
 * Maps each kind of companion file to a record spec and passes reads, writes and removals on to
 * the profile record and secret functions. Every operation on a kind first builds its spec through
 * companion_protected_file_spec(), which checks the kind and the id, so a bad request ends before
 * the record functions are called. Plain file calls work on record bytes, while secret calls also
 * need a kind with a magic and a context that is not empty. The endpoint descriptor has a fixed
 * spec outside the table, and its directory is the base for credential activation roots.
 */
#include "companion/companion_protected_files.h"

#include "companion/owner_only_permissions.h"
#include "companion/profile_identifier.h"
#include "companion/protocol_vocabulary.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace sorvane::companion {
namespace {

// One line of the kind table. A null magic marks a plain record that the secret functions refuse,
// and a null id_prefix marks a kind that takes no id.
struct Kind_row {
    const char* file_name;
    const char* magic;
    qint64 max_record_bytes;
    qint64 max_secret_bytes;
    QStandardPaths::StandardLocation location;
    // Per-id kinds keep each id's files in a directory of their own below this prefix.
    const char* id_prefix;
};

constexpr auto generic = QStandardPaths::GenericDataLocation;
constexpr auto app_local = QStandardPaths::AppLocalDataLocation;
// 64 MiB, shared by the three JSON kinds.
constexpr qint64 json_record_bytes = 67108864;

// Rows are found by position, so their order must follow the values of Companion_protected_file; a
// row inserted in the middle would shift every later kind to the wrong file. The three production
// rows repeat the magic, limits and location of their counterparts without the prefix and differ
// only in file name, so the name alone keeps them apart.
constexpr std::array<Kind_row, 25> k_kinds = {{
    {"tls_identity.dpapi", "SGTDP1", 65536, 49152, generic, nullptr},
    {"account_identity_key.dpapi", "SGAIK1", 16384, 1024, generic, nullptr},
    {"pairing_authority.dpapi", "SGPAD1", 131072, 98304, generic, nullptr},
    {"paired_device_replacement.dpapi", "SGPDR1", 16384, 8192, generic, nullptr},
    {"device_identity.dpapi", "SGPDI1", 4096, 1024, generic, "device_identity/"},
    {"local_permission-v1.dpapi", "SGPLP1", 8192, 2048, generic, "device_local_permission/"},
    {"paired_device_names.dpapi", "SGPDN1", 65536, 49152, generic, nullptr},
    {"paired_client_credential.dpapi", "SGPCC1", 16384, 8192, app_local, nullptr},
    {"paired_client_capabilities.dpapi", "SGPCA1", 32768, 24576, app_local, nullptr},
    {"paired_client_confirmation.dpapi", "SGPCF1", 4096, 1024, app_local, nullptr},
    {"relay_paired_device.dpapi", "SGRPD1", 32768, 24576, app_local, nullptr},
    {"relay_installation_identity.dpapi", "SGRID1", 4096, 128, app_local, nullptr},
    {"desktop_account_session.dpapi", "SGDAS1", 24576, 16384, app_local, nullptr},
    {"desktop_relay_routes.dpapi", "SGDRR1", 65536, 49152, generic, nullptr},
    {"desktop_relay_device_identities.dpapi", "SGDRI1", 65536, 49152, generic, nullptr},
    {"production_desktop_account_session.dpapi", "SGDAS1", 24576, 16384, app_local, nullptr},
    {"production_desktop_relay_routes.dpapi", "SGDRR1", 65536, 49152, generic, nullptr},
    {"production_desktop_relay_device_identities.dpapi", "SGDRI1", 65536, 49152, generic, nullptr},
    {"credential_activation.dpapi", "SGPAC1", 8192, 1024, generic, "credential_activation/"},
    {"private_lan_locator_state.dpapi", "SGPLS1", 4096, 2048, app_local, nullptr},
    {"private_lan_discovery_state-v1.dpapi", "SGPDS1", 8192, 2048, app_local, nullptr},
    {"private_lan_additional_interfaces-v1.dpapi", "SGPLI1", 65536, 32768, app_local, nullptr},
    {"session_provenance.json", nullptr, json_record_bytes, 0, generic, nullptr},
    {"session_provider_binding-v1.json", nullptr, json_record_bytes, 0, generic, nullptr},
    {"session_resume_record-v1.json", nullptr, json_record_bytes, 0, generic, nullptr},
}};

// Returns false so that a bool function can report and leave in one statement. Functions returning
// an optional ignore the result and return nullopt themselves. A null error pointer is accepted
// here.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString invalid_file_request()
{
    return QStringLiteral("companion file request is invalid");
}

QString invalid_secret_request()
{
    return QStringLiteral("protected secret request is invalid");
}

}

Protected_profile_record_spec companion_endpoint_descriptor_spec()
{
    Protected_profile_record_spec spec;
    // Only the name, size limit and location are set; the other fields keep the defaults of the
    // spec type.
    spec.file_name = "endpoint.json";
    // One byte above the descriptor's own cap, so that a larger file is told apart from a full one.
    spec.max_record_bytes = 4097;
    spec.location = QStandardPaths::GenericDataLocation;
    return spec;
}

// The single gate for kind and id, on which the file and secret functions below rely.
std::optional<Protected_profile_record_spec> companion_protected_file_spec(Companion_protected_file kind,
                                                                           const QString& id)
{
    // The conversion to an unsigned type makes a negative value very large, so one comparison
    // rejects values on both sides of the table.
    const auto index = static_cast<std::size_t>(kind);
    if (index >= k_kinds.size())
        return std::nullopt;
    const Kind_row& row = k_kinds[index];
    // The id becomes a directory name, so a per-id kind accepts only a canonical identity. For
    // other kinds an id is refused rather than ignored, so a caller cannot believe that it chose a
    // separate file.
    if (row.id_prefix ? !is_canonical_identity(id) : !id.isEmpty())
        return std::nullopt;
    Protected_profile_record_spec spec;
    spec.file_name = row.file_name;
    spec.max_record_bytes = row.max_record_bytes;
    spec.location = row.location;
    spec.magic = row.magic;
    spec.max_secret_bytes = row.max_secret_bytes;
    // The id sits between the prefix and a fixed tail, so two ids of the same kind never share a
    // directory. Kinds without a prefix leave subdirectory at its default.
    if (row.id_prefix)
        spec.subdirectory =
            QLatin1String(row.id_prefix) + id + QStringLiteral("/Brannoway/Sorvane/companion");
    return spec;
}

QString companion_endpoint_descriptor_path(const QString& root)
{
    return protected_profile_record_path(companion_endpoint_descriptor_spec(), root);
}

QString companion_endpoint_directory_path(const QString& root)
{
    const QString path = companion_endpoint_descriptor_path(root);
    // An empty descriptor path is passed on as an empty directory, which
    // companion_credential_activation_root() tests for.
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

bool ensure_companion_endpoint_directory(const QString& root, QString* error)
{
    return ensure_protected_profile_record_directory(companion_endpoint_descriptor_spec(), root, error);
}

QString companion_credential_activation_root(const QString& credential_id, const QString& root)
{
    const QString directory = companion_endpoint_directory_path(root);
    // An empty directory has to be caught here, because QDir treats an empty path as the current
    // directory and the result would point below the working directory.
    if (!is_canonical_identity(credential_id) || directory.isEmpty())
        return {};
    return QDir(directory).filePath(QStringLiteral("credential_activation/") + credential_id);
}

bool companion_path_is_owner_only(const QString& path, QString* error)
{
    return profile_path_is_owner_only(path, error);
}

// Gives an empty string for a refused kind or id, with no error text.
QString companion_protected_file_path(Companion_protected_file kind, const QString& root, const QString& id)
{
    const auto spec = companion_protected_file_spec(kind, id);
    return spec ? protected_profile_record_path(*spec, root) : QString();
}

bool ensure_companion_protected_file_directory(Companion_protected_file kind, const QString& root,
                                               QString* error, const QString& id)
{
    const auto spec = companion_protected_file_spec(kind, id);
    if (!spec)
        return fail(error, invalid_file_request());
    return ensure_protected_profile_record_directory(*spec, root, error);
}

// Returns the record as the record layer delivers it; for a kind with a magic,
// read_companion_protected_secret() is the call that takes the context and yields the secret.
std::optional<QByteArray> read_companion_protected_file(Companion_protected_file kind, const QString& root,
                                                        QString* error, const QString& id)
{
    const auto spec = companion_protected_file_spec(kind, id);
    if (!spec) {
        fail(error, invalid_file_request());
        return std::nullopt;
    }
    return read_protected_profile_record(*spec, root, error);
}

bool write_companion_protected_file_atomically(Companion_protected_file kind, const QByteArray& bytes,
                                               const QString& root, QString* error, const QString& id)
{
    const auto spec = companion_protected_file_spec(kind, id);
    // The limit is inclusive: 4096 bytes pass for a kind with a limit of 4096, and 4097 are
    // refused. Empty content passes this check, unlike in the secret writer.
    if (!spec || bytes.size() > spec->max_record_bytes)
        return fail(error, invalid_file_request());
    return write_protected_profile_record_atomically(*spec, bytes, root, error);
}

bool remove_companion_protected_file(Companion_protected_file kind, const QString& root, QString* error,
                                     const QString& id, bool keep)
{
    const auto spec = companion_protected_file_spec(kind, id);
    if (!spec)
        return fail(error, invalid_file_request());
    return remove_protected_profile_record(*spec, root, error, !keep);
}

std::optional<QByteArray> read_companion_protected_secret(Companion_protected_file kind,
                                                          const QByteArray& context, const QString& root,
                                                          QString* error, const QString& id,
                                                          Protected_profile_read_failure* failure)
{
    // Cleared before any check, so the caller never sees a value left from an earlier call. A
    // request refused below leaves it at none and is reported through the error text and the empty
    // result.
    if (failure)
        *failure = Protected_profile_read_failure::none;
    const auto spec = companion_protected_file_spec(kind, id);
    // The three JSON kinds have no magic and stop here. The context must not be empty for reading
    // or for writing, so a missing one is caught on both sides.
    if (!spec || !spec->magic || context.isEmpty()) {
        fail(error, invalid_secret_request());
        return std::nullopt;
    }
    return read_protected_profile_secret(*spec, context, root, error, failure);
}

bool write_companion_protected_secret_atomically(Companion_protected_file kind, const QByteArray& secret,
                                                 const QByteArray& context, const QString& root,
                                                 QString* error, const QString& id)
{
    const auto spec = companion_protected_file_spec(kind, id);
    // The size is checked against the secret limit, not the larger record limit: for tls_identity
    // 49152 bytes pass and 49153 are refused, although its record may hold 65536.
    if (!spec || !spec->magic || context.isEmpty() || secret.isEmpty() ||
        secret.size() > spec->max_secret_bytes)
        return fail(error, invalid_secret_request());
    return write_protected_profile_secret_atomically(*spec, secret, context, root, error);
}

// The identifier is kept in the app-local location, under the fixed names "companion" and
// "client_id".
std::optional<QString> load_or_create_companion_client_id(const QString& root, QString* error)
{
    return load_or_create_profile_identifier(QStandardPaths::AppLocalDataLocation,
                                             QStringLiteral("companion"), QStringLiteral("client_id"), root,
                                             error);
}

std::optional<QString> load_or_create_companion_installation_id(const QString& root, QString* error)
{
    return load_or_create_installation_id(root, error);
}

}
