/*
 * Launches the probe program as a child process with a throwaway profile and collects its exit
 * code, output lines and error text. json_array then turns one such line into values. A run that
 * cannot be set up, or does not finish in time, comes back with exit code -1 and no output.
 */
#include "tests/e2e/probe_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace sorvane::probe {

Probe_run run_probe(const QString& repository, const QStringList& steps, QSize screen)
{
    // Declared before the process, so on a timeout QProcess kills the child first and the
    // directory is removed after it.
    QTemporaryDir profile;
    // The offscreen screen is 800 x 600 unless configured, and the window would shrink to it.
    const QJsonObject probe_screen{{QStringLiteral("name"), QStringLiteral("probe")},
                                   {QStringLiteral("x"), 0},
                                   {QStringLiteral("y"), 0},
                                   {QStringLiteral("width"), screen.width()},
                                   {QStringLiteral("height"), screen.height()},
                                   {QStringLiteral("logicalDpi"), 96}};
    const QByteArray configuration =
        QJsonDocument(QJsonObject{{QStringLiteral("screens"), QJsonArray{probe_screen}}}).toJson();
    const QString screen_file_path = profile.filePath(QStringLiteral("offscreen_screen.json"));
    QFile screen_file(screen_file_path);
    if (!screen_file.open(QIODevice::WriteOnly) || screen_file.write(configuration) != configuration.size())
        return Probe_run{};
    screen_file.close();
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + screen_file_path);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SORVANE_UI_PROBE),
                QStringList{QStringLiteral("--user-data-dir=") + profile.path(), repository} + steps);
    Probe_run run;
    // Also false when the program could not be started.
    if (!probe.waitForFinished(240000))
        return run;
    run.exit_code = probe.exitCode();
    run.lines = probe.readAllStandardOutput().split('\n');
    // Output "a\nb\n" splits into "a", "b" and an empty piece, which is dropped here.
    run.lines.removeAll(QByteArray());
    run.errors = probe.readAllStandardError();
    return run;
}

QJsonArray json_array(const QByteArray& line)
{
    // A line that holds no JSON array yields an empty one.
    return QJsonDocument::fromJson(line).array();
}

}
