// One pairing codec operation per run, answered with one JSON line: exit 0 accepted, 1 refused. Secrets
// come only on standard input and are never printed.
//   decode bundle|request|response                       (the document on standard input)
//   identity --profile DIR
//   sign-local --profile DIR                             (the request's members and "expires_at_ms")
//   verify-local --installation-id ID --expires-at-ms N  (the local request on standard input)
#include "companion/pairing_base64url.h"
#include "companion/pairing_codecs.h"
#include "companion/pairing_installation_identity.h"
#include "companion/secret_bytes.h"
#include "companion/signed_pairing_request.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace sorvane::companion {
namespace {

// The return value becomes the process exit status, since run and main pass it up unchanged.
int answer(const QJsonObject& object, bool accepted)
{
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and a caller can read exactly one line.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
    return accepted ? 0 : 1;
}

int refuse(const QString& error)
{
    return answer({{QStringLiteral("error"), error}}, false);
}

QByteArray standard_input()
{
    // If standard input cannot be opened the result is an empty array, which the callers handle
    // just like empty input.
    QFile input;
    return input.open(stdin, QIODevice::ReadOnly) ? input.readAll() : QByteArray();
}

int decode(const QString& kind)
{
    QByteArray bytes = standard_input();
    bool valid = false;
    // run lets only three words through, so the last branch can take "response" without testing
    // for it.
    if (kind == QLatin1String("bundle"))
        valid = decode_pairing_bundle(bytes).has_value();
    else if (kind == QLatin1String("request"))
        valid = decode_pairing_request(bytes).has_value();
    else
        valid = decode_pairing_response(bytes).has_value();
    // These documents can carry a pairing secret or a credential, so the bytes are wiped once the
    // verdict is known, before anything is printed.
    wipe_bytes(bytes);
    return answer({{QStringLiteral("valid"), valid}}, valid);
}

int identity(const QString& profile)
{
    QString error;
    const auto loaded = load_or_create_pairing_installation_identity(profile, &error);
    if (!loaded)
        return refuse(error);
    return answer({{QStringLiteral("public_key"), encode_base64url(loaded->public_key)}}, true);
}

int sign_local(const QString& profile)
{
    QByteArray input = standard_input();
    // Text that is not a JSON object gives an empty object, and missing members become empty
    // strings, an empty scope or 0. A refusal then rests on the encoder returning no bytes.
    const QJsonObject object = QJsonDocument::fromJson(input).object();
    wipe_bytes(input);
    QSet<QString> scope;
    for (const QJsonValue& name : object.value(QLatin1String("capability_scope")).toArray())
        scope.insert(name.toString());
    const Pairing_wire_request request{object.value(QLatin1String("installation_id")).toString(),
                                       object.value(QLatin1String("pairing_secret")).toString(),
                                       object.value(QLatin1String("device_label")).toString(), scope,
                                       object.value(QLatin1String("optional_relay_version")).toInt()};
    // Secret and scope come from the request itself, so the two agree and the expiry is the only
    // value the offer adds.
    const Pairing_offer offer{request.pairing_secret,
                              object.value(QLatin1String("expires_at_ms")).toInteger(), scope};
    QString error;
    const auto loaded = load_or_create_pairing_installation_identity(profile, &error);
    if (!loaded)
        return refuse(error);
    QByteArray local = encode_local_pairing_request(request, offer, *loaded, nullptr);
    if (local.isEmpty())
        return refuse(QStringLiteral("the request could not be signed"));
    // The exit status is held so that the signed bytes can be wiped after they are copied into the
    // answer.
    const int result = answer({{QStringLiteral("local_request"), QString::fromLatin1(local)}}, true);
    wipe_bytes(local);
    return result;
}

int verify_local(const QString& installation_id, const QString& expiry_text)
{
    bool number = false;
    const qint64 expires_at_ms = expiry_text.toLongLong(&number);
    QByteArray input = standard_input();
    // Piped text often ends with a newline that is not part of the request. One is dropped; of
    // two, one stays.
    if (input.endsWith('\n'))
        input.chop(1);
    // toLongLong clears number for text that is not an integer or does not fit 64 bits. The
    // decoder is then skipped and the answer is valid false with an empty key.
    const auto verified =
        number ? decode_local_pairing_request(input, installation_id, expires_at_ms) : std::nullopt;
    wipe_bytes(input);
    const bool valid = verified && verified->proof;
    return answer({{QStringLiteral("valid"), valid},
                   {QStringLiteral("public_key"),
                    valid ? encode_base64url(verified->proof->device_public_key) : QString()}},
                  valid);
}

int run(const QStringList& arguments)
{
    // value gives an empty string past the end of the list, so a short command line reaches the
    // refusal instead of indexing out of range.
    const QString command = arguments.value(1);
    const QString kind = arguments.value(2);
    if (command == QLatin1String("decode") && arguments.size() == 3 &&
        (kind == QLatin1String("bundle") || kind == QLatin1String("request") ||
         kind == QLatin1String("response")))
        return decode(kind);
    const bool profile = arguments.size() == 4 && kind == QLatin1String("--profile");
    if (command == QLatin1String("identity") && profile)
        return identity(arguments[3]);
    if (command == QLatin1String("sign-local") && profile)
        return sign_local(arguments[3]);
    // Six counts the program name: program, verify-local, --installation-id, ID, --expires-at-ms,
    // N. That puts the two values at 3 and 5.
    if (command == QLatin1String("verify-local") && arguments.size() == 6 &&
        kind == QLatin1String("--installation-id") && arguments[4] == QLatin1String("--expires-at-ms"))
        return verify_local(arguments[3], arguments[5]);
    return refuse(QStringLiteral("unknown command"));
}

}
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    return sorvane::companion::run(QCoreApplication::arguments());
}
