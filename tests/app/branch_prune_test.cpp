/*
 * Runs prune_git_branch against a real origin and clone, and compares the returned map and the
 * refs left behind with what is expected. SetUp builds the branches, and `request` fills in a
 * request that tests then alter. To change a ref between validation and deletion, tests use a
 * shell snippet given to Git_recorder or a pre-receive hook in origin. A separate table checks
 * which state files in a git directory hold a branch, and the last test runs the branch_probe
 * program.
 */
#include "app/branch_prune.h"
#include "app/repository_identity.h"
#include "app/scope_deletion.h"
#include "git/git_run.h"
#include "tests/app/branch_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sorvane {
namespace {

// origin (HEAD → main); main; topic merged into main and pushed; wip pushed, then one commit ahead;
// feature checked out in a linked worktree.
class Branch_prune : public ::testing::Test {
protected:
    // Ends with main checked out. On origin, wip and feature both point at the merge commit; the
    // local wip has one more commit, made after the push. Tests rely on this difference, so the
    // push must stay between creating wip and committing to it.
    void SetUp() override
    {
        repositories.commit(QStringLiteral("base"));
        git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"),
             QStringLiteral("topic")});
        topic = repositories.commit(QStringLiteral("topic"));
        git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
        // Without --no-ff main would just move forward to topic's commit. The merge commit gives
        // main and feature an id that differs from topic's, which the tests that move origin's
        // topic to origin/feature need.
        git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-ff"),
             QStringLiteral("-m"), QStringLiteral("merge topic"), QStringLiteral("topic")});
        git({QStringLiteral("branch"), QStringLiteral("wip")});
        linked = worktrees.filePath(QStringLiteral("feature"));
        git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
             QStringLiteral("-b"), QStringLiteral("feature"), linked});
        git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("-u"),
             QStringLiteral("origin"), QStringLiteral("main"), QStringLiteral("topic"), QStringLiteral("wip"),
             QStringLiteral("feature")});
        git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("wip")});
        repositories.commit(QStringLiteral("wip"));
        git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
        before = all_commits();
    }

    // Every test ends by checking that no commit of either repository was lost.
    void TearDown() override
    {
        const QSet<QString> after = all_commits();
        for (const QString& commit : before)
            EXPECT_TRUE(after.contains(commit)) << "lost " << commit.toStdString();
    }

    // Collects the ids reachable from any ref of either repository into one set, so a commit that
    // has left one repository still counts while the other can reach it.
    QSet<QString> all_commits() const
    {
        QSet<QString> commits;
        for (const test::Git_repository_fixture* repository : {&repositories.clone, &repositories.origin}) {
            const QString listed =
                QString::fromUtf8(repository->git({QStringLiteral("rev-list"), QStringLiteral("--all")}));
            for (const QString& commit : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                commits.insert(commit);
        }
        return commits;
    }

    QByteArray git(const QStringList& arguments) const { return repositories.git(arguments); }

    // Fills in a request for the clone that counts as current, with a matching identity; tests
    // that need a refusal change fields of it afterwards.
    Branch_prune_request request(const QString& branch, const QString& scope) const
    {
        Branch_prune_request made;
        made.repo = repositories.clone.path();
        made.identity = git_repository_identity(made.repo, {});
        made.branch_name = branch;
        made.remote_name = QStringLiteral("origin");
        made.scope = scope;
        made.is_current = [] { return true; };
        return made;
    }

    QVariantMap prune(const QString& branch, const QString& scope) const
    {
        return prune_git_branch(request(branch, scope));
    }

    // Asks for-each-ref, which prints nothing for a missing ref, where rev-parse would fail. The
    // pattern matches a whole name or whole leading path parts, so refs/heads/topic does not match
    // refs/heads/topic-2.
    bool has_ref(const test::Git_repository_fixture& repository, const QString& ref) const
    {
        return !repository.git({QStringLiteral("for-each-ref"), ref}).isEmpty();
    }

    // A hook in origin that runs the shell code before any push is received.
    void add_pre_receive_hook(const QByteArray& body) const
    {
        const QString hook = repositories.origin.file_path(QStringLiteral("hooks/pre-receive"));
        QFile file(hook);
        // A failed ASSERT returns from this helper alone; a caller that must stop too has to wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Git feeds the list of ref updates to the hook on stdin, so `cat` drains it first. The
        // unset variables belong to the quarantine in which pushed objects are kept while the hook
        // runs; git refuses update-ref as long as it sees the quarantine, and the body would then
        // change nothing.
        file.write("#!/bin/sh\ncat > /dev/null\nunset GIT_QUARANTINE_PATH GIT_OBJECT_DIRECTORY "
                   "GIT_ALTERNATE_OBJECT_DIRECTORIES\n" +
                   body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    QTemporaryDir worktrees;
    QString topic;
    QString linked;
    QSet<QString> before;
};

// Picks one entry of `outcomes`; for a request with both scopes, 0 is local and 1 is remote. An
// index past the end gives an empty map, so a missing outcome shows up as empty strings in the
// comparison.
QVariantMap outcome(const QVariantMap& result, int index)
{
    return result.value(QStringLiteral("outcomes")).toList().value(index).toMap();
}

TEST_F(Branch_prune, a_merged_branch_is_pruned_locally_on_its_remote_or_both)
{
    const struct {
        const char* scope;
        bool local_gone;
        bool remote_gone;
        const char* message;
    } cases[] = {
        {"local", true, false, "Deleted local branch scope for \"topic\"."},
        {"remote", false, true, "Deleted origin remote branch scope for \"topic\"."},
        {"both", true, true, "Deleted local and origin remote branch scopes for \"topic\"."},
    };
    for (const auto& c : cases) {
        // The rounds share one pair of repositories, so the deleted refs are put back first. -f
        // works whether or not topic still exists: after the local round it recreates the branch,
        // after the remote round it resets it to the commit it already has. The push then restores
        // origin's branch and, through -u, the upstream setting.
        git({QStringLiteral("branch"), QStringLiteral("--quiet"), QStringLiteral("-f"),
             QStringLiteral("topic"), topic});
        git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("-u"),
             QStringLiteral("origin"), QStringLiteral("topic")});
        const QVariantMap result = prune(QStringLiteral("topic"), QLatin1String(c.scope));
        EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool())
            << c.scope << " " << result.value(QStringLiteral("message")).toString().toStdString();
        EXPECT_FALSE(result.value(QStringLiteral("partial")).toBool());
        EXPECT_FALSE(result.contains(QStringLiteral("error")));
        EXPECT_EQ(result.value(QStringLiteral("scope")).toString(), QLatin1String(c.scope));
        EXPECT_EQ(result.value(QStringLiteral("branch_name")).toString(), QStringLiteral("topic"));
        EXPECT_EQ(result.value(QStringLiteral("remote_name")).toString(), QStringLiteral("origin"));
        EXPECT_EQ(result.value(QStringLiteral("message")).toString(), QString::fromUtf8(c.message));
        for (const QVariant& entry : result.value(QStringLiteral("outcomes")).toList()) {
            const QVariantMap scope = entry.toMap();
            EXPECT_EQ(scope.value(QStringLiteral("disposition")).toString(), QStringLiteral("deleted"));
            EXPECT_TRUE(scope.value(QStringLiteral("deleted")).toBool());
        }
        EXPECT_EQ(has_ref(repositories.clone, QStringLiteral("refs/heads/topic")), !c.local_gone) << c.scope;
        EXPECT_EQ(has_ref(repositories.origin, QStringLiteral("refs/heads/topic")), !c.remote_gone)
            << c.scope;
        EXPECT_EQ(has_ref(repositories.clone, QStringLiteral("refs/remotes/origin/topic")), !c.remote_gone)
            << c.scope;
    }
    // The last round removed the local branch, so the branch.topic settings that `push -u` had
    // written must be gone as well.
    EXPECT_FALSE(git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("--list")})
                     .contains("branch.topic."));
}

