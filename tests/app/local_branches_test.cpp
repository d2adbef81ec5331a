/*
 * Lists the local branches of real repositories and checks each field, the cases without a current
 * branch, and a listing that is too long. load_local_branches returns the outcome of the git
 * process together with a map from branch name to branch. The tests look at the outcome before the
 * entries, because value() gives a default entry for a name that is missing. The last test also
 * follows the failure up into the branch table.
 */
#include "app/branch_table.h"
#include "app/local_branches.h"
#include "app/repository_identity.h"
#include "tests/app/branch_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Local_branches, each_branch_carries_its_commit_head_flag_upstream_and_worktree)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    const QString base = repositories.commit(QStringLiteral("base"));
    // -u makes origin/main the upstream of main, from which upstream_remote below gets "origin".
    repositories.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("-u"),
                      QStringLiteral("origin"), QStringLiteral("main")});
    repositories.git({QStringLiteral("branch"), QStringLiteral("team/ünïcode-ß")});
    // Tracks the local main, not a remote branch. Git records the remote of such an upstream as
    // ".", which must come out as no remote at all.
    repositories.git({QStringLiteral("branch"), QStringLiteral("--track"), QStringLiteral("follows-main"),
                      QStringLiteral("main")});
    QTemporaryDir worktrees;
    const QString linked = worktrees.filePath(QStringLiteral("linked"));
    // Creates feature and checks it out in the second directory. The clone stays on main, so
    // feature is checked out without being current.
    repositories.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-b"),
                      QStringLiteral("feature"), linked});

    const Local_branches_result result = load_local_branches(repositories.clone.path(), {});
    ASSERT_TRUE(result.process.succeeded) << result.process.error.toStdString();
    // main, team/ünïcode-ß, follows-main and feature; the remote-tracking origin/main is not
    // counted.
    ASSERT_EQ(result.branches.size(), 4);
    const Local_branch main = result.branches.value(QStringLiteral("main"));
    EXPECT_EQ(main.oid, base);
    EXPECT_TRUE(main.current);
    EXPECT_TRUE(main.checked_out);
    EXPECT_EQ(main.upstream_remote, QStringLiteral("origin"));

    const Local_branch feature = result.branches.value(QStringLiteral("feature"));
    EXPECT_FALSE(feature.current);
    EXPECT_TRUE(feature.checked_out);
    EXPECT_EQ(feature.worktree_path, QDir::cleanPath(linked));

    const Local_branch follows = result.branches.value(QStringLiteral("follows-main"));
    EXPECT_EQ(follows.upstream_remote, QString()) << "a local upstream prints \".\"";
    EXPECT_FALSE(follows.checked_out);

    const Local_branch named = result.branches.value(QStringLiteral("team/ünïcode-ß"));
    // The name survives the way through git's output unchanged, with its slash and its letters
    // outside ASCII.
    EXPECT_EQ(named.name, QStringLiteral("team/ünïcode-ß"));
    EXPECT_EQ(named.upstream_remote, QString());
    EXPECT_EQ(named.worktree_path, QString());
}

TEST(Local_branches, detached_and_unborn_heads_have_no_current_branch)
{
    const test::Isolated_git_environment isolated;
    // Before the first commit HEAD names a branch that has no ref yet, so the list is empty and
    // this still counts as a success.
    test::Git_repository_fixture unborn;
    const Local_branches_result empty = load_local_branches(unborn.path(), {});
    EXPECT_TRUE(empty.process.succeeded);
    EXPECT_TRUE(empty.branches.isEmpty());

    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    // HEAD now holds the commit itself. main still exists and points to the same commit, but no
    // work tree has it checked out.
    repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach")});
    const Local_branches_result detached = load_local_branches(repositories.clone.path(), {});
    ASSERT_TRUE(detached.process.succeeded);
    EXPECT_FALSE(detached.branches.value(QStringLiteral("main")).current);
    EXPECT_FALSE(detached.branches.value(QStringLiteral("main")).checked_out);
}

TEST(Local_branches, a_packed_refs_file_over_the_line_limit_fails_the_listing)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    const QByteArray base = repositories.commit(QStringLiteral("base")).toUtf8();
    QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
    // Both ends are included, which makes 200001 branches. Six digits with leading zeros, b000000
    // to b200000, keep the names in byte order, as the word "sorted" in the header promises to
    // git.
    for (int n = 0; n <= 200000; ++n)
        packed += base + " refs/heads/b" + QByteArray::number(n).rightJustified(6, '0') + '\n';
    repositories.clone.write_file(QStringLiteral(".git/packed-refs"), packed);

    const Local_branches_result result = load_local_branches(repositories.clone.path(), {});
    EXPECT_FALSE(result.process.succeeded);
    EXPECT_EQ(result.process.error_code, QStringLiteral("git_local_refs_too_many_lines"));
    EXPECT_EQ(result.process.error, QStringLiteral("Local branch discovery output exceeded the line limit."));
    // A listing that fails gives no branches, not the part read up to the limit.
    EXPECT_TRUE(result.branches.isEmpty());

    // The table passes the error code on as it is and puts its own sentence in front of the text.
    const QVariantMap table = load_git_branches(
        repositories.clone.path(), git_repository_identity(repositories.clone.path(), {}), 1, {}, {}, {});
    EXPECT_EQ(table.value(QStringLiteral("error_code")).toString(),
              QStringLiteral("git_local_refs_too_many_lines"));
    EXPECT_EQ(table.value(QStringLiteral("error")).toString(),
              QStringLiteral(
                  "The local branches could not be inspected. Git reported: Local branch discovery output "
                  "exceeded the line limit."));
}

}
}
