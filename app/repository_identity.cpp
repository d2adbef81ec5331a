/*
 * Reduces a repository path to a text that can be compared to tell whether two paths belong to the
 * same repository. The path comes from the reader for a jj workspace and from git rev-parse
 * otherwise, and both go through the same normalization. An empty result means unknown, so two
 * empty identities must not be taken as a match.
 */
#include "app/repository_identity.h"

#include "app/branch_git.h"
#include "git/git_capabilities.h"
#include "git/repository_markers.h"
#include "git/repository_reader.h"

#include <QDir>

namespace sorvane {
namespace {

QString jj_workspace_identity(const QString& repository, std::function<bool()> cancel)
{
    Repository_reader reader;
    const Repository_read_result answer = reader.read(Repository_read_operation::open, repository, {},
                                                      std::move(cancel), branch_git_deadline_ms);
    if (!answer.ok)
        return {};
    return normalized_git_repository_identity(
        answer.values.value(QStringLiteral("repo_identity")).toString());
}

}

QString git_repository_identity(const QString& repository, std::function<bool()> cancel)
{
    if (is_jj_workspace(repository))
        return jj_workspace_identity(repository, std::move(cancel));
    // The command below depends on --path-format, so git is first probed for it. The probe takes
    // cancel as a copy because the callback is moved only into the later call.
    if (!git_capability_available(Git_capability::rev_parse_path_format, cancel,
                                  branch_capability_deadline_ms))
        return {};
    const Git_process_result run =
        branch_git(repository,
                   {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                    QStringLiteral("--git-common-dir")},
                   std::move(cancel));
    if (!run.succeeded)
        return {};
    QString output = QString::fromUtf8(run.standard_output);
    // Only git's own line end is removed. Trimming would damage a directory name that ends in
    // white space.
    if (output.endsWith(QLatin1Char('\n')))
        output.chop(1);
    return normalized_git_repository_identity(output);
}

QString normalized_git_repository_identity(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Gives one spelling per path as text: "/work/a/../repo/.git/" becomes "/work/repo/.git".
    // Symbolic links are not resolved here.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

}
