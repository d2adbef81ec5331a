#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sorvane::test {

// A throw-away git repository made with the real git, isolated from the user's and the system's
// configuration.
class Git_repository_fixture {
public:
    // Initialises a repository on branch "main"; extra arguments go to "git init".
    explicit Git_repository_fixture(const QStringList& init_arguments = {});
    // The same in a new directory inside parent_directory, so that a test can keep files beside it.
    Git_repository_fixture(const QString& parent_directory, const QStringList& init_arguments);

    QString path() const;
    QString file_path(const QString& relative) const;
    void write_file(const QString& relative, const QByteArray& content) const;
    // Runs git in the repository and fails the current test when git fails; answers its standard output.
    QByteArray git(const QStringList& arguments) const;
    // The same, with input on git's standard input ("git fast-import" reads its stream there).
    QByteArray git(const QStringList& arguments, const QByteArray& input) const;
    // Stages everything and commits; answers the new commit id.
    QString commit_all(const QString& message) const;

private:
    void initialise(const QStringList& init_arguments) const;

    QTemporaryDir directory;
};

// A directory with executable scripts that tests put on PATH in place of real programs.
class Script_directory {
public:
    QString path() const;
    // Writes an executable "#!/bin/sh" script with the body; answers its path.
    QString write_script(const QString& name, const QByteArray& body) const;

private:
    QTemporaryDir directory;
};

}
