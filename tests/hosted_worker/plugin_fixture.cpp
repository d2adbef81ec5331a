/*
 * Starts a named test plug-in in the headless worker and reads back the calls it journalled.
 * start() hands the plug-in a file path in the run's temporary directory, and the journal readers
 * open that same path. The plug-in appends, so repeated starts on one Headless_run share one
 * journal.
 */
#include "plugin_fixture.h"

#include <QFile>
#include <QJsonDocument>

namespace hosted_worker_test {

using qvx::Qvx_neutral_worker_start_request;
using qvx::Qvx_neutral_worker_start_result;

QString test_package(const char* name)
{
    return QStringLiteral(HOSTED_WORKER_TEST_PACKAGES "/") + QString::fromUtf8(name);
}

QString test_library(const char* name)
{
    // The name is used twice: "wake" gives wake/libwake.so under the packages directory.
    return test_package(name) + QStringLiteral("/lib") + QString::fromUtf8(name) + QStringLiteral(".so");
}

QByteArray test_envelope(const QJsonObject& payload)
{
    const QJsonObject envelope{{"framework", QJsonObject{{"session_id", "7"}}},
                               {"product", QJsonObject{{"name", "hosted_worker"}, {"payload", payload}}}};
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

Qvx_neutral_worker_start_result Headless_run::start(const char* name, QJsonObject payload)
{
    // Replaces any "journal" the caller supplied, in the by-value copy only.
    payload.insert(QStringLiteral("journal"), directory.filePath(QStringLiteral("journal")));
    Qvx_neutral_worker_start_request request;
    request.package_dir = test_package(name);
    request.assets_dir = request.package_dir + QStringLiteral("/assets");
    request.library_path = test_library(name);
    request.start_envelope = test_envelope(payload);
    request.worker_generation = 1;
    return qvx::start_qvx_neutral_headless_worker(request);
}

QStringList Headless_run::journal_lines() const
{
    QFile file(directory.filePath(QStringLiteral("journal")));
    // The file first appears with a journalled call, so failing to open it reads as no calls.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Each entry ends in a newline; skipping empty parts drops the empty piece after the last.
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList Headless_run::journal_entries() const
{
    QStringList entries;
    // "qvx_on_wake cookie=5" yields "qvx_on_wake"; a line without details is kept whole.
    for (const QString& line : journal_lines())
        entries.append(line.section(u' ', 0, 0));
    return entries;
}

}