TEST_F(Branch_prune, requests_that_are_unsafe_or_unproven_are_refused_with_their_reasons)
{
    // The remote `twice` gets two push URLs that lead to the same directory and differ by a
    // trailing slash. They still count as two destinations, so its row in the table expects
    // remote_push_destination_unavailable.
    git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("remote.twice.pushurl"),
         repositories.origin.path()});
    git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("remote.twice.pushurl"),
         repositories.origin.path() + QStringLiteral("/")});
    const QString linked_text =
        QStringLiteral("The local branch is checked out in a linked worktree: ") + QDir::cleanPath(linked);
    // Some rows show the order of the checks. `a..b` with scope `Both` has two faults and expects
    // invalid_branch, so the name is judged before the scope; `Both` with a good name gives
    // invalid_scope, so letter case matters. main is refused for the remote scope too, because the
    // clone has it checked out.
    const struct {
        const char* branch;
        const char* remote;
        const char* scope;
        const char* code;
        QString error;
    } cases[] = {
        {"", "origin", "both", "invalid_branch", "The selected branch name is not safe to pass to Git."},
        {"a..b", "origin", "Both", "invalid_branch", "The selected branch name is not safe to pass to Git."},
        {"topic", "origin", "Both", "invalid_scope", "Choose local, remote, or both branch scopes."},
        {"topic", "origin", "", "invalid_scope", "Choose local, remote, or both branch scopes."},
        {"topic", "upstream", "remote", "invalid_remote", "The selected remote is no longer configured."},
        {"topic", "twice", "remote", "remote_push_destination_unavailable",
         "The selected remote must have exactly one usable push destination."},
        {"wip", "origin", "local", "local_not_proven_merged",
         "The local branch is not merged into the default branch."},
        {"main", "origin", "local", "current_branch", "The local branch is currently checked out."},
        {"main", "origin", "remote", "current_branch",
         "The logical branch is currently checked out locally."},
        {"feature", "origin", "local", "branch_checked_out", linked_text},
        {"gone", "origin", "local", "local_missing", "The local branch no longer exists."},
        {"gone", "origin", "remote", "remote_missing",
         "The selected remote branch no longer exists or cannot be verified."},
    };
    for (const auto& c : cases) {
        Branch_prune_request asked = request(QString::fromUtf8(c.branch), QLatin1String(c.scope));
        asked.remote_name = QLatin1String(c.remote);
        const QVariantMap result = prune_git_branch(asked);
        EXPECT_FALSE(result.value(QStringLiteral("ok")).toBool()) << c.branch << " " << c.scope;
        EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QLatin1String(c.code))
            << c.branch << " " << c.scope;
        EXPECT_EQ(result.value(QStringLiteral("error")).toString(), c.error) << c.branch << " " << c.scope;
    }

    const QVariantMap unmerged = prune(QStringLiteral("wip"), QStringLiteral("local"));
    EXPECT_EQ(unmerged.value(QStringLiteral("message")).toString(),
              QStringLiteral("local remains: The local branch is not merged into the default branch."));
    // Both scopes are validated and listed before anything is deleted; a passed one carries its commit.
    const QVariantMap wip_both = prune(QStringLiteral("wip"), QStringLiteral("both"));
    // Origin's wip stops at the merge commit, which main contains, so the remote scope passes; the
    // local wip is one commit ahead and fails. One refused scope holds back the other, and origin
    // keeps its branch.
    EXPECT_EQ(outcome(wip_both, 1).value(QStringLiteral("ok")).toBool(), true);
    EXPECT_FALSE(outcome(wip_both, 1).value(QStringLiteral("expected_oid")).toString().isEmpty());
    EXPECT_TRUE(has_ref(repositories.origin, QStringLiteral("refs/heads/wip")));
    const QVariantMap feature_both = prune(QStringLiteral("feature"), QStringLiteral("both"));
    EXPECT_EQ(outcome(feature_both, 1).value(QStringLiteral("error")).toString(),
              QStringLiteral("The logical branch is checked out in a linked worktree: ") +
                  QDir::cleanPath(linked));
    const QVariantMap default_remote = prune(QStringLiteral("main"), QStringLiteral("both"));
    EXPECT_EQ(
        default_remote.value(QStringLiteral("message")).toString(),
        QStringLiteral("local remains: The local branch is currently checked out. origin remote remains: The "
                       "logical branch is currently checked out locally."));
}

