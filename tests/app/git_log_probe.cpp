#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <cstdio>

// Drives the git log manager headless and prints each result map as one JSON line.
namespace {

int usage()
{
    std::fputs("usage: git_log_probe scope PATH\n       git_log_probe branches PATH\n", stderr);
    return 2;
}

void print_line(const QVariantMap& result)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The branch table as the manager published it, or the error it reported.
QVariantMap branch_table(const Sorvane_git_log_manager& manager)
{
    if (!manager.error_text().isEmpty())
        return sorvane::git_log::error_result(manager.error_text());
    return sorvane::git_log::ok_result({{QStringLiteral("branches"), manager.branches()}});
}

}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return usage();
    const QString command = arguments.at(1);
    if (command != QLatin1String("scope") && command != QLatin1String("branches"))
        return usage();
    const bool branches = command == QLatin1String("branches");

    int status = 1;
    Sorvane_git_log_manager manager;
    QObject::connect(&manager, &Sorvane_git_log_manager::scope_configuration_finished, &app,
                     [&](const QVariantMap& result) {
                         print_line(result);
                         const bool ok = result.value(QStringLiteral("ok")).toBool();
                         if (!ok || !branches) {
                             status = ok ? 0 : 1;
                             QCoreApplication::quit();
                         }
                     });
    QObject::connect(&manager, &Sorvane_git_log_manager::branches_loading_changed, &app, [&] {
        if (manager.branches_loading())
            return;
        const QVariantMap result = branch_table(manager);
        print_line(result);
        status = result.value(QStringLiteral("ok")).toBool() ? 0 : 1;
        QCoreApplication::quit();
    });
    const QVariantMap answer = manager.configure_scope_async(arguments.at(2), QString());
    print_line(answer);
    if (!answer.value(QStringLiteral("ok")).toBool())
        return 1;
    QCoreApplication::exec();
    return status;
}
