/*
 * Runs the probe program to its end and parses the last line of its standard output, giving an
 * empty object when that line is no JSON object.
 */
#include "run_remote_probe.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace qvx::test {

QJsonObject run_remote_probe(const QStringList& arguments, const QProcessEnvironment& environment,
                             const std::string& working)
{
    QProcess probe;
    if (!working.empty())
        probe.setWorkingDirectory(QString::fromStdString(working));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(REMOTE_PROBE), arguments);
    if (!probe.waitForFinished(90000)) {
        probe.kill();
        // Waits for the killed process to end before the QProcess goes out of scope.
        probe.waitForFinished();
        ADD_FAILURE() << "remote_probe did not finish";
        return {};
    }
    // A failed expectation does not return, so the caller still gets whatever answer was printed.
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The transport may log a line of its own before the answer.
    return QJsonDocument::fromJson(probe.readAllStandardOutput().trimmed().split('\n').last()).object();
}

}
