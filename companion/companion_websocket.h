#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QSsl>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

class QWebSocket;

namespace sorvane::companion {

struct Companion_websocket_target {
    QUrl url;
    QString installation_id;
    // SHA-256 of the server's leaf certificate.
    QByteArray leaf_certificate_sha256;
    // When not null, the connection's local address must equal it.
    QHostAddress local_address;
};

// Makes Qt's "openssl" TLS backend the active one; true when it is active and supports TLS.
bool select_companion_tls_backend();

// TLS 1.2 and TLS 1.3 sessions only.
bool is_accepted_tls_session_protocol(QSsl::SslProtocol protocol);

// The client end of a companion connection. A pinned open trusts the server only when its leaf certificate
// digest equals the pin; until then nothing is sent and nothing received is passed on.
class Companion_websocket : public QObject {
    Q_OBJECT

public:
    explicit Companion_websocket(QObject* parent = nullptr);
    ~Companion_websocket() override;

    bool open(const Companion_websocket_target& target, QString* error);
    bool open_pairing(const Companion_websocket_target& target, QString* error);
    bool open_pinned(const Companion_websocket_target& target, const QString& path, QString* error);
    // Only the loopback endpoint of this machine; anything else is refused through trust_rejected.
    void open_loopback(const QUrl& url);

    void close(QWebSocketProtocol::CloseCode code, const QString& reason);
    void abort();
    void ping(const QByteArray& payload);

    QAbstractSocket::SocketState state() const;
    QWebSocketProtocol::CloseCode close_code() const;
    QString close_reason() const;
    QString error_string() const;
    QString trusted_installation_id() const;

    qint64 send_text_message(const QString& text);
    qint64 send_binary_message(const QByteArray& bytes);

    void set_maximum_incoming_message_bytes(quint64 bytes);
    void set_maximum_incoming_frame_bytes(quint64 bytes);
    quint64 maximum_incoming_message_bytes() const;
    quint64 maximum_incoming_frame_bytes() const;

    void reject_trust(const QString& reason);

Q_SIGNALS:
    void trusted_connected();
    void trust_rejected(const QString& reason);
    void disconnected();
    void error_occurred(QAbstractSocket::SocketError error);
    void text_message_received(const QString& text);
    void binary_message_received(const QByteArray& bytes);
    void pong(unsigned long long elapsed_time, const QByteArray& payload);

protected:
    // The negotiated protocol of the current session; a seam for sessions this machine cannot negotiate.
    virtual QSsl::SslProtocol session_protocol() const;

private:
    void initialize_socket();
    void clear_trust();
    QWebSocket* replace_rejected_socket();
    void refuse(const QString& reason, QString* error);
    void socket_connected();
    void socket_disconnected();

    QWebSocket* socket_ = nullptr;
    QString installation_id_;
    QByteArray pin_;
    QHostAddress local_address_;
    bool trusted_ = false;
};

}
