#pragma once

// Runs the worker probe to its end with TMPDIR set, expecting exit 0, and reads its output lines as JSON.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace hosted_worker_test {

QList<QJsonObject> probe_lines(const QString& probe, const QStringList& arguments, const QString& tmpdir);

}
