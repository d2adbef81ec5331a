// One pairing authority operation per run, answered with one JSON line: {"ok":true,...} with exit 0, or
// {"ok":false,"code","stage","message"} with exit 1. Secrets given to the tool come on the first line of
// standard input and are printed only where the command's answer is that secret.
//   pairing_authority_tool --profile DIR --installation-id ID [--now MS] [--scope A,B] CMD
//   open-window                                                (answers "pairing_secret")
//   admit --source ADDR                                        (pairing secret on standard input)
//   authenticate --credential-id ID --mode plain|pending|commit (credential on standard input)
//   devices
//   hold --ms N                                                (answers once the lock is held, then holds it)
#include "companion/companion_pairing_authority.h"
#include "companion/secret_bytes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace sorvane::companion {
namespace {

// An empty now selects the real clock. A hold_ms of -1 means that --ms was not given, which run()
// relies on to refuse a hold without a duration.
struct Tool_options {
    QString profile;
    QString installation_id;
    std::optional<qint64> now;
    QSet<QString> scope{QStringLiteral("pairing.device_identity")};
    QString command;
    QString source;
    QString credential_id;
    QString mode;
    qint64 hold_ms = -1;
};

int answer(QJsonObject object, bool ok)
{
    object.insert(QStringLiteral("ok"), ok);
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    // Output to a pipe is buffered, so without the flush a caller of hold would not see the line
    // until the sleep had ended and the process exited.
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int refuse(const Pairing_error& error)
{
    return answer({{QStringLiteral("code"), pairing_error_code_name(error.code)},
                   {QStringLiteral("stage"), pairing_error_stage_name(error.stage)},
                   {QStringLiteral("message"), error.message}},
                  false);
}

int usage(const QString& message)
{
    // Usage errors take the same JSON shape as the authority's own refusals, so a caller has one
    // format to parse.
    return refuse(Pairing_error{Pairing_error_code::invalid_request, message, Pairing_error_stage::none});
}

QString first_input_line()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return {};
    // At most 4096 bytes are read, and a longer line is cut there. The loop strips both "\n" and
    // "\r\n" endings. Only the byte buffer is wiped here; the returned text is a separate copy
    // that the caller has to wipe. If standard input cannot be opened, the result is an empty
    // text, which goes on to the authority like any other secret.
    QByteArray line = input.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    QString text = QString::fromUtf8(line);
    wipe_bytes(line);
    return text;
}

// A comma-separated list of capability names.
QSet<QString> scope_from(const QString& list)
{
    // Repeated names collapse and empty parts are kept: "A,B,A" gives A and B, while "A," gives A
    // and an empty name.
    const QStringList names = list.split(QLatin1Char(','));
    return QSet<QString>(names.begin(), names.end());
}

std::optional<Tool_options> parse_options(const QStringList& arguments)
{
    Tool_options options;
    // Walks the arguments after the program name, taking an option together with its value. For
    // "--profile d devices", index 1 is the option, index 2 is consumed as its value, and index 3
    // becomes the command. An option given twice keeps its last value, but a second command
    // refuses the whole line.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool has_value = i + 1 < arguments.size();
        const QString value = has_value ? arguments[i + 1] : QString();
        if (!argument.startsWith(QLatin1String("--"))) {
            if (!options.command.isEmpty())
                return std::nullopt;
            options.command = argument;
            continue;
        }
        if (!has_value)
            return std::nullopt;
        // Steps over the value, so a value that itself begins with "--" is not read as an option.
        ++i;
        // Only --now and --ms can clear this flag, when their value is not a number. A negative
        // number passes: "--ms -5" is accepted here and refused in run().
        bool number_ok = true;
        if (argument == QLatin1String("--profile"))
            options.profile = value;
        else if (argument == QLatin1String("--installation-id"))
            options.installation_id = value;
        else if (argument == QLatin1String("--now"))
            options.now = value.toLongLong(&number_ok);
        else if (argument == QLatin1String("--scope"))
            options.scope = scope_from(value);
        else if (argument == QLatin1String("--source"))
            options.source = value;
        else if (argument == QLatin1String("--credential-id"))
            options.credential_id = value;
        else if (argument == QLatin1String("--mode"))
            options.mode = value;
        else if (argument == QLatin1String("--ms"))
            options.hold_ms = value.toLongLong(&number_ok);
        else
            return std::nullopt;
        if (!number_ok)
            return std::nullopt;
    }
    // Only the profile and the command are required here. A missing installation id stays empty
    // and is left for load() to judge.
    if (options.profile.isEmpty() || options.command.isEmpty())
        return std::nullopt;
    return options;
}

