// What a start takes from the session's properties: the host program and worker library it runs, the host's
// environment and the start envelope the worker receives.

#include "framework/program_directory.h"
#include "hosted_worker/hosted_worker_forwarded_providers.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_runtime.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace qvx {
namespace {

const QString host_program = QStringLiteral("qvx_hosted_worker_host");
const QString host_program_exe = QStringLiteral("qvx_hosted_worker_host.exe");

QString resolve_app_relative_path(const QString& path)
{
    if (path.isEmpty())
        return path;
    if (QFileInfo(path).isRelative())
        return QDir(qvx::program_directory()).filePath(path);
    return QFileInfo(path).absoluteFilePath();
}

// A bare program name would be looked up on PATH by the spawn, which may hold anyone's program of that name:
// only the copy shipped beside the application or in its lib/ directory is taken.
QString shipped_host_program(const QString& name)
{
    const QDir application(qvx::program_directory());
    for (const QString& candidate : {application.filePath(name), application.filePath(QStringLiteral("lib/") + name)}) {
        const QFileInfo file(candidate);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return QString();
}

QJsonObject worker_payload_object(const QString& payload)
{
    if (payload.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    return {{QStringLiteral("worker_payload"), payload}};
}

}

std::vector<std::string> environment_overrides_to_std_strings(const QStringList& overrides)
{
    std::vector<std::string> entries;
    entries.reserve(static_cast<std::size_t>(overrides.size()));
    for (const QString& entry : overrides)
        entries.push_back(entry.toStdString());
    return entries;
}

bool QVX_Hosted_worker_session::resolve_and_validate_paths(QString& host_path, QString& dll_path)
{
    host_path = d->host_executable_path.isEmpty()
                    ? QString::fromStdString(QVX_RemoteRuntime::default_hosted_worker_host_executable_path())
                    : resolve_app_relative_path(d->host_executable_path);
    dll_path = resolve_app_relative_path(d->worker_dll_path);
    if (dll_path.isEmpty()) {
        set_last_error(QStringLiteral("worker_dll_path is not set"));
        return false;
    }
    if (!QFileInfo::exists(dll_path)) {
        set_last_error(QStringLiteral("Worker DLL not found: %1").arg(dll_path));
        return false;
    }
    if (host_path.isEmpty())
        return true;
    if (host_path == host_program || host_path == host_program_exe) {
        const QString shipped = shipped_host_program(host_path);
        if (shipped.isEmpty()) {
            set_last_error(QStringLiteral("Host executable not found: %1").arg(host_path));
            return false;
        }
        host_path = shipped;
        return true;
    }
    if (QFileInfo::exists(host_path))
        return true;
    set_last_error(QStringLiteral("Host executable not found: %1").arg(host_path));
    return false;
}

QString QVX_Hosted_worker_session::build_start_payload_json() const
{
    const QJsonObject payload = worker_payload_object(d->worker_start_payload);
    QJsonObject framework{
        {QStringLiteral("session_id"), QString::number(session_id())},
        {QStringLiteral("ui_bridge_name"), QString::fromStdString(QVX_RemoteRuntime::ui_bridge_name())},
    };
    if (!d->event_bridge_name.isEmpty())
        framework.insert(QStringLiteral("event_bridge_name"), d->event_bridge_name);
    const Provider_bridge_identity bridge = d->forwarding->bridge_identity();
    if (!bridge.name.isEmpty() && !bridge.token.isEmpty()) {
        framework.insert(QStringLiteral("provider_bridge_name"), bridge.name);
        framework.insert(QStringLiteral("provider_bridge_token"), bridge.token);
    }
    const QJsonObject product{{QStringLiteral("name"), QStringLiteral("hosted_worker")},
                              {QStringLiteral("payload"), payload}};
    const QJsonObject envelope{{QStringLiteral("framework"), framework}, {QStringLiteral("product"), product}};
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

}
