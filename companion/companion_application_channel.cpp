/*
 * Gives the defaults for a channel that is not a relay and sends publications the same way as
 * other messages, and turns message bytes into text only when they are well-formed UTF-8.
 */
#include "companion/companion_application_channel.h"

#include <QStringDecoder>

namespace sorvane::companion {

Companion_application_channel::~Companion_application_channel() = default;

bool Companion_application_channel::is_relay() const
{
    return false;
}

bool Companion_application_channel::can_send_publication(qint64)
{
    // The byte count plays no part here; a channel with a size limit has to override this.
    return can_send();
}

bool Companion_application_channel::send_publication_message(const QByteArray& message)
{
    return send_application_message(message);
}

std::optional<QString> application_message_text(const QByteArray& message)
{
    // Stateless makes a sequence cut off at the end of the message an error, instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(message);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

}
