#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class QWebSocket;
class QWebSocketServer;

namespace sorvane::companion::test {

// A self-signed EC P-256 certificate made for this test run by the openssl command.
struct Test_certificate {
    // Initialised by its constructor: QSslCertificate's default constructor is explicit, so an empty brace
    // would not be its default.
    QSslCertificate certificate{QByteArray()};
    QSslKey key;
    QString certificate_path;
    QString key_path;
    QByteArray sha256;
};

// Null certificate when the openssl command failed; the reason goes to the error text.
Test_certificate make_test_certificate(const QString& directory, QString* error);

// One certificate for the whole test program.
const Test_certificate& shared_test_certificate();

// A WebSocket server on one loopback address that keeps every accepted socket and what it received; secure
// with the certificate unless the certificate is null.
class Test_websocket_server : public QObject {
    Q_OBJECT

public:
    Test_websocket_server(const Test_certificate& certificate, const QHostAddress& address);
    ~Test_websocket_server() override;

    bool listening() const;
    quint16 port() const;
    QUrl url(const QString& path) const;

    QList<QPointer<QWebSocket>> accepted;
    QList<QString> texts;

Q_SIGNALS:
    void socket_accepted();
    void text_received();

private:
    std::unique_ptr<QWebSocketServer> server_;
    bool secure_ = false;
    QHostAddress address_;
};

}