int open_window(Companion_pairing_authority& authority, const Tool_options& options)
{
    Pairing_error error;
    std::optional<Pairing_offer> offer =
        authority.begin_pairing_window(options.scope, &error, Pending_pairing_policy::replace_pending);
    if (!offer)
        return refuse(error);
    // The secret is the answer to this command, so it has to be printed before it is wiped.
    const int code = answer({{QStringLiteral("pairing_secret"), offer->pairing_secret}}, true);
    wipe_text(offer->pairing_secret);
    return code;
}

int admit(Companion_pairing_authority& authority, const Tool_options& options)
{
    Pairing_request request;
    // Taken from the loaded authority, so this field cannot disagree with the profile. The scope
    // comes from the options, and without --scope it is the same default that open-window uses.
    request.installation_id = authority.installation_id();
    request.source_address = options.source;
    request.pairing_secret = first_input_line();
    request.device_label = QStringLiteral("pairing_authority_tool");
    request.capability_scope = options.scope;
    Pairing_error error;
    std::optional<Prepared_device_credential> prepared = authority.prepare_device_credential(request, &error);
    // Wiped before the result is looked at, so the refusal path clears the secret too.
    wipe_text(request.pairing_secret);
    if (!prepared)
        return refuse(error);
    const int code = answer({{QStringLiteral("credential_id"), prepared->device.credential_id},
                             {QStringLiteral("credential"), prepared->credential}},
                            true);
    wipe_text(prepared->credential);
    return code;
}

int authenticate(Companion_pairing_authority& authority, const Tool_options& options)
{
    QString credential = first_input_line();
    Credential_authentication result;
    // An unknown mode leaves result.device empty and fills in the error, so it leaves through the
    // same wipe and the same refusal as a failed authentication.
    if (options.mode == QLatin1String("plain"))
        result = authority.authenticate(options.credential_id, credential);
    else if (options.mode == QLatin1String("pending"))
        result = authority.authenticate_including_pending(options.credential_id, credential);
    else if (options.mode == QLatin1String("commit"))
        result = authority.authenticate_or_commit_pending(options.credential_id, credential);
    else
        result.error = Pairing_error{Pairing_error_code::invalid_request, QStringLiteral("unknown mode"),
                                     Pairing_error_stage::none};
    wipe_text(credential);
    if (!result.device)
        return refuse(result.error);
    return answer({{QStringLiteral("committed"), result.committed}}, true);
}

int devices(const Companion_pairing_authority& authority)
{
    QJsonArray list;
    for (const Paired_device_record& record : authority.devices())
        list.append(QJsonObject{{QStringLiteral("credential_id"), record.credential_id},
                                {QStringLiteral("revoked"), record.revoked}});
    // The answer gives the expiry time of the pending credential, or null when there is none, so
    // the "pending" key is present in both cases.
    const std::optional<qint64> pending = authority.active_pending_credential_expires_at_ms();
    return answer(
        {{QStringLiteral("devices"), list},
         {QStringLiteral("pending"), pending ? QJsonValue(*pending) : QJsonValue(QJsonValue::Null)}},
        true);
}

int run(const QStringList& arguments)
{
    const std::optional<Tool_options> options = parse_options(arguments);
    if (!options)
        return usage(
            QStringLiteral("usage: pairing_authority_tool --profile DIR --installation-id ID [--now MS] "
                           "[--scope A,B] CMD"));
    // Copied out so that the clock closure holds its own value. With --now the clock stands still
    // for the whole run.
    const std::optional<qint64> now = options->now;
    Pairing_error error;
    // The authority lives until run() returns, and its lock with it. That is what lets hold keep
    // the profile locked simply by sleeping.
    std::optional<Companion_pairing_authority> authority = Companion_pairing_authority::load(
        options->installation_id, options->profile,
        [now] { return now ? *now : QDateTime::currentMSecsSinceEpoch(); }, &error);
    if (!authority)
        return refuse(error);
    const QString& command = options->command;
    if (command == QLatin1String("open-window"))
        return open_window(*authority, *options);
    if (command == QLatin1String("admit"))
        return admit(*authority, *options);
    if (command == QLatin1String("authenticate"))
        return authenticate(*authority, *options);
    if (command == QLatin1String("devices"))
        return devices(*authority);
    // Without a non-negative --ms this does not match, and hold falls through to the unknown
    // command answer.
    if (command == QLatin1String("hold") && options->hold_ms >= 0) {
        // Answered before the sleep, so a caller that has read the line knows the profile is
        // already locked.
        answer({}, true);
        QThread::msleep(static_cast<unsigned long>(options->hold_ms));
        return 0;
    }
    return usage(QStringLiteral("unknown command"));
}

}
}

int main(int argc, char** argv)
{
    // The application object must exist before QCoreApplication::arguments() is called.
    QCoreApplication application(argc, argv);
    return sorvane::companion::run(QCoreApplication::arguments());
}
