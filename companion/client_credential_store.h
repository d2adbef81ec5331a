/*
 * Moves a client's credential through its stored life. A pending credential is staged, can be
 * marked once confirmation has been attempted, and is then either promoted or cleared, while a
 * separate set of calls reads, updates or removes what is stored. The calls share no object, only
 * the files found through client_identity and root. The disposition that staging reports is an
 * input to promotion, so a caller has to carry it from one call to the next.
 */
#pragma once

#include "companion/client_capability_store.h"
#include "companion/protected_profile_secret.h"
#include "companion/stored_client_credentials.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace sorvane::companion {

// Zero stands for no conflict, so a value-initialized variable starts as none, and a caller can
// test for a clash with a pending credential without parsing the error text.
enum class Pending_client_credential_stage_failure { none = 0, pending_conflict = 1 };

// Every operation takes the client lock for its whole run and starts afresh from the files.
std::optional<Stored_client_credentials>
read_stored_client_credentials(const QString& client_identity, const QString& root, QString* error,
                               Client_capability_attachment_diagnostics* diagnostics,
                               Protected_profile_read_failure* failure);
// There is no failure or diagnostics output here, so the error text is the only detail that can
// come with an empty result.
std::optional<Stored_client_credential> read_stored_client_credential(const QString& client_identity,
                                                                      const QString& root, QString* error);
bool write_stored_client_credential(const Stored_client_credential& credential,
                                    const QString& client_identity, const QString& root, QString* error,
                                    Client_capability_store_disposition* disposition);
bool stage_pending_client_credential(const Pending_client_credential& pending, const QString& client_identity,
                                     const QString& root, QString* error,
                                     Client_capability_store_disposition* disposition,
                                     Pending_client_credential_stage_failure* failure);
// staged_disposition goes in and disposition comes out; do not swap them. If accept_relay is
// called, the client lock is held, so it must not call another of these functions for the same
// client.
bool promote_pending_client_credential(
    const QString& credential_id, Client_capability_store_disposition staged_disposition,
    const QString& client_identity, const QString& root, QString* error,
    Client_capability_store_disposition* disposition,
    const std::function<bool(const Stored_client_credential&)>& accept_relay);
bool mark_pending_client_confirmation_attempted(const QString& credential_id, const QString& client_identity,
                                                const QString& root, QString* error);
bool clear_pending_client_credential_if_matches(const QString& credential_id, const QString& client_identity,
                                                const QString& root, QString* error,
                                                const QString& installation_id,
                                                bool unless_confirmation_attempted);
bool clear_active_client_credential_if_matches(const QString& credential_id, const QString& client_identity,
                                               const QString& root, QString* error);
// Takes the whole credential the caller last read, not just its id, so a change made since that
// read can be noticed.
bool update_stored_client_credential_endpoint_if_matches(const Stored_client_credential& expected,
                                                         const QUrl& url,
                                                         const std::optional<Locator_capability>& locator,
                                                         const QString& client_identity, const QString& root,
                                                         QString* error,
                                                         Client_capability_store_disposition* disposition);
bool update_stored_client_relay_capability_if_matches(const Stored_client_credential& expected,
                                                      const Optional_relay_capability& relay,
                                                      const QString& client_identity, const QString& root,
                                                      QString* error);
bool remove_stored_client_credential(const QString& client_identity, const QString& root, QString* error,
                                     bool allow_missing);

}
