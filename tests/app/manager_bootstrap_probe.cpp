#include "app/sorvane_git_log_manager.h"
#include "app/start_up_repository.h"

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
    QString error;
    const std::optional<sorvane::Start_up_repository> repository =
        sorvane::start_up_repository(argc, argv, &error);
    if (!repository) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 2;
    }
    Sorvane_git_log_manager manager;
    manager.set_start_up_repository(*repository);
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
