/*
 * Declares access to the companion's stored files by kind instead of by path. A caller names a
 * Companion_protected_file, a profile root and, for per-id kinds, an id; the matching spec then
 * fixes the file name, location and size limits. Content goes through either the file functions or
 * the secret functions, and the secret pair also takes a context. Failures come back as false, an
 * empty optional or an empty path, with a text in error where the function has that parameter.
 */
#pragma once

#include "companion/protected_profile_record.h"
#include "companion/protected_profile_secret.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sorvane::companion {

// Each value is the row number in the kind table of the source file, so a new kind needs a row at
// the same position. The per-id kinds are device_identity, local_permission and
// credential_activation.
enum class Companion_protected_file {
    tls_identity = 0,
    account_identity_key = 1,
    pairing_authority = 2,
    paired_device_replacement = 3,
    device_identity = 4,
    local_permission = 5,
    paired_device_names = 6,
    paired_client_credential = 7,
    paired_client_capabilities = 8,
    paired_client_confirmation = 9,
    relay_paired_device = 10,
    relay_installation_identity = 11,
    desktop_account_session = 12,
    desktop_relay_routes = 13,
    desktop_relay_device_identities = 14,
    production_desktop_account_session = 15,
    production_desktop_relay_routes = 16,
    production_desktop_relay_device_identities = 17,
    credential_activation = 18,
    private_lan_locator_state = 19,
    private_lan_discovery_state = 20,
    private_lan_additional_interfaces = 21,
    session_provenance = 22,
    session_provider_binding = 23,
    session_resume_record = 24,
};

// The record spec of a kind; per-id kinds need a canonical identity, every other kind an empty id.
std::optional<Protected_profile_record_spec> companion_protected_file_spec(Companion_protected_file kind,
                                                                           const QString& id);

// "endpoint.json" in the generic location.
Protected_profile_record_spec companion_endpoint_descriptor_spec();

QString companion_endpoint_directory_path(const QString& root);
QString companion_endpoint_descriptor_path(const QString& root);
bool ensure_companion_endpoint_directory(const QString& root, QString* error);
// A per-credential directory laid out like a profile root; empty for an id that is not canonical.
QString companion_credential_activation_root(const QString& credential_id, const QString& root);
bool companion_path_is_owner_only(const QString& path, QString* error);

// Empty when the id does not suit the kind.
QString companion_protected_file_path(Companion_protected_file kind, const QString& root, const QString& id);
bool ensure_companion_protected_file_directory(Companion_protected_file kind, const QString& root,
                                               QString* error, const QString& id);
std::optional<QByteArray> read_companion_protected_file(Companion_protected_file kind, const QString& root,
                                                        QString* error, const QString& id);
// Content above the kind's record limit is refused before anything is written.
bool write_companion_protected_file_atomically(Companion_protected_file kind, const QByteArray& bytes,
                                               const QString& root, QString* error, const QString& id);
// The final flag is part of the callers' interface and changes nothing.
bool remove_companion_protected_file(Companion_protected_file kind, const QString& root, QString* error,
                                     const QString& id, bool);
// Kinds without a magic, which are the three session kinds at the end of the enum, are refused, as
// is an empty context. failure may be null; otherwise it is set to none at the start of the call.
std::optional<QByteArray> read_companion_protected_secret(Companion_protected_file kind,
                                                          const QByteArray& context, const QString& root,
                                                          QString* error, const QString& id,
                                                          Protected_profile_read_failure* failure);
// An empty secret is refused too, so this call cannot be used to blank a stored one;
// remove_companion_protected_file() deletes the record.
bool write_companion_protected_secret_atomically(Companion_protected_file kind, const QByteArray& secret,
                                                 const QByteArray& context, const QString& root,
                                                 QString* error, const QString& id);

std::optional<QString> load_or_create_companion_client_id(const QString& root, QString* error);
std::optional<QString> load_or_create_companion_installation_id(const QString& root, QString* error);

}
