/*
 * Checks that, with direct reads switched off in the settings, the reader declines a git
 * repository and the status loader still gets its answer from git. The test first writes the
 * setting into a temporary profile, then builds a repository with one modified file, and only then
 * creates the reader.
 */
#include "framework/profile_settings.h"
#include "git/repository_reader.h"
#include "git/repository_status_loader.h"
#include "tests/support/git_repository_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace sorvane;

// The setting is read once per process; ctest runs each test in a process of its own.
TEST(Repository_reader_direct_reads_off, git_repositories_are_sent_back_to_git_without_starting_a_helper)
{
    QTemporaryDir profile;
    ASSERT_TRUE(configure_profile_qsettings(profile.path(), nullptr));
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoway"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    {
        // The setting has to be stored before the first reader asks for it, because the value is
        // kept for the life of the process.
        QSettings settings;
        settings.setValue(QStringLiteral("git/prefer_direct_binary"), false);
        settings.sync();
    }
    ASSERT_TRUE(QFile::exists(profile.filePath(QStringLiteral("Brannoway/Sorvane.ini"))));
    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    repository.commit_all(QStringLiteral("one"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "b"));

    // This program does not exist, so a reader that tried to start it could not give the result
    // expected below.
    Repository_reader reader(QDir(repository.path()).filePath(QStringLiteral("no-helper-here")));
    const Repository_read_result result =
        reader.read(Repository_read_operation::status, repository.path(), {}, {}, 20000);
    EXPECT_TRUE(result.unsupported);
    EXPECT_TRUE(result.settled);
    EXPECT_EQ(result.compatibility_reason, QStringLiteral("git_wrapper"));
    EXPECT_TRUE(result.error.isEmpty());

    // The loader meets the same unsupported answer and turns to git, which reports the one
    // modified file.
    const vcs::Status_snapshot snapshot =
        vcs::load_repo_status(reader, repository.path(), QString(), false, {}, 20000, true);
    ASSERT_TRUE(snapshot.ok) << snapshot.error.toStdString();
    ASSERT_EQ(snapshot.entries.size(), 1);
    EXPECT_EQ(snapshot.entries[0].path, QStringLiteral("a.txt"));
}

}
