#pragma once

#include "companion/connection_attempt.h"

#include <QString>

#include <optional>

namespace sorvane::companion {

// A new connect attempt; the saved chain is replaced by one whose authority is the new attempt.
std::optional<Connection_attempt> begin_companion_connection_attempt(const QString& client_id,
                                                                     const QString& credential_id,
                                                                     const QString& root, QString* error);

// A new recover attempt continuing the chain saved for the same client and credential.
std::optional<Connection_attempt> claim_companion_connection_attempt(const QString& client_id,
                                                                     const QString& credential_id,
                                                                     const QString& root, QString* error);

// The saved attempt when the file belongs to this client and credential; nothing, without an error text,
// when there is none or it belongs to others.
std::optional<Connection_attempt> read_companion_connection_attempt(const QString& client_id,
                                                                    const QString& credential_id,
                                                                    const QString& root, QString* error);

}
