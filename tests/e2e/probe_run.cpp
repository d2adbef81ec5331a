#include "tests/e2e/probe_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace sorvane::probe {
namespace {

constexpr char k_screen_configuration[] =
    R"({"screens": [{"name": "probe", "x": 0, "y": 0, "width": 1920, "height": 1200, "logicalDpi": 96}]})";

}

Probe_run run_probe(const QString& repository, const QStringList& steps)
{
    QTemporaryDir profile;
    // The offscreen screen is 800 x 600 unless configured, and the window would shrink to it.
    const QString screen = profile.filePath(QStringLiteral("offscreen_screen.json"));
    QFile screen_file(screen);
    if (!screen_file.open(QIODevice::WriteOnly) ||
        screen_file.write(k_screen_configuration) != qint64(sizeof(k_screen_configuration) - 1))
        return Probe_run{};
    screen_file.close();
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(SORVANE_UI_PROBE),
                QStringList{QStringLiteral("--user-data-dir=") + profile.path(), repository} + steps);
    Probe_run run;
    if (!probe.waitForFinished(240000))
        return run;
    run.exit_code = probe.exitCode();
    run.lines = probe.readAllStandardOutput().split('\n');
    run.lines.removeAll(QByteArray());
    run.errors = probe.readAllStandardError();
    return run;
}

QJsonArray json_array(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).array();
}

}
