// Both ends of a pairing on this machine, over real TLS WebSockets on 127.0.0.1. Logs go to standard error.
//   pairing_loopback_demo desktop --profile D --installation-id ID --cert C.pem --key K.pem --bundle-out F
//       serves "/pair" through the pairing ceremony and "/companion" hellos through the authority, opens a
//       window for "pairing.device_identity", writes the bundle's manual text to F and serves until killed
//   pairing_loopback_demo device --profile C --client-id ID      (the bundle on standard input)
//       pairs, promotes the staged credential and answers with one JSON line about the store
#include "companion/client_credential_store.h"
#include "companion/companion_pairing_ceremony.h"
#include "companion/companion_pairing_client.h"
#include "companion/companion_websocket.h"
#include "companion/local_pairing_request_decoder.h"
#include "companion/local_server_application_channel.h"
#include "companion/message_decoder.h"
#include "companion/message_encoder.h"
#include "companion/secret_bytes.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <memory>

namespace sorvane::companion {
namespace {

// Shared by the socket's message limit, its frame limit and the channel's own setting, so the
// three cannot drift apart.
constexpr quint64 k_pairing_message_bytes = 4096;

// Returns the argument after the first match, or a null string when the name is absent or comes
// last. The next argument is taken as it stands, so "--cert --key K.pem" gives "--key" as the
// certificate path.
QString option(const QStringList& arguments, const char* name)
{
    const qsizetype at = arguments.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

// Standard error keeps the log apart from the device's JSON answer on standard output. The flush
// makes a line visible at once, also when the desktop end is later killed.
void log_line(const QString& text)
{
    std::fprintf(stderr, "pairing_loopback_demo: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// The desktop end: one listener for both paths.
class Desktop {
public:
    // Shares ownership of the ceremony and sets the TLS configuration before listen() can be
    // called. The server is also the context of the connection, so the handler is dropped together
    // with it.
    Desktop(std::shared_ptr<Companion_pairing_ceremony> ceremony, const QSslConfiguration& tls)
        : ceremony_(std::move(ceremony)),
          server_(QStringLiteral("sorvane-desktop"), QWebSocketServer::SecureMode)
    {
        server_.setSslConfiguration(tls);
        QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] { accept(); });
    }

    // Port 0 lets the system choose a free port. port() is therefore useful only after this has
    // returned true, and the bundle's address has to be built later.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

private:
    void accept()
    {
        // Takes all connections that are queued, since more than one may be waiting when the
        // handler runs. The path of the upgrade request decides who owns the socket from here on,
        // and an unknown path gets it deleted.
        while (QWebSocket* socket = server_.nextPendingConnection()) {
            const QString path = socket->requestUrl().path();
            if (path == QLatin1String("/pair"))
                pair(socket);
            else if (path == QLatin1String("/companion"))
                greet(socket);
            else
                socket->deleteLater();
        }
    }

    void pair(QWebSocket* socket)
    {
        // Set before the channel is built, so an oversized message is stopped by the socket and
        // never gathered in memory for the decoder.
        socket->setMaxAllowedIncomingMessageSize(k_pairing_message_bytes);
        socket->setMaxAllowedIncomingFrameSize(k_pairing_message_bytes);
        const auto authority = ceremony_->pairing_authority();
        Local_server_application_channel_settings settings;
        settings.maximum_incoming_bytes = k_pairing_message_bytes;
        auto channel = std::make_unique<Local_server_application_channel>(
            socket, authority->installation_id(), settings, true);
        const QString source =
            socket->peerAddress().toString() + QLatin1Char(':') + QString::number(socket->peerPort());
        Pairing_channel_continuation continuation;
        continuation.decode_request = local_pairing_request_decoder(authority);
        // The channel moves into the ceremony, so nothing here may touch it afterwards. The
        // callback can run after pair() has returned, which is why it holds its own copy of the
        // source text.
        ceremony_->admit(
            std::move(channel), {source, source},
            [source](bool done) {
                log_line(QStringLiteral("pairing peer %1 finished: %2")
                             .arg(source, done ? QStringLiteral("true") : QStringLiteral("false")));
            },
            continuation);
    }

    // The socket is the context of both connections, so they end with it, and it deletes itself on
    // disconnect. The handler also captures this object, which therefore has to outlive the event
    // loop, as it does in run_desktop.
    void greet(QWebSocket* socket)
    {
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, socket](const QString& text) { hello(socket, text); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Decodes one text message, authenticates the credential in it and answers with a welcome or a
    // close. It keeps no state between messages.
    void hello(QWebSocket* socket, const QString& text)
    {
        Decode_result decoded = decode_message(text.toUtf8(), Message_size_class::standard);
        // Null both when decoding failed and when the message is of another type. The two cases
        // get the same close reason, so the peer cannot tell them apart.
        Hello_message* hello = decoded.message ? std::get_if<Hello_message>(&*decoded.message) : nullptr;
        const auto authority = ceremony_->pairing_authority();
        if (!hello) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("authentication_failed"));
            return;
        }
        // This call also commits a credential that pairing left pending, so a device's first hello
        // completes its pairing. The log line below tells that case from a plain login.
        const Credential_authentication result =
            authority->authenticate_or_commit_pending(hello->credential_id, hello->credential);
        // Wiped before the result is examined, so the refused and the accepted path both drop this
        // copy of the credential.
        wipe_text(hello->credential);
        if (!result.device) {
            log_line(QStringLiteral("hello refused: %1").arg(result.error.message));
            // The peer learns only whether the credential was revoked. Any other cause gets the
            // general reason, and the detailed message stays in the local log.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          result.error.code == Pairing_error_code::credential_revoked
                              ? QStringLiteral("revoked")
                              : QStringLiteral("authentication_failed"));
            return;
        }
        Welcome_message welcome;
        welcome.installation_id = authority->installation_id();
        // This id and the stream id are new random values for each accepted hello, so a device
        // that reconnects sees neither of them again.
        welcome.instance_epoch = QUuid::createUuid().toString(QUuid::WithoutBraces);
        welcome.stream_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        welcome.server_time_ms = QDateTime::currentMSecsSinceEpoch();
        welcome.capability_versions = {{QStringLiteral("connection.ownership"), 1}};
        log_line(QStringLiteral("hello accepted, committed: %1")
                     .arg(result.committed ? QStringLiteral("true") : QStringLiteral("false")));
        socket->sendTextMessage(QString::fromUtf8(encode_message(Companion_message(welcome), nullptr)));
    }