TEST_F(Branch_prune, a_request_for_another_repository_or_no_longer_wanted_is_stale)
{
    test::Git_repository_fixture other;
    Branch_prune_request elsewhere = request(QStringLiteral("topic"), QStringLiteral("both"));
    // The path still names the clone while the identity belongs to another repository, so the two
    // disagree.
    elsewhere.identity = git_repository_identity(other.path(), {});
    Branch_prune_request unwanted = request(QStringLiteral("topic"), QStringLiteral("both"));
    unwanted.is_current = [] { return false; };
    Branch_prune_request no_predicate = request(QStringLiteral("topic"), QStringLiteral("local"));
    no_predicate.is_current = nullptr;
    for (const Branch_prune_request& stale : {elsewhere, unwanted, no_predicate}) {
        const QVariantMap result = prune_git_branch(stale);
        EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("stale_repository"));
        EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
                  QStringLiteral("The selected repository changed before pruning began."));
    }

    // Wanted while validating, no longer wanted when deleting.
    Branch_prune_request switched = request(QStringLiteral("topic"), QStringLiteral("both"));
    auto calls = std::make_shared<int>(0);
    // The counter is shared, so copies of the predicate count together. The first call gives 1 and
    // returns true; the second and third return false. The errors expected below therefore need
    // exactly one call during validation, with the later calls made before the deletions.
    switched.is_current = [calls] { return ++*calls == 1; };
    const QVariantMap result = prune_git_branch(switched);
    EXPECT_EQ(outcome(result, 0).value(QStringLiteral("error")).toString(),
              QStringLiteral("The selected repository changed before local deletion."));
    EXPECT_EQ(outcome(result, 1).value(QStringLiteral("error")).toString(),
              QStringLiteral("The selected repository changed before remote deletion."));
    EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("prune_failed"));
    EXPECT_TRUE(has_ref(repositories.clone, QStringLiteral("refs/heads/topic")));
    EXPECT_TRUE(has_ref(repositories.origin, QStringLiteral("refs/heads/topic")));

    QTemporaryDir workspace;
    // An otherwise empty directory with .jj is enough. The request also has the wrong identity and
    // the invalid scope `Both`, so the expected code shows that the jj check comes before both.
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    Branch_prune_request jj = request(QStringLiteral("topic"), QStringLiteral("Both"));
    jj.repo = workspace.path();
    EXPECT_EQ(prune_git_branch(jj).value(QStringLiteral("error_code")).toString(),
              QStringLiteral("jj_prune_unsupported"));
}

