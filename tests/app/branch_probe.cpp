/*
 * Runs one of two commands on a repository path, writes the resulting map to stdout and turns its
 * `ok` value into the exit status. Both commands derive the repository identity from the path
 * first; pruning also loads the branch table, because the request needs a remote name and the
 * command line does not give one. main picks the command by its word and exact argument count, and
 * whatever matches neither ends in the usage text.
 */
#include "app/branch_prune.h"
#include "app/branch_table.h"
#include "app/repository_identity.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>

#include <cstdio>

// Prints the branch table of a repository, or the result of pruning one of its branches, as JSON, so that
// both can be checked against git alone.
namespace {

int usage()
{
    std::fputs("usage: branch_probe table <repo>\n       branch_probe prune <repo> <branch> <scopes>\n",
               stderr);
    // Status 2 keeps a wrong call apart from status 1, a result whose `ok` is not true.
    return 2;
}

int print_result(const QVariantMap& result)
{
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    // A map without `ok` yields an invalid variant, which reads as false and so exits with 1.
    return result.value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

int table(const QString& repository)
{
    const QString identity = sorvane::git_repository_identity(repository, {});
    return print_result(sorvane::load_git_branches(repository, identity, 0, QString(), QString(), {}));
}

// The remote is the one the branch's local row measures against, else the first remote that has the branch.
QString remote_of(const QVariantMap& table, const QString& branch)
{
    QString first_remote;
    for (const QVariant& entry : table.value(QStringLiteral("branches")).toList()) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("logical_name")).toString() != branch)
            continue;
        const QString kind = row.value(QStringLiteral("kind")).toString();
        // A local row ends the search, even when a remote row was noted earlier; first_remote
        // counts only when no local row matches.
        if (kind == QLatin1String("local"))
            return row.value(QStringLiteral("remote_name")).toString();
        if (kind == QLatin1String("remote") && first_remote.isEmpty())
            first_remote = row.value(QStringLiteral("remote_name")).toString();
    }
    return first_remote;
}

int prune(const QString& repository, const QString& branch, const QString& scope)
{
    sorvane::Branch_prune_request request;
    request.repo = repository;
    request.identity = sorvane::git_repository_identity(repository, {});
    request.branch_name = branch;
    request.scope = scope;
    // The predicate has to be set: the prune tests expect a null one to be refused as
    // stale_repository.
    request.is_current = [] { return true; };
    request.remote_name = remote_of(
        sorvane::load_git_branches(repository, request.identity, 0, QString(), QString(), {}), branch);
    return print_result(sorvane::prune_git_branch(request));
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
    if (arguments.size() == 4 && arguments.at(0) == QLatin1String("prune"))
        return prune(arguments.at(1), arguments.at(2), arguments.at(3));
    return usage();
}