    // Declared before the server and so destroyed after it, which keeps the ceremony alive while
    // the server and its handlers go away.
    std::shared_ptr<Companion_pairing_ceremony> ceremony_;
    QWebSocketServer server_;
};

// Loads the key material, the authority and the listener in turn, then opens the pairing window
// and publishes the bundle. It returns 2 when the certificate, key or TLS backend is unusable, 1
// when a later step fails, and otherwise the result of the event loop.
int run_desktop(const QStringList& arguments)
{
    QFile certificate_file(option(arguments, "--cert"));
    QFile key_file(option(arguments, "--key"));
    if (!certificate_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
        log_line(QStringLiteral("certificate or key cannot be read"));
        return 2;
    }
    const QSslCertificate certificate(certificate_file.readAll(), QSsl::Pem);
    // Reads the key as elliptic curve only. An RSA key comes out null and is refused by the check
    // below.
    const QSslKey key(key_file.readAll(), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull() || !select_companion_tls_backend()) {
        log_line(QStringLiteral("certificate, key or TLS backend unusable"));
        return 2;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificate);
    tls.setPrivateKey(key);
    // Devices present no TLS certificate. They prove themselves inside the connection, by the
    // pairing request or by the credential in the hello.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);

    Pairing_error error;
    const auto ceremony = Companion_pairing_ceremony::load(
        option(arguments, "--installation-id"), option(arguments, "--profile"),
        [] { return QDateTime::currentMSecsSinceEpoch(); }, &error);
    if (!ceremony) {
        log_line(QStringLiteral("authority: %1").arg(error.message));
        return 1;
    }
    Desktop desktop(ceremony, tls);
    // Listening comes before the bundle is built, because the port in the bundle's endpoint is
    // known only now.
    if (!desktop.listen()) {
        log_line(QStringLiteral("cannot listen on 127.0.0.1"));
        return 1;
    }
    std::optional<Pairing_offer> offer = ceremony->pairing_authority()->begin_pairing_window(
        {QStringLiteral("pairing.device_identity")}, &error, Pending_pairing_policy::replace_pending);
    if (!offer) {
        log_line(QStringLiteral("window: %1").arg(error.message));
        return 1;
    }
    Pairing_bundle bundle;
    bundle.installation_id = ceremony->pairing_authority()->installation_id();
    bundle.companion_endpoint = QUrl(QStringLiteral("wss://127.0.0.1:%1/companion").arg(desktop.port()));
    // The digest is taken from the same certificate object that the listener serves, so the device
    // can match the connection against the bundle.
    bundle.leaf_certificate_sha256 = certificate.digest(QCryptographicHash::Sha256);
    bundle.pairing_secret = offer->pairing_secret;
    bundle.expires_at_ms = offer->expires_at_ms;
    bundle.capability_scope = offer->capability_scope;
    // This text contains the pairing secret too. The separate copies are wiped once it is made,
    // and the text itself after it has been written.
    QByteArray text = pairing_bundle_manual_text(bundle).toUtf8();
    wipe_text(bundle.pairing_secret);
    wipe_text(offer->pairing_secret);
    // QSaveFile writes to a temporary file and renames it on commit. A script waiting for this
    // path therefore sees no file or the full text, never half of it.
    QSaveFile out(option(arguments, "--bundle-out"));
    const bool written = out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
    // Done before the outcome is checked, so a failed write leaves no copy in this buffer either.
    wipe_bytes(text);
    if (!written) {
        log_line(QStringLiteral("cannot write the bundle"));
        return 1;
    }
    log_line(QStringLiteral("serving on port %1").arg(desktop.port()));
    // Connections are handled only from here on. A device that reads the bundle early waits in the
    // listening queue until the loop runs.
    return QCoreApplication::exec();
}

// Prints compact JSON with one line break at the end, so a reader can take the answer as a single
// line. It passes the code through, so the caller can answer and return in one statement.
int device_answer(const QJsonObject& object, int code)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
    return code;
}

