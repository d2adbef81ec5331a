#pragma once

#include "companion/pairing_error.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion::pairing_detail {

inline constexpr qsizetype k_max_paired_devices = 64;
inline constexpr qint64 k_pairing_period_ms = 300000;
inline constexpr qint64 k_text_bytes = 256;

void clear_error(Pairing_error* error);
void set_error(Pairing_error* error, Pairing_error_code code, Pairing_error_stage stage,
               const QString& message);
// storage_unavailable at protected_storage; an empty text becomes the generic storage message.
void set_storage_error(Pairing_error* error, const QString& text);

// The associated data of the authority file: a fixed label, its zero byte and the installation id.
QByteArray pairing_entropy(const QString& installation_id);
// A fixed label and its zero byte, then the id texts in UTF-8.
QByteArray record_entropy(const char* label, qsizetype label_bytes, const QString& first,
                          const QString& second);

// SHA-256 over a fixed label, the salt and the secret's text as received.
QByteArray verifier(const QByteArray& salt, const QString& secret);
// Full-length comparison without an early exit; unequal lengths never match.
bool verifiers_match(const QByteArray& left, const QByteArray& right);

QString random_secret(int bytes);
QString random_id();

// Not empty, no U+0000, at most 256 bytes in UTF-8.
bool valid_text(const QString& text);
bool valid_scope(const QSet<QString>& scope);
// A strictly ascending array of valid names; duplicates and an empty array fail.
std::optional<QSet<QString>> parse_scope(const QJsonValue& value);
QJsonArray serialize_scope(const QSet<QString>& scope);

}
