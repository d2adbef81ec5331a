#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace sorvane::companion {

// A message pipe to one companion peer: whole JSON messages as text, binary application records as binary
// messages, pings as progress barriers.
class Companion_application_channel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Companion_application_channel() override;

    virtual void start() = 0;
    virtual bool can_send() const = 0;
    virtual bool is_relay() const;
    virtual bool send_application_message(const QByteArray& message) = 0;
    virtual bool can_send_publication(qint64 bytes);
    virtual bool send_publication_message(const QByteArray& message);
    virtual void request_progress_barrier(const QByteArray& nonce) = 0;
    virtual void close(const QString& reason) = 0;
    virtual void abort() = 0;

Q_SIGNALS:
    void authenticated_peer_activity();
    void application_ready(const QString& installation_id);
    void application_message(const QByteArray& message);
    void publication_writable();
    void progress_barrier_sent(const QByteArray& nonce);
    void progress_barrier_ack(const QByteArray& nonce);
    void closed(const QString& reason);
};

// The text a JSON message goes out as; nothing when its bytes are not well-formed UTF-8, so no replacement
// character ever reaches the peer.
std::optional<QString> application_message_text(const QByteArray& message);

}
