/*
 * Gives tests throwaway git repositories and executable shell scripts on disk. Both constructors
 * end in initialise, and every git command goes through one overload that runs the real program in
 * the repository directory with a controlled environment. Failures are recorded as test failures
 * and not thrown, so a caller carries on with whatever output there was.
 */
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace sorvane::test {
namespace {

// Keeps the machine's global and system configuration out of the results, and supplies the
// identity that a commit needs once that configuration is gone.
QProcessEnvironment isolated_git_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Fixture Author"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("author@example.invalid"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Fixture Committer"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("committer@example.invalid"));
    // Either variable, if inherited, would point git at another repository in spite of the working
    // directory.
    environment.remove(QStringLiteral("GIT_DIR"));
    environment.remove(QStringLiteral("GIT_WORK_TREE"));
    return environment;
}

}

Git_repository_fixture::Git_repository_fixture(const QStringList& init_arguments)
{
    initialise(init_arguments);
}

Git_repository_fixture::Git_repository_fixture(const QString& parent_directory,
                                               const QStringList& init_arguments)
    : directory(QDir(parent_directory).filePath(QStringLiteral("repository-XXXXXX")))
{
    initialise(init_arguments);
}

void Git_repository_fixture::initialise(const QStringList& init_arguments) const
{
    // Without its directory git would run in the working directory, which may be another repository.
    if (!directory.isValid()) {
        ADD_FAILURE() << "no repository directory: " << directory.errorString().toStdString();
        return;
    }
    // Naming the branch keeps it independent of git's built-in default.
    git(QStringList{QStringLiteral("init"), QStringLiteral("--quiet"),
                    QStringLiteral("--initial-branch=main")} +
        init_arguments);
}

QString Git_repository_fixture::path() const
{
    return directory.path();
}

QString Git_repository_fixture::file_path(const QString& relative) const
{
    return QDir(directory.path()).filePath(relative);
}

void Git_repository_fixture::write_file(const QString& relative, const QByteArray& content) const
{
    const QString target = file_path(relative);
    // Creates missing parent directories, since opening a file for writing does not.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

QByteArray Git_repository_fixture::git(const QStringList& arguments) const
{
    return git(arguments, QByteArray());
}

// Returns standard output only; standard error appears in the failure message.
QByteArray Git_repository_fixture::git(const QStringList& arguments, const QByteArray& input) const
{
    QProcess process;
    process.setProcessEnvironment(isolated_git_environment());
    process.setWorkingDirectory(directory.path());
    process.start(QStringLiteral("git"), arguments);
    process.write(input);
    // Gives git its end of input, without which a command that reads standard input would wait
    // until the timeout.
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(30000);
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "git " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// With nothing to commit, git exits non-zero: the test fails, and the hash returned is that of the
// previous HEAD. Trimming removes the newline after the hash.
QString Git_repository_fixture::commit_all(const QString& message) const
{
    git({QStringLiteral("add"), QStringLiteral("--all")});
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), message});
    return QString::fromUtf8(git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})).trimmed();
}

QString Script_directory::path() const
{
    return directory.path();
}

QString Script_directory::write_script(const QString& name, const QByteArray& body) const
{
    const QString target = QDir(directory.path()).filePath(name);
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray("#!/bin/sh\n") + body + QByteArray("\n"));
    // Flushes the buffered text and releases the write handle; Linux refuses to execute a file
    // that is still open for writing.
    file.close();
    // New files are not executable by default, so the script could not be started by its path
    // without this.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return target;
}

}