TEST_F(Branch_prune, a_local_branch_that_moves_after_validation_is_kept)
{
    const QString moved = repositories.oid(QStringLiteral("wip"));
    // When the snippet sees the command that deletes topic, it first moves topic to wip's commit,
    // so the move falls between validation and deletion. The pattern has to match that command's
    // arguments in their exact order; if the deletion is written differently, the race no longer
    // happens. The blank after the ref name demands a further argument, in git's syntax the
    // expected old value.
    const test::Git_recorder recorder(
        QByteArray(), "case \"$*\" in *'update-ref --no-deref -d --end-of-options refs/heads/topic '*) "
                      "/usr/bin/git -C '" +
                          repositories.clone.path().toUtf8() + "' update-ref refs/heads/topic " +
                          moved.toUtf8() + ";; esac");
    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("local"));
    EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("local_ref_changed"));
    EXPECT_EQ(
        result.value(QStringLiteral("message")).toString(),
        QStringLiteral("local remains: The local branch changed after validation and was not deleted."));
    EXPECT_EQ(repositories.oid(QStringLiteral("topic")), moved);
}

TEST_F(Branch_prune, a_remote_branch_that_moves_on_the_remote_is_kept_by_the_lease)
{
    // The hook can set topic only to a commit that origin has. origin/feature is the merge commit,
    // which was pushed; the local wip commit was not, and update-ref would reject it.
    const QString moved = repositories.oid(QStringLiteral("origin/feature"));
    // The hook runs once the push has arrived, after the client has compared its lease with the id
    // origin advertised. Origin then finds topic at another id than the push named as the old one
    // and turns the deletion down.
    ASSERT_NO_FATAL_FAILURE(add_pre_receive_hook("git update-ref refs/heads/topic " + moved.toUtf8()));
    const test::Git_recorder recorder;
    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("both"));
    EXPECT_FALSE(result.value(QStringLiteral("ok")).toBool());
    // Local deletion succeeded and the remote one failed, so the reply is `partial` and carries
    // both halves in one message, which is repeated as `error`.
    EXPECT_TRUE(result.value(QStringLiteral("partial")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("partial_failure"));
    EXPECT_EQ(
        result.value(QStringLiteral("message")).toString(),
        QStringLiteral("Deleted local branch scope for \"topic\". origin remote remains: The remote branch "
                       "changed after validation and was not deleted."));
    EXPECT_EQ(result.value(QStringLiteral("error")), result.value(QStringLiteral("message")));
    EXPECT_EQ(repositories.origin.git({QStringLiteral("rev-parse"), QStringLiteral("topic")}).trimmed(),
              moved.toUtf8());

    // The one push carried a lease on the commit origin reported, and named no URL.
    const QStringList pushes = recorder.command_lines().filter(QStringLiteral(" push "));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_TRUE(pushes.at(0).contains(QStringLiteral("--force-with-lease=refs/heads/topic:") + topic))
        << pushes.at(0).toStdString();
    EXPECT_FALSE(pushes.at(0).contains(repositories.origin.path())) << pushes.at(0).toStdString();
}

