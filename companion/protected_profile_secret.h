#pragma once

#include "companion/protected_profile_record.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sorvane::companion {

// Every failure of the secret reader is told by its error text; the out-parameter only ever says none.
enum class Protected_profile_read_failure {
    none = 0,
};

// Opens a record sealed with AES-256-GCM under the subkey for context; only the context used for writing
// opens it.
std::optional<QByteArray> read_protected_profile_secret(const Protected_profile_record_spec& spec,
                                                        const QByteArray& context, const QString& root,
                                                        QString* error,
                                                        Protected_profile_read_failure* failure);

bool write_protected_profile_secret_atomically(const Protected_profile_record_spec& spec,
                                               const QByteArray& secret, const QByteArray& context,
                                               const QString& root, QString* error);

std::optional<QByteArray> read_profile_protected_secret(Profile_record record, const QByteArray& context,
                                                        const QString& root, QString* error);

bool write_profile_protected_secret_atomically(Profile_record record, const QByteArray& secret,
                                               const QByteArray& context, const QString& root,
                                               QString* error);

}
