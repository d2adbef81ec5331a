#include "app/repository_identity.h"
#include "tests/app/branch_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Repository_identity, normalising_cleans_a_path_and_keeps_the_empty_one_empty)
{
    const struct {
        const char* path;
        const char* identity;
    } cases[] = {
        {"", ""},
        {"/Users/a/repo/.git", "/Users/a/repo/.git"},
        {"/Users/a/./repo//sub/../.git/", "/Users/a/repo/.git"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalized_git_repository_identity(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.identity))
            << c.path;
}

TEST(Repository_identity, worktrees_share_the_common_directory_and_other_places_differ)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    QTemporaryDir worktrees;
    const QString linked = worktrees.filePath(QStringLiteral("linked"));
    repositories.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                      QStringLiteral("side"), linked});

    const QString identity = git_repository_identity(repositories.clone.path(), {});
    EXPECT_EQ(identity, QDir::cleanPath(repositories.clone.file_path(QStringLiteral(".git"))));
    EXPECT_EQ(git_repository_identity(linked, {}), identity);
    EXPECT_EQ(git_repository_identity(repositories.clone.file_path(QStringLiteral("files")), {}), identity);
    EXPECT_EQ(git_repository_identity(repositories.origin.path(), {}),
              QDir::cleanPath(repositories.origin.path()));
    EXPECT_EQ(git_repository_identity(worktrees.path(), {}), QString());
    EXPECT_EQ(git_repository_identity(repositories.clone.path(), [] { return true; }), QString());
}

TEST(Repository_identity, a_jj_workspace_without_its_reader_has_no_identity)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    EXPECT_EQ(git_repository_identity(workspace.path(), {}), QString());
}

}
}