// Uses the same moved ref as the test above with the remote scope alone. Nothing was deleted, so
// `partial` is false and the remote's own code, remote_ref_changed, takes the place of
// partial_failure.
TEST_F(Branch_prune, a_remote_only_prune_reports_its_own_failure_code)
{
    add_pre_receive_hook("git update-ref refs/heads/topic " +
                         repositories.oid(QStringLiteral("origin/feature")).toUtf8());
    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("remote"));
    EXPECT_FALSE(result.value(QStringLiteral("partial")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("remote_ref_changed"));
    EXPECT_TRUE(has_ref(repositories.clone, QStringLiteral("refs/heads/topic")));
}

TEST_F(Branch_prune, a_remote_branch_already_gone_counts_as_absent)
{
    // Deletes topic in origin just as the push is about to run, after the validation that still
    // saw the branch there.
    const test::Git_recorder recorder(QByteArray(), "case \"$*\" in *' push '*) /usr/bin/git -C '" +
                                                        repositories.origin.path().toUtf8() +
                                                        "' update-ref -d refs/heads/topic;; esac");
    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("both"));
    EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(result.value(QStringLiteral("partial")).toBool());
    EXPECT_FALSE(result.contains(QStringLiteral("error_code")));
    EXPECT_EQ(outcome(result, 1).value(QStringLiteral("disposition")).toString(),
              QStringLiteral("already_absent"));
    EXPECT_EQ(result.value(QStringLiteral("message")).toString(),
              QStringLiteral(
                  "Deleted local branch scope for \"topic\". origin remote branch scope for \"topic\" was "
                  "already absent."));
    EXPECT_FALSE(has_ref(repositories.clone, QStringLiteral("refs/remotes/origin/topic")));
}

TEST_F(Branch_prune, a_branch_held_by_an_operation_in_a_worktree_is_not_deleted)
{
    QTemporaryDir more;
    const QString rebasing = more.filePath(QStringLiteral("rebasing"));
    git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"), rebasing,
         QStringLiteral("topic")});
    // The sed command puts `break` at the top of the rebase's list, so the rebase stops at once
    // and stays open. The worktree's HEAD is then detached while topic remains the branch being
    // rebased. -C makes git run in that worktree.
    git({QStringLiteral("-C"), rebasing, QStringLiteral("-c"),
         QStringLiteral("sequence.editor=sed -i 1ibreak"), QStringLiteral("rebase"),
         QStringLiteral("--quiet"), QStringLiteral("-i"), QStringLiteral("HEAD")});
    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("local"));
    // The code is local_delete_failed, not branch_checked_out: the refusal comes from the deletion
    // step, since a worktree with a detached HEAD does not show topic as checked out.
    EXPECT_EQ(result.value(QStringLiteral("error_code")).toString(), QStringLiteral("local_delete_failed"));
    EXPECT_EQ(outcome(result, 0).value(QStringLiteral("error")).toString(),
              QStringLiteral("The local branch could not be deleted."));
    EXPECT_TRUE(has_ref(repositories.clone, QStringLiteral("refs/heads/topic")));
}

