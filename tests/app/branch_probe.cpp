#include "app/branch_table.h"
#include "app/repository_identity.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

// Prints the branch table of a repository as JSON, so that it can be checked against git alone.
namespace {

int usage()
{
    std::fputs("usage: branch_probe table <repo>\n", stderr);
    return 2;
}

int print_result(const QVariantMap& result)
{
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return result.value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

int table(const QString& repository)
{
    const QString identity = sorvane::git_repository_identity(repository, {});
    return print_result(sorvane::load_git_branches(repository, identity, 0, QString(), QString(), {}));
}

}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() == 2 && arguments.at(0) == QLatin1String("table"))
        return table(arguments.at(1));
    return usage();
}
