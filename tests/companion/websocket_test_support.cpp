/*
 * Runs a WebSocket server inside the test process, over TLS when it is given a certificate, which
 * the openssl command makes. Whether that certificate is null decides both the server's mode and
 * the scheme of its URL. An arriving socket or text is stored before the matching signal is
 * emitted, so a test woken by the signal finds it in the lists.
 */
#include "websocket_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace sorvane::companion::test {
namespace {

QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

Test_certificate make_test_certificate(const QString& directory, QString* error)
{
    Test_certificate made;
    made.certificate_path = QDir(directory).filePath(QStringLiteral("server_certificate.pem"));
    made.key_path = QDir(directory).filePath(QStringLiteral("server_key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), made.key_path,
                   QStringLiteral("-out"), made.certificate_path});
    // Covers a program that cannot start, a run longer than 60 seconds, a crash and a non-zero
    // exit. The error text joins two sources because a program that never started has written
    // nothing to stderr.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(openssl.readAllStandardError()) + openssl.errorString();
        return {};
    }
    made.certificate = QSslCertificate(read_all(made.certificate_path), QSsl::Pem);
    made.key = QSslKey(read_all(made.key_path), QSsl::Ec, QSsl::Pem);
    made.sha256 = made.certificate.digest(QCryptographicHash::Sha256);
    return made;
}

// No error text is kept here, so a test that needs TLS has to check the certificate for null; a
// server given a null one speaks plain ws.
const Test_certificate& shared_test_certificate()
{
    // Statics are destroyed in reverse order, so the directory with the two PEM files outlives the
    // certificate object that names them.
    static QTemporaryDir directory;
    static const Test_certificate certificate = make_test_certificate(directory.path(), nullptr);
    return certificate;
}

Test_websocket_server::Test_websocket_server(const Test_certificate& certificate, const QHostAddress& address)
    : server_(std::make_unique<QWebSocketServer>(
          QStringLiteral("companion test"),
          certificate.certificate.isNull() ? QWebSocketServer::NonSecureMode : QWebSocketServer::SecureMode)),
      secure_(!certificate.certificate.isNull()), address_(address)
{
    if (secure_) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate.certificate);
        configuration.setPrivateKey(certificate.key);
        // The server does not ask connecting clients for a certificate of their own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_->setSslConfiguration(configuration);
    }
    connect(server_.get(), &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = server_->nextPendingConnection()) {
            // Qt makes the socket a child of the server; moved here, it is deleted with this
            // object's other children, after server_ is gone.
            socket->setParent(this);
            accepted.append(socket);
            connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
                texts.append(text);
                Q_EMIT text_received();
            });
            Q_EMIT socket_accepted();
        }
    });
    // Port 0 lets the system pick a free port, which port() then reports. A failure to listen
    // shows only through listening().
    server_->listen(address, 0);
}

Test_websocket_server::~Test_websocket_server() = default;

bool Test_websocket_server::listening() const
{
    return server_->isListening();
}

quint16 Test_websocket_server::port() const
{
    return server_->serverPort();
}

QUrl Test_websocket_server::url(const QString& path) const
{
    QUrl url;
    url.setScheme(secure_ ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(address_.toString());
    url.setPort(port());
    url.setPath(path);
    return url;
}

}
