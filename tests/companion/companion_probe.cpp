// One companion storage operation per run, answered with one JSON line: exit 0 on success, else 1.
//   seal ROOT account_identity_key CONTEXT      (secret on standard input)
//   open ROOT account_identity_key CONTEXT
//   mkdir ROOT RELATIVE
//   installation-id ROOT
//   preflight                                   (JSON text on standard input)
//   decode [--large]                            (one wire message on standard input)
#include "companion/companion_preflight_limits.h"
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
#include <QStringList>

#include <cstdio>
#include <optional>

namespace sorvane::companion {
namespace {

int answer(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
    return object.value(QLatin1String("ok")).toBool() ? 0 : 1;
}

int failure(const QString& error)
{
    return answer({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

int seal(const QString& root, const QByteArray& context)
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return failure(input.errorString());
    QByteArray secret = input.readAll();
    QString error;
    const bool sealed = write_profile_protected_secret_atomically(Profile_record::account_identity_key,
                                                                  secret, context, root, &error);
    wipe_bytes(secret);
    if (!sealed)
        return failure(error);
    return answer(
        {{QStringLiteral("ok"), true},
         {QStringLiteral("path"), profile_record_path(Profile_record::account_identity_key, root)}});
}

int open(const QString& root, const QByteArray& context)
{
    QString error;
    std::optional<QByteArray> secret =
        read_profile_protected_secret(Profile_record::account_identity_key, context, root, &error);
    if (!secret)
        return failure(error);
    const qsizetype size = secret->size();
    const QByteArray digest = QCryptographicHash::hash(*secret, QCryptographicHash::Sha256).toHex();
    wipe_bytes(*secret);
    return answer({{QStringLiteral("ok"), true},
                   {QStringLiteral("bytes"), static_cast<qint64>(size)},
                   {QStringLiteral("sha256"), QString::fromLatin1(digest)}});
}

int make_directory(const QString& root, const QString& relative)
{
    QString error;
    const std::optional<QString> path = create_profile_owned_directory(root, relative, &error);
    if (!path)
        return failure(error);
    return answer({{QStringLiteral("ok"), true}, {QStringLiteral("path"), *path}});
}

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
    static constexpr const char* names[] = {"object", "array", "other"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

int preflight()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return failure(input.errorString());
    const Json_preflight_result result =
        preflight_json(input.readAll(), k_companion_preflight_limits, nullptr);
    answer({{QStringLiteral("error"), error_code_name(result.error)},
            {QStringLiteral("message"), result.message.isNull() ? QJsonValue() : QJsonValue(result.message)},
            {QStringLiteral("root_kind"), root_kind_name(result.root_kind)},
            {QStringLiteral("value_count"), result.value_count}});
    return result.error == Json_preflight_error_code::none ? 0 : 1;
}

int decode(Message_size_class size_class)
{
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
    const Decode_result again = decode_message(encode_message(*result.message, nullptr), size_class);
    return answer({{QStringLiteral("ok"), true},
                   {QStringLiteral("type"), QLatin1String(type_names[result.message->index()])},
                   {QStringLiteral("admitted_wire_bytes"), result.admitted_wire_bytes},
                   {QStringLiteral("admitted_json_values"), result.admitted_json_values},
                   {QStringLiteral("reencoded"), again.message == result.message}});
}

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
    return failure(QStringLiteral("unknown command"));
}

}
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    return sorvane::companion::run(QCoreApplication::arguments());
}
