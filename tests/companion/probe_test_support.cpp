/*
 * Runs the companion_probe program from the test's own directory and gathers its exit code, raw
 * output and parsed JSON; an exit code still at -1 tells the caller that it did not start or
 * finish in time.
 */
#include "probe_test_support.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

namespace sorvane::companion::test {

Probe_answer run_probe(const QStringList& arguments, const QByteArray& input)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/companion_probe"), arguments);
    Probe_answer answer;
    if (!probe.waitForStarted(30000))
        return answer;
    probe.write(input);
    probe.closeWriteChannel();
    if (!probe.waitForFinished(60000))
        return answer;
    answer.exit_code = probe.exitCode();
    answer.line = probe.readAllStandardOutput();
    answer.json = QJsonDocument::fromJson(answer.line).object();
    return answer;
}

}
