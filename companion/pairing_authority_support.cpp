/*
 * Supplies the small building blocks of pairing: error reporting, label-prefixed byte strings and
 * hashes, random secrets and ids, and text and scope checks. The functions keep no state between
 * calls. serialize_scope and parse_scope form a pair: the first writes names in sorted order, and
 * the second refuses an array in any other order.
 */
#include "companion/pairing_authority_support.h"

#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/protocol_vocabulary.h"
#include "companion/secret_bytes.h"

#include <QCryptographicHash>
#include <QRandomGenerator64>
#include <QStringList>
#include <QUuid>

#include <sodium.h>

#include <algorithm>

namespace sorvane::companion::pairing_detail {

void clear_error(Pairing_error* error)
{
    if (error)
        *error = Pairing_error{};
}

void set_error(Pairing_error* error, Pairing_error_code code, Pairing_error_stage stage,
               const QString& message)
{
    // The initialiser order is code, message, stage, which differs from the parameter order. A
    // null error means the caller wants no details.
    if (error)
        *error = Pairing_error{code, message, stage};
}

void set_storage_error(Pairing_error* error, const QString& text)
{
    set_error(error, Pairing_error_code::storage_unavailable, Pairing_error_stage::protected_storage,
              text.isEmpty() ? QStringLiteral("pairing authority storage is unavailable") : text);
}

QByteArray record_entropy(const char* label, qsizetype label_bytes, const QString& first,
                          const QString& second)
{
    // The explicit length keeps the label's zero byte, which a plain C string constructor would
    // drop.
    QByteArray entropy(label, label_bytes);
    entropy.append(first.toUtf8());
    entropy.append(second.toUtf8());
    return entropy;
}

QByteArray pairing_entropy(const QString& installation_id)
{
    return record_entropy(pairing_labels::k_authority_document, sizeof(pairing_labels::k_authority_document),
                          installation_id, QString());
}

QByteArray verifier(const QByteArray& salt, const QString& secret)
{
    QByteArray text = secret.toUtf8();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(
        QByteArrayView(pairing_labels::k_secret_verifier, sizeof(pairing_labels::k_secret_verifier)));
    hash.addData(salt);
    hash.addData(text);
    // Clears the UTF-8 copy made here; the caller's QString still holds the secret.
    wipe_bytes(text);
    return hash.result();
}

bool verifiers_match(const QByteArray& left, const QByteArray& right)
{
    if (left.size() != right.size())
        return false;
    return sodium_memcmp(left.constData(), right.constData(), static_cast<std::size_t>(left.size())) == 0;
}

QString random_secret(int bytes)
{
    QByteArray raw(bytes, '\0');
    // Keeps the low 8 bits of one system random number per byte; 16 bytes become 22 characters of
    // text.
    for (char& byte : raw)
        byte = static_cast<char>(QRandomGenerator64::system()->generate() & 0xff);
    QString text = encode_base64url(raw);
    wipe_bytes(raw);
    return text;
}

QString random_id()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool valid_text(const QString& text)
{
    return !text.isEmpty() && !text.contains(QChar(u'\0')) && text.toUtf8().size() <= k_text_bytes;
}

bool valid_scope(const QSet<QString>& scope)
{
    // all_of is true for an empty set, hence the separate test.
    return !scope.isEmpty() && std::all_of(scope.begin(), scope.end(), [](const QString& name) {
        return is_valid_capability_name(name);
    });
}

std::optional<QSet<QString>> parse_scope(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QSet<QString> scope;
    QString previous;
    bool first = true;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        const QString name = item.toString();
        // The strict less-than refuses duplicates as well as wrong order: after "b", both "b" and
        // "a" fail. The first item has nothing to be compared with.
        if (!first && !(previous < name))
            return std::nullopt;
        scope.insert(name);
        previous = name;
        first = false;
    }
    if (!valid_scope(scope))
        return std::nullopt;
    return scope;
}

QJsonArray serialize_scope(const QSet<QString>& scope)
{
    QStringList names(scope.begin(), scope.end());
    // QSet iteration order is unspecified, so sorting gives equal scopes equal arrays.
    std::sort(names.begin(), names.end());
    return QJsonArray::fromStringList(names);
}

}
