#pragma once

#include "companion/companion_message.h"
#include "companion/connection_attempt.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace sorvane::companion {

enum class Connection_notice_kind { probed = 0, displaced = 1, superseded = 2 };

// Tells a client that its connection attempt was probed, displaced or superseded.
struct Connection_notice {
    QString installation_id;
    QString credential_id;
    QString instance_epoch;
    Connection_attempt attempt;
    Connection_notice_kind kind = Connection_notice_kind::probed;

    friend bool operator==(const Connection_notice&, const Connection_notice&) = default;
};

// The 32-byte notice key derived from a text. A text with a character above U+00FF gives no key: its Latin-1
// bytes would collide with those of another text.
QByteArray connection_notice_key(QStringView text);

// An empty response for a kind outside the enumeration or a key that is not 32 bytes.
Response_message make_connection_notice(const Connection_notice& notice, QByteArrayView key);

// The notice, when every member is well formed and its proof is the one made with the key.
std::optional<Connection_notice> decode_connection_notice(const Response_message& response,
                                                          QByteArrayView key);

}
