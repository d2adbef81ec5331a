/*
 * Starts a program, waits for it and turns each non-empty line of its standard output into a JSON
 * object.
 */
#include "tests/hosted_worker/support/probe_lines.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace hosted_worker_test {

QList<QJsonObject> probe_lines(const QString& probe, const QStringList& arguments, const QString& tmpdir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", tmpdir);
    process.setProcessEnvironment(environment);
    process.start(probe, arguments);
    const bool finished = process.waitForFinished(60000);
    // Read before the checks, so their failure messages can show what was printed.
    const QByteArray output = process.readAllStandardOutput();
    EXPECT_TRUE(finished) << "the probe printed:\n" << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString() << "the probe printed:\n"
                                     << output.toStdString();
    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        // A final newline leaves an empty last piece. A line that is not a JSON object still adds
        // an empty object, so the count stays.
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

}