// Connects its handlers, starts the client and runs the event loop until one of them quits it. The
// handlers refer to local variables, which is sound because the loop runs inside this function.
int run_device(const QStringList& arguments)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    // Trimming removes the line break that a shell or an editor leaves at the end of the bundle.
    QByteArray bundle = input.readAll().trimmed();
    const QString profile = option(arguments, "--profile");
    const QString client_id = option(arguments, "--client-id");
    Companion_pairing_client client;
    QObject::connect(
        &client, &Companion_pairing_client::milestone_reached,
        [](const QString& stage, const QString& cause) { log_line(stage + QLatin1Char(' ') + cause); });
    // Failure is the default. If start() refuses without a signal, the answer is an empty object
    // with code 1; only a completed promotion sets 0.
    int code = 1;
    QJsonObject result;
    QObject::connect(&client, &Companion_pairing_client::succeeded, [&] {
        const Pairing_terminal_disposition disposition = client.terminal_disposition();
        QString error;
        // Pairing leaves the new credential pending in the store, and this makes it the active
        // one. If it fails, the run counts as failed although the pairing itself succeeded.
        if (!promote_pending_client_credential(disposition.credential_id, disposition.capability_disposition,
                                               client_id, profile, &error, nullptr, {})) {
            result = {{QStringLiteral("result"), QStringLiteral("failed")},
                      {QStringLiteral("code"), QStringLiteral("STORAGE_UNAVAILABLE")},
                      {QStringLiteral("stage"), QStringLiteral("CREDENTIAL_STORE")},
                      {QStringLiteral("detail"), error}};
        } else {
            // Reads the store again after the promotion, so the answer describes what was saved
            // and not what the client remembers. A missing active or pending entry is reported as
            // JSON null.
            const auto stored = read_stored_client_credentials(client_id, profile, &error, nullptr, nullptr);
            result = {{QStringLiteral("result"), QStringLiteral("succeeded")},
                      {QStringLiteral("credential_id"), disposition.credential_id},
                      {QStringLiteral("active"), stored && stored->active
                                                     ? QJsonValue(stored->active->credential_id)
                                                     : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("pending"), stored && stored->pending
                                                      ? QJsonValue(stored->pending->credential.credential_id)
                                                      : QJsonValue(QJsonValue::Null)}};
            code = 0;
        }
        QCoreApplication::quit();
    });
    // Uses the enumerators' own names as text, so a script can match on them without knowing their
    // numeric values.
    QObject::connect(
        &client, &Companion_pairing_client::failed,
        [&](Companion_pairing_client::Error_code failure, Companion_pairing_client::Failure_stage stage,
            const QString& detail, const QString&, quint16) {
            result = {
                {QStringLiteral("result"), QStringLiteral("failed")},
                {QStringLiteral("code"),
                 QString::fromLatin1(QMetaEnum::fromType<Companion_pairing_client::Error_code>().valueToKey(
                     static_cast<int>(failure)))},
                {QStringLiteral("stage"),
                 QString::fromLatin1(QMetaEnum::fromType<Companion_pairing_client::Failure_stage>()
                                         .valueToKey(static_cast<int>(stage)))},
                {QStringLiteral("detail"), detail}};
            QCoreApplication::quit();
        });
    select_companion_tls_backend();
    const bool started = client.start(bundle, QStringLiteral("Loopback device"), client_id, profile, {});
    // Wiped as soon as start() returns, whether or not the pairing began, because the bundle
    // contains the pairing secret.
    wipe_bytes(bundle);
    if (started)
        QCoreApplication::exec();
    return device_answer(result, code);
}

}
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when there is no argument, so a bare call falls through to
    // the usage line and code 2 without an index check.
    if (arguments.value(1) == QLatin1String("desktop"))
        return sorvane::companion::run_desktop(arguments);
    if (arguments.value(1) == QLatin1String("device"))
        return sorvane::companion::run_device(arguments);
    sorvane::companion::log_line(QStringLiteral("usage: pairing_loopback_demo desktop|device ..."));
    return 2;
}
