#pragma once

#include "hosted_worker/qvx_headless_worker.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace hosted_worker_test {

// The package directory of a test plug-in and its library's absolute path.
QString test_package(const char* name);
QString test_library(const char* name);

// A start envelope with session "7" and the payload.
QByteArray test_envelope(const QJsonObject& payload);

// A headless start of a test plug-in whose payload journals into a file of its own.
class Headless_run {
public:
    // The payload's "journal" is set to this run's journal file.
    qvx::Qvx_neutral_worker_start_result start(const char* name, QJsonObject payload = {});
    // The journal's lines, or the entry names only.
    QStringList journal_lines() const;
    QStringList journal_entries() const;

private:
    QTemporaryDir directory;
};

}
