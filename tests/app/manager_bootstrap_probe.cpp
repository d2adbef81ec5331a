#include "app/sorvane_git_log_manager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

// Bootstraps a git log manager with this program's own command line and prints the scope it configured as
// one JSON line.
int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Sorvane_git_log_manager manager;
    int status = 1;
    QObject::connect(
        &manager, &Sorvane_git_log_manager::scope_configuration_finished, &app,
        [&status](const QVariantMap& result) {
            const QByteArray json =
                QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact);
            std::printf("%s\n", json.constData());
            status = result.value(QStringLiteral("ok")).toBool() ? 0 : 1;
            QCoreApplication::quit();
        });
    manager.bootstrap();
    QCoreApplication::exec();
    return status;
}
