// A second process for the client credential store's tests, answering with one JSON line:
//   companion_lock_holder --root DIR hold
//       takes the client lock, answers {"holding":true} and keeps the lock until killed
//   companion_lock_holder --root DIR --client-id ID stage --credential-id ID --installation-id ID
//       stages a pending credential (its secret drawn here) and answers {"ok","error","conflict"}
#include "companion/client_credential_store.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_base64url.h"
#include "companion/secret_bytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QThread>

#include <cstdio>

namespace sorvane::companion {
namespace {

// The flush matters for hold, which never returns after answering: on a pipe the line would stay
// in the buffer and the waiting parent would not see it. The code is handed back so callers can
// return it as the exit status.
int answer(const QJsonObject& object, int code)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
    return code;
}

// Gives the argument after the first occurrence of the name, or an empty string if the name is
// absent or comes last.
QString option(const QStringList& arguments, const char* name)
{
    const qsizetype at = arguments.indexOf(QLatin1String(name));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

int hold(const QString& root)
{
    QString error;
    // QLockFile does not create missing directories, so the directory must exist before the lock
    // is tried.
    if (!ensure_companion_endpoint_directory(root, &error))
        return answer({{QStringLiteral("holding"), false}, {QStringLiteral("error"), error}}, 1);
    QLockFile lock(QDir(companion_endpoint_directory_path(root))
                       .filePath(QStringLiteral("paired_client_credential.lock")));
    // Zero keeps this object from treating an existing lock as stale because of its age.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(30000))
        return answer({{QStringLiteral("holding"), false}}, 1);
    answer({{QStringLiteral("holding"), true}}, 0);
    // The lock is a local object whose destructor releases it, so the function must not return
    // while the lock is needed.
    for (;;)
        QThread::sleep(60);
}

int stage(const QStringList& arguments)
{
    Pending_client_credential pending;
    // A reference into pending, so the fields set below are the ones that get staged.
    Stored_client_credential& credential = pending.credential;
    credential.credential_id = option(arguments, "--credential-id");
    QByteArray secret = random_bytes(32);
    credential.credential = encode_base64url(secret);
    wipe_bytes(secret);
    credential.capability_scope = {QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")};
    credential.target.url = QUrl(QStringLiteral("wss://127.0.0.1:45123/companion"));
    credential.target.installation_id = option(arguments, "--installation-id");
    credential.target.leaf_certificate_sha256 = QByteArray(32, '\x5a');
    pending.expires_at_ms = 1767225600000;
    QString error;
    Pending_client_credential_stage_failure failure = Pending_client_credential_stage_failure::none;
    const bool ok = stage_pending_client_credential(pending, option(arguments, "--client-id"),
                                                    option(arguments, "--root"), &error, nullptr, &failure);
    // The text form is wiped only after staging, which still reads it; the raw bytes were wiped as
    // soon as they were encoded.
    wipe_text(credential.credential);
    // A conflict exits with 1 like any other failure, so the caller has to read the JSON to tell
    // them apart.
    return answer(
        {{QStringLiteral("ok"), ok},
         {QStringLiteral("error"), error},
         {QStringLiteral("conflict"), failure == Pending_client_credential_stage_failure::pending_conflict}},
        ok ? 0 : 1);
}

}
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString root = sorvane::companion::option(arguments, "--root");
    // The command word is looked for anywhere among the arguments, and hold wins if both are
    // present.
    if (arguments.contains(QLatin1String("hold")))
        return sorvane::companion::hold(root);
    if (arguments.contains(QLatin1String("stage")))
        return sorvane::companion::stage(arguments);
    // Exit status 2 separates a wrong command line from a command that ran and failed with 1.
    return sorvane::companion::answer({{QStringLiteral("error"), QStringLiteral("unknown command")}}, 2);
}
