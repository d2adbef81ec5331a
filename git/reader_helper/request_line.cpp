/*
 * Checks one request line step by step and passes it on to the Jujutsu or the Git side. The order
 * is JSON object, operation, repo_path, options, then the folder on disk; the first check that
 * fails decides the error code of the response. What passes is packed into a Helper_request with a
 * cleaned absolute path.
 */
#include "git/reader_helper/request_line.h"

#include "git/reader_helper/git_repository_answers.h"
#include "git/reader_helper/helper_response.h"
#include "git/reader_helper/jj_workspace_answers.h"
#include "git/repository_markers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace sorvane::reader_helper {

namespace {

QJsonObject invalid_request(const QString& why)
{
    return failure_response(QStringLiteral("The repository reader received an invalid request: %1").arg(why),
                            QStringLiteral("invalid_request"));
}

bool known_operation(const QString& operation)
{
    // The spelling has to match repository_read_operation_name: an operation added there but not
    // here is answered with unknown_operation.
    static const QSet<QString> names = {
        QStringLiteral("open"),
        QStringLiteral("summary"),
        QStringLiteral("status"),
        QStringLiteral("details"),
        QStringLiteral("metadata"),
        QStringLiteral("policy"),
        QStringLiteral("ignore"),
        QStringLiteral("history"),
        QStringLiteral("commit_details"),
        QStringLiteral("file_diff"),
        QStringLiteral("bookmarks"),
        QStringLiteral("file_base"),
        QStringLiteral("commit_containment"),
        QStringLiteral("workspaces"),
    };
    return names.contains(operation);
}

}

QJsonObject answer_request_line(const QByteArray& line)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return invalid_request(QStringLiteral("the line is not a JSON object."));
    const QJsonObject request = document.object();

    const QJsonValue operation = request.value(QStringLiteral("operation"));
    if (!operation.isString())
        return invalid_request(QStringLiteral("\"operation\" is missing."));
    if (!known_operation(operation.toString()))
        return failure_response(QStringLiteral("The repository reader does not know the operation %1.")
                                    .arg(operation.toString().left(64)),
                                QStringLiteral("unknown_operation"));

    const QJsonValue repo_path = request.value(QStringLiteral("repo_path"));
    // An embedded NUL is refused because system calls would end the path there and open a
    // different one.
    if (!repo_path.isString() || repo_path.toString().isEmpty() || repo_path.toString().contains(QChar(0)))
        return invalid_request(QStringLiteral("\"repo_path\" is missing."));
    const QJsonValue options = request.value(QStringLiteral("options"));
    if (!options.isUndefined() && !options.isObject())
        return invalid_request(QStringLiteral("\"options\" is not an object."));

    // An absolute path can never be mistaken for an option by the programs it is passed to.
    const QString path = QDir::cleanPath(QFileInfo(repo_path.toString()).absoluteFilePath());
    if (!QFileInfo(path).isDir())
        return failure_response(QStringLiteral("The repository folder %1 does not exist.").arg(path),
                                QStringLiteral("repository_not_found"));

    // Absent options become an empty object. The whole request goes along as well, since the
    // configuration path lists sent by the caller sit beside options at the top level.
    const Helper_request helper_request{operation.toString(), path, options.toObject(), request};
    // Jujutsu is asked first, so a folder holding both .jj and .git is read through jj.
    const QString jj_root = jj_workspace_root(path);
    if (!jj_root.isEmpty())
        return answer_jj_workspace(helper_request, jj_root);
    return answer_git_repository(helper_request);
}

}
