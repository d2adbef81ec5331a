#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sorvane::companion {

enum class Connection_intent { connect = 0, recover = 1, probe = 2 };

struct Connection_attempt {
    QString attempt_id;
    quint64 generation = 0;
    Connection_intent intent = Connection_intent::connect;
    // Empty when absent; otherwise a canonical identity and the intent is recover.
    QString recovery_authority_id;

    friend bool operator==(const Connection_attempt&, const Connection_attempt&) = default;
};

// Empty object for an intent outside the enumeration; no other check.
QJsonObject encode_connection_attempt(const Connection_attempt& attempt);
std::optional<Connection_attempt> decode_connection_attempt(const QJsonObject& object);

}
