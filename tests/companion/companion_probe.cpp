// One companion storage operation per run, answered with one JSON line: exit 0 on success, else 1.
//   seal ROOT account_identity_key CONTEXT      (secret on standard input)
//   open ROOT account_identity_key CONTEXT
//   mkdir ROOT RELATIVE
//   installation-id ROOT
//   preflight                                   (JSON text on standard input)
//   decode [--large]                            (one wire message on standard input)
//   serve CERT KEY [--host ADDR]                (a line per event until standard input closes)
//   connect URL INSTALLATION_ID PIN_HEX [--text MSG]
//   attempt begin|claim ROOT CLIENT_ID CREDENTIAL_ID
#include "companion/companion_connection_attempts.h"
#include "companion/companion_preflight_limits.h"
#include "companion/companion_websocket.h"
#include "companion/json_preflight.h"
#include "companion/message_decoder.h"
#include "companion/message_encoder.h"
#include "companion/profile_identifier.h"
#include "companion/protected_profile_secret.h"
#include "companion/secret_bytes.h"
#include "framework/profile_settings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cstdio>
#include <optional>

#include <unistd.h>

namespace sorvane::companion {
namespace {

// Qt keeps a JSON object's members sorted by key, so the order of the initialisers in the callers
// has no effect on the line, and the tests can compare whole lines byte for byte. The flush
// matters when standard output is a pipe: serve keeps running after it prints, and its reader
// would otherwise wait for a line still held in the buffer.
void print_line(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// Derives the exit code from the "ok" member. An object without that member reads as false and
// yields 1, so a command whose answer has no "ok" must work out its own exit code, as preflight
// and connect_pinned do.
int answer(const QJsonObject& object)
{
    print_line(object);
    return object.value(QLatin1String("ok")).toBool() ? 0 : 1;
}

// The result is 1 whatever the text, since "ok" is false here, so a command can return this call
// directly.
int failure(const QString& error)
{
    return answer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

// The secret is read as raw bytes up to the end of input, so a trailing newline would be sealed as
// part of it. The same context must be given to open later: a secret sealed under "C" is refused
// under "D".
int seal(const QString& root, const QByteArray& context)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return failure(input.errorString());
    QByteArray secret = input.readAll();
    QString error;
    const bool sealed = write_profile_protected_secret_atomically(Profile_record::account_identity_key,
                                                                  secret, context, root, &error);
    // The wipe comes before the result is looked at, so the failure return leaves no plain copy in
    // this buffer either.
    wipe_bytes(secret);
    if (!sealed)
        return failure(error);
    return answer(
        {{QStringLiteral("ok"), true},
         {QStringLiteral("path"), profile_record_path(Profile_record::account_identity_key, root)}});
}

// Shows that a sealed secret can be read back without printing it: the answer carries its length
// and SHA-256 digest, which a caller who knows the secret can compare.
int open(const QString& root, const QByteArray& context)
{
    QString error;
    std::optional<QByteArray> secret =
        read_profile_protected_secret(Profile_record::account_identity_key, context, root, &error);
    if (!secret)
        return failure(error);
    // Length and digest have to be taken before the wipe, because the buffer no longer holds the
    // secret afterwards.
    const qsizetype size = secret->size();
    const QByteArray digest = QCryptographicHash::hash(*secret, QCryptographicHash::Sha256).toHex();
    wipe_bytes(*secret);
    return answer({{QStringLiteral("ok"), true},
                   {QStringLiteral("bytes"), static_cast<qint64>(size)},
                   {QStringLiteral("sha256"), QString::fromLatin1(digest)}});
}

// The relative path has to stay below the root. "a/b" gives ROOT/a/b, while "../x" is refused and
// the error text becomes the answer.
int make_directory(const QString& root, const QString& relative)
{
    QString error;
    const std::optional<QString> path = create_profile_owned_directory(root, relative, &error);
    if (!path)
        return failure(error);
    return answer({{QStringLiteral("ok"), true}, {QStringLiteral("path"), *path}});
}

// The first run on a root creates the identifier and later runs load it, so repeated calls with
// the same root give the same answer.
int installation_id(const QString& root)
{
    QString error;
    const std::optional<QString> id = load_or_create_installation_id(root, &error);
    if (!id)
        return failure(error);
    return answer({{QStringLiteral("ok"), true}, {QStringLiteral("id"), *id}});
}

QString error_code_name(Json_preflight_error_code code)
{
    // Indexed by the numeric value of the code, so the names must stay in the order of the
    // enumerators. A new code needs its name added at the same position, or the lookup reads a
    // wrong entry or runs past the end.
    static constexpr const char* names[] = {"none",
                                            "invalid_utf8",
                                            "invalid_syntax",
                                            "depth_exceeded",
                                            "object_member_limit_exceeded",
                                            "array_item_limit_exceeded",
                                            "value_limit_exceeded",
                                            "string_limit_exceeded",
                                            "invalid_number",
                                            "duplicate_member"};
    return QString::fromLatin1(names[static_cast<int>(code)]);
}

QString root_kind_name(Json_root_kind kind)
{
    // Follows the enumerator order too, as the kind's numeric value is the index.
    static constexpr const char* names[] = {"object", "array", "other"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

// Reports the scan result whether the text was accepted or refused. A refusal is a normal answer
// with its own fields, not the "ok" and "error" shape that failure prints when standard input
// can't be opened.
int preflight()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return failure(input.errorString());
    const Json_preflight_result result =
        preflight_json(input.readAll(), k_companion_preflight_limits, nullptr);
    // A null message is written as JSON null, because a null QString turned directly into a JSON
    // value would appear as an empty string. The value returned by answer is dropped: the object
    // has no "ok" member, so it would be 1 even for accepted text.
    answer({{QStringLiteral("error"), error_code_name(result.error)},
            {QStringLiteral("message"), result.message.isNull() ? QJsonValue() : QJsonValue(result.message)},
            {QStringLiteral("root_kind"), root_kind_name(result.root_kind)},
            {QStringLiteral("value_count"), result.value_count}});
    return result.error == Json_preflight_error_code::none ? 0 : 1;
}

// Decodes one message under the limits of the given size class. On refusal it prints the protocol
// error code, the path of the offending field and the message; on success it prints what was
// admitted and whether the message survives a round trip.
int decode(Message_size_class size_class)
{
    // Looked up with the index of the alternative held by the message variant, so the order here
    // must match the order of the variant's alternatives.
    static constexpr const char* type_names[] = {"hello", "welcome", "snapshot_part",
                                                 "event", "request", "response"};
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return failure(input.errorString());
    const Decode_result result = decode_message(input.readAll(), size_class);
    if (!result.message)
        return answer({{QStringLiteral("ok"), false},
                       {QStringLiteral("code"), protocol_error_code_name(result.error.code)},
                       {QStringLiteral("field_path"), result.error.field_path},
                       {QStringLiteral("message"), result.error.message}});
    // Encodes the decoded message and decodes it again. If the second decoding fails, its message
    // is empty and compares unequal, so "reencoded" is false. That alone doesn't change the exit
    // code, which follows "ok".
    const Decode_result again = decode_message(encode_message(*result.message, nullptr), size_class);
    return answer({{QStringLiteral("ok"), true},
                   {QStringLiteral("type"), QLatin1String(type_names[result.message->index()])},
                   {QStringLiteral("admitted_wire_bytes"), result.admitted_wire_bytes},
                   {QStringLiteral("admitted_json_values"), result.admitted_json_values},
                   {QStringLiteral("reencoded"), again.message == result.message}});
}

// A file that can't be opened gives the same empty result as an empty file. The caller notices
// through the null certificate or key that is parsed from it.
QByteArray read_whole_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A secure server on one address that accepts only the companion path; it ends when standard input closes.
int serve(const QString& certificate_path, const QString& key_path, const QString& host)
{
    const QSslCertificate certificate(read_whole_file(certificate_path), QSsl::Pem);
    const QSslKey key(read_whole_file(key_path), QSsl::Ec, QSsl::Pem);
    const QHostAddress address(host);
    // A host that isn't a literal IP address leaves the address null, so names such as "localhost"
    // end here. The TLS backend is selected last, once the three inputs have proved usable.
    if (certificate.isNull() || key.isNull() || address.isNull() || !select_companion_tls_backend())
        return failure(QStringLiteral("the server could not be set up"));
    QWebSocketServer server(QStringLiteral("companion probe"), QWebSocketServer::SecureMode);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // As a server, this means that no certificate is requested from the client. The trust decision
    // lies with the client, which compares the server's certificate with its pin.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server.setSslConfiguration(configuration);
    // Port 0 lets the system choose a free port, so parallel runs don't collide. The chosen port
    // is announced in the first line printed.
    if (!server.listen(address, 0))
        return failure(server.errorString());
    // One signal may stand for several waiting connections, so the loop takes them until none is
    // left. Making the server their parent means the sockets are destroyed with it when serve
    // returns.
    QObject::connect(&server, &QWebSocketServer::newConnection, [&server] {
        while (QWebSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&server);
            // The path is known once the WebSocket handshake is complete, so a wrong one is
            // answered with a close frame. Such a client produces no "connection" line, and its
            // texts are not reported because no handler is attached.
            if (socket->requestUrl().path() != QLatin1String("/companion")) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown_path"));
                continue;
            }
            // Prints the length in UTF-8 bytes rather than the text itself. "hello" gives 5, while
            // a single "é" gives 2.
            QObject::connect(socket, &QWebSocket::textMessageReceived, [](const QString& text) {
                print_line({{QStringLiteral("event"), QStringLiteral("text")},
                            {QStringLiteral("bytes"), static_cast<qint64>(text.toUtf8().size())}});
            });
            print_line({{QStringLiteral("event"), QStringLiteral("connection")}});
        }
    });
    // Printed before the event loop starts, so it precedes any connection or text line, and a
    // parent process can rely on the first line being the port.
    print_line({{QStringLiteral("port"), server.serverPort()}});
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        // Input bytes are read and thrown away; zero (end of input) or an error ends the server.
        // The notifier is switched off first, because a closed pipe stays readable and would go on
        // firing until the loop has ended.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    // quit makes exec return 0, so closing standard input gives a successful exit.
    return QCoreApplication::exec();
}

// A pinned open; the text, when given, goes out once trusted and the connection is closed before the answer.
int connect_pinned(const QString& url, const QString& installation_id, const QString& pin_hex,
                   const std::optional<QString>& text)
{
    Companion_websocket socket;
    // Holds the answer for the case where no signal settles the attempt. The timer below therefore
    // needs only to quit the loop, and this "timed out" result is what gets printed.
    QJsonObject outcome{{QStringLiteral("trusted"), false},
                        {QStringLiteral("reason"), QStringLiteral("timed out")}};
    // The handlers capture locals by reference. That holds because the event loop runs inside this
    // function, so the locals outlive each call made from it.
    auto finish = [&outcome](const QJsonObject& result) {
        outcome = result;
        QCoreApplication::quit();
    };
    auto refused = [&finish](const QString& reason) {
        finish({{QStringLiteral("trusted"), false}, {QStringLiteral("reason"), reason}});
    };
    qint64 sent = 0;
    QObject::connect(&socket, &Companion_websocket::trust_rejected, refused);
    QObject::connect(&socket, &Companion_websocket::error_occurred,
                     [&socket, &refused] { refused(socket.error_string()); });
    QObject::connect(&socket, &Companion_websocket::trusted_connected, [&] {
        if (text)
            sent = socket.send_text_message(*text);
        socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    });
    // The answer waits for the connection to end after the close requested above, so a given text
    // has gone out before the process exits. Without a text, "sent" stays 0.
    QObject::connect(&socket, &Companion_websocket::disconnected, [&] {
        finish({{QStringLiteral("trusted"), true}, {QStringLiteral("sent"), sent}});
    });
    QTimer::singleShot(10000, [] { QCoreApplication::quit(); });
    // The conversion doesn't check the length, so 62 hex digits give a 31-byte pin. It is open
    // that refuses it, with a reason that becomes the outcome.
    const QByteArray pin = QByteArray::fromHex(pin_hex.toLatin1());
    // A target refused by the rules emits trust_rejected from within open, so the outcome is
    // already set when it returns false. The loop must not be entered then: the quit has already
    // happened without effect, and exec would wait for the timer.
    if (socket.open({QUrl(url), installation_id, pin, {}}, nullptr))
        QCoreApplication::exec();
    // This outcome has no "ok" member, so it is printed directly and the exit code is taken from
    // "trusted".
    print_line(outcome);
    return outcome.value(QLatin1String("trusted")).toBool() ? 0 : 1;
}

// Any mode other than "begin" is treated as a claim, so the caller must have checked the word
// first, as run does.
int attempt(const QString& mode, const QString& root, const QString& client_id, const QString& credential_id)
{
    QString error;
    const std::optional<Connection_attempt> made =
        mode == QLatin1String("begin")
            ? begin_companion_connection_attempt(client_id, credential_id, root, &error)
            : claim_companion_connection_attempt(client_id, credential_id, root, &error);
    if (!made)
        return failure(error);
    QJsonObject object = encode_connection_attempt(*made);
    // The encoded attempt is extended with "ok", without which answer would report a successful
    // attempt as exit code 1.
    object.insert(QStringLiteral("ok"), true);
    return answer(object);
}

// Counts include the program name, so "seal ROOT account_identity_key CONTEXT" has size 5.
// Optional positions are read with value, which gives an empty string when the argument is absent;
// the index operator is used after the size has been checked. A known command with a wrong number
// of arguments ends as "unknown command".
int run(const QStringList& arguments)
{
    const QString command = arguments.value(1);
    const bool identity_key = arguments.value(3) == QLatin1String("account_identity_key");
    if (command == QLatin1String("seal") && arguments.size() == 5 && identity_key)
        return seal(arguments[2], arguments[4].toUtf8());
    if (command == QLatin1String("open") && arguments.size() == 5 && identity_key)
        return open(arguments[2], arguments[4].toUtf8());
    if (command == QLatin1String("mkdir") && arguments.size() == 4)
        return make_directory(arguments[2], arguments[3]);
    if (command == QLatin1String("installation-id") && arguments.size() == 3)
        return installation_id(arguments[2]);
    if (command == QLatin1String("preflight") && arguments.size() == 2)
        return preflight();
    if (command == QLatin1String("decode") && arguments.size() == 2)
        return decode(Message_size_class::standard);
    if (command == QLatin1String("decode") && arguments.size() == 3 &&
        arguments[2] == QLatin1String("--large"))
        return decode(Message_size_class::large);
    if (command == QLatin1String("serve") && arguments.size() == 4)
        return serve(arguments[2], arguments[3], QStringLiteral("127.0.0.1"));
    if (command == QLatin1String("serve") && arguments.size() == 6 && arguments[4] == QLatin1String("--host"))
        return serve(arguments[2], arguments[3], arguments[5]);
    if (command == QLatin1String("connect") && arguments.size() == 5)
        return connect_pinned(arguments[2], arguments[3], arguments[4], std::nullopt);
    if (command == QLatin1String("connect") && arguments.size() == 7 &&
        arguments[5] == QLatin1String("--text"))
        return connect_pinned(arguments[2], arguments[3], arguments[4], arguments[6]);
    const bool attempt_mode =
        arguments.value(2) == QLatin1String("begin") || arguments.value(2) == QLatin1String("claim");
    if (command == QLatin1String("attempt") && arguments.size() == 6 && attempt_mode)
        return attempt(arguments[2], arguments[3], arguments[4], arguments[5]);
    return failure(QStringLiteral("unknown command"));
}

}
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before run, since the event loops of serve and connect_pinned depend on it.
    QCoreApplication application(argc, argv);
    return sorvane::companion::run(QCoreApplication::arguments());
}
