/*
 * Declares how capabilities of paired client credentials are read from, attached out of and
 * written to a protected store of their own, and how the confirmation state of a pending
 * credential is recorded. A read yields the store object with a status; parsing and lookup turn
 * its records into values on a credential, and the persist and prune functions write changes back.
 * Diagnostics travel beside those results and explain a missing locator without affecting which
 * one is used.
 */
#pragma once

#include "companion/stored_client_credentials.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion {

// loaded and absent come with a store object, and absent supplies an empty one that can be
// written.
enum class Client_capability_store_status { loaded = 0, absent = 1, unreadable = 2, invalid = 3 };

struct Client_capability_store_read {
    std::optional<QJsonObject> store;
    Client_capability_store_status status = Client_capability_store_status::unreadable;
};

// The joint values belong to credentials whose scope requests a relay, where locator and relay are
// stored together or not at all. none means there was nothing to store.
enum class Client_capability_store_disposition {
    none = 0,
    locator_stored = 1,
    locator_not_stored = 2,
    joint_relay_stored = 3,
    joint_relay_not_stored = 4,
};

// invalid covers both a store that fails validation and a single locator entry that does not
// parse.
enum class Client_locator_capability_status {
    store_absent = 0,
    store_unreadable = 1,
    invalid = 2,
    missing = 3,
    record_mismatch = 4,
    present = 5,
};

struct Client_locator_capability_diagnostic {
    // Starts as missing, so a lookup that finds nothing need not set it.
    qint32 status = static_cast<qint32>(Client_locator_capability_status::missing);
    qint32 store_version = 0;
    qint32 record_count = 0;
    qint32 locator_version = 0;
    bool udp_port_present = false;
    // A locator seen in a record that was not accepted for the credential; it stays empty when the
    // lookup returns a locator.
    std::optional<Locator_capability> candidate;
};

// A member stays empty when there is no such credential to attach to.
struct Client_capability_attachment_diagnostics {
    std::optional<Client_locator_capability_diagnostic> active;
    std::optional<Client_locator_capability_diagnostic> pending;
};

// All of these run while the caller holds the client lock.
Client_capability_store_read read_client_capability_store_unlocked(const QString& client_identity,
                                                                   const QString& root);
QJsonObject serialize_locator_capability(const Locator_capability& locator);
std::optional<Locator_capability> parse_locator_capability(const QJsonValue& value);
QJsonObject serialize_optional_relay(const Optional_relay_capability& relay);
std::optional<Optional_relay_capability> parse_optional_relay(const QJsonValue& value);
bool client_capability_store_is_writable(const QJsonObject& store);
Client_capability_store_disposition
persist_client_capability_superset(const Stored_client_credentials& credentials, const QString& credential_id,
                                   const QSet<QString>& keep_ids, const QString& client_identity,
                                   const QString& root);
void prune_client_capability_store(const Stored_client_credentials& credentials,
                                   const QString& client_identity, const QString& root);
bool persist_client_relay_capability(const Stored_client_credential& credential,
                                     const QString& client_identity, const QString& root, QString* error);
std::optional<Locator_capability> locator_capability_for(const QJsonObject& store,
                                                         const Stored_client_credential& credential,
                                                         Client_locator_capability_diagnostic* out);
// Attaches locators and relays to the credentials read from the file.
void attach_client_capabilities(Stored_client_credentials& credentials, const QString& client_identity,
                                const QString& root, Client_capability_attachment_diagnostics* diagnostics);

QByteArray client_confirmation_entropy(const QString& client_identity);
QByteArray client_confirmation_bytes(const Stored_client_credential& credential, bool attempted);
bool persist_client_confirmation(const Stored_client_credential& credential, bool attempted,
                                 const QString& client_identity, const QString& root, QString* error);
// Anything but an intact record of this pending credential saying "not attempted" counts as attempted.
bool client_confirmation_attempted(const Stored_client_credential& pending, const QString& client_identity,
                                   const QString& root);

}