// The remote is reached over HTTP with a password written into its URL: the prune lists and deletes through
// it, and at no moment does any process carry the password on its command line.
TEST_F(Branch_prune, a_password_in_the_push_url_reaches_no_command_line)
{
    const QFileInfo origin(repositories.origin.path());
    const test::Smart_http_server server(origin.absolutePath(), QStringLiteral("alice"),
                                         QStringLiteral("s3cretPush"));
    git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
         server.url(origin.fileName())});
    // Made after set-url, whose own arguments include the URL with the password and would
    // otherwise count as a sighting.
    const test::Git_recorder recorder(QByteArray("s3cretPush"));

    const QVariantMap result = prune(QStringLiteral("topic"), QStringLiteral("both"));
    EXPECT_TRUE(result.value(QStringLiteral("ok")).toBool())
        << QJsonDocument(QJsonObject::fromVariantMap(result)).toJson().toStdString();
    EXPECT_FALSE(has_ref(repositories.origin, QStringLiteral("refs/heads/topic")));
    EXPECT_EQ(recorder.count_containing(QStringLiteral(" push ")), 1);
    // One push and at least one listing must have run; without them the empty sightings below
    // would prove nothing.
    EXPECT_GT(recorder.count_containing(QStringLiteral(" ls-remote ")), 0);
    EXPECT_EQ(recorder.sightings(), QByteArray());
    EXPECT_EQ(server.command_line_sightings(), QByteArray());
    EXPECT_FALSE(result.value(QStringLiteral("message")).toString().contains(QStringLiteral("s3cretPush")));

    // Control: a listing with the URL on git's command line is seen.
    run_git(repositories.clone.path(),
            {QStringLiteral("ls-remote"), QStringLiteral("--"), server.url(origin.fileName())}, 20000, 10000,
            Git_credential_policy::non_interactive, {});
    EXPECT_TRUE(server.command_line_sightings().contains("s3cretPush"));
}

TEST(Worktree_reservations, rebase_and_bisect_state_files_hold_a_branch)
{
    // The rows also settle how names are read. The line `  refs/heads/topic  ` matches once its
    // blanks are dropped, while `refs/heads/topic-2` does not, so whole names are compared.
    // `rebase-apply/applying` marks a git am, not a rebase, so the head-name beside it holds
    // nothing. BISECT_START has the short name and counts only while BISECT_LOG exists.
    const struct {
        const char* file;
        const char* content;
        const char* marker;
        bool reserved;
    } cases[] = {
        {"rebase-merge/head-name", "refs/heads/topic\n", nullptr, true},
        {"rebase-merge/update-refs", "refs/heads/other\n  refs/heads/topic  \n", nullptr, true},
        {"rebase-apply/head-name", "refs/heads/topic\n", nullptr, true},
        {"rebase-apply/head-name", "refs/heads/topic\n", "rebase-apply/applying", false},
        {"BISECT_START", "topic\n", "BISECT_LOG", true},
        {"BISECT_START", "topic\n", nullptr, false},
        {"rebase-merge/head-name", "refs/heads/topic-2\n", nullptr, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir git_directory;
        QDir directory(git_directory.path());
        const QString file = directory.filePath(QLatin1String(c.file));
        // State files may lie one directory down, as in rebase-merge/head-name, and opening a file
        // does not create its directory.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile state(file);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(c.content);
        state.close();
        if (c.marker) {
            QDir().mkpath(QFileInfo(directory.filePath(QLatin1String(c.marker))).absolutePath());
            QFile(directory.filePath(QLatin1String(c.marker))).open(QIODevice::WriteOnly);
        }
        EXPECT_EQ(worktree_reserves_branch(directory, QStringLiteral("topic")), c.reserved)
            << c.file << " " << (c.marker ? c.marker : "");
    }
}

// Prunes through the separate program to cover its own choice of remote: no remote is passed, and
// the probe takes origin from the row of the local topic, which `push -u` in SetUp linked to it.
TEST_F(Branch_prune, the_probe_tool_prunes_a_branch)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/branch_probe"),
                {QStringLiteral("prune"), repositories.clone.path(), QStringLiteral("topic"),
                 QStringLiteral("both")});
    // False if the program did not start or ran longer than two minutes; the exit code and output
    // below have meaning only after it has finished.
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QJsonObject printed = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    EXPECT_EQ(printed.value(QStringLiteral("message")).toString(),
              QStringLiteral("Deleted local and origin remote branch scopes for \"topic\"."));
    EXPECT_FALSE(has_ref(repositories.origin, QStringLiteral("refs/heads/topic")));
}

}
}
