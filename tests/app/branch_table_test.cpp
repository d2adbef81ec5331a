/*
 * Checks load_git_branches and the checked-out branch name reader against real repositories built
 * by running git through the shared fixtures. A build returns a QVariantMap with status fields and
 * a list of branch rows, and a row holds a list of remote scopes; the helpers pull these out by
 * key and yield empty values when something is absent. Tests that build a repository set up the
 * isolated git environment first, shape branches and remotes, then build the table and compare
 * labels, states and prune flags. Others count recorded git commands, time hanging remotes, or
 * compare the result with another route to the same answer.
 */
#include "app/branch_table.h"
#include "app/checked_out_branch.h"
#include "app/repository_identity.h"
#include "git/repository_reader.h"
#include "tests/app/branch_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace sorvane {
namespace {

// Reads the identity from the same path just before the build, so the loader finds the identity it
// was given. Generation 7 is what the tests later see as the ":7" suffix of snapshot_id. The
// cancel callback reaches the loader alone, not the identity read.
QVariantMap table_of(const QString& repository, std::function<bool()> cancel = {})
{
    return load_git_branches(repository, git_repository_identity(repository, {}), 7, QString(), QString(),
                             std::move(cancel));
}

// A table without the key gives an empty list, so a loop over a failed build runs zero times and
// checks nothing. That is why callers assert ok, or the exact names, first.
QVariantList rows_of(const QVariantMap& table)
{
    return table.value(QStringLiteral("branches")).toList();
}

// Scans in table order and returns the first match, or an empty map when no row has the name. On
// that empty map toBool() is false and toString() is empty, so an expectation of false would also
// hold for a row that does not exist.
QVariantMap row_named(const QVariantMap& table, const QString& name)
{
    for (const QVariant& row : rows_of(table)) {
        if (row.toMap().value(QStringLiteral("name")).toString() == name)
            return row.toMap();
    }
    return {};
}

QStringList names_of(const QVariantMap& table)
{
    QStringList names;
    for (const QVariant& row : rows_of(table))
        names.append(row.toMap().value(QStringLiteral("name")).toString());
    return names;
}

// value(0), unlike at(0), tolerates an empty list: it gives an invalid QVariant, which toMap()
// turns into an empty map. A row without scopes therefore fails a comparison instead of aborting
// the run.
QVariantMap first_scope(const QVariantMap& row)
{
    return row.value(QStringLiteral("remote_scopes")).toList().value(0).toMap();
}

// Pushing to the remote by its name makes git move the clone's refs/remotes/origin refs along with
// the push, and -u records the upstream. The staleness test pushes by path precisely to avoid
// this.
void push(const test::Origin_and_clone& repositories, const QStringList& refspecs)
{
    repositories.git(QStringList{QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("-u"),
                                 QStringLiteral("origin")} +
                     refspecs);
}

// origin (HEAD → main); main; topic merged into main; wip pushed, then one commit ahead; feature checked
// out in a linked worktree; only on origin.
class Branch_table : public ::testing::Test {
protected:
    // The order of steps fixes the merge states: a branch's pushed tip and its local tip differ
    // only where a commit is made after the push.
    void SetUp() override
    {
        // The root commit, and so an ancestor of every later tip. It is pushed again below as
        // "only", which makes that branch merged.
        base = repositories.commit(QStringLiteral("base"));
        push(repositories, {QStringLiteral("main")});
        repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"),
                          QStringLiteral("topic")});
        repositories.commit(QStringLiteral("topic"));
        repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
        // main has not moved since topic was branched off, so a plain merge would fast-forward.
        // --no-ff forces a merge commit, leaving topic's tip as its second parent.
        repositories.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-ff"),
                          QStringLiteral("-m"), QStringLiteral("merge topic"), QStringLiteral("topic")});
        // wip starts at main's merge commit and is pushed there, so origin/wip counts as merged.
        // The commit made after the push puts only the local wip ahead, which is why the two rows
        // differ in merge state.
        repositories.git({QStringLiteral("branch"), QStringLiteral("wip")});
        push(repositories, {QStringLiteral("main"), QStringLiteral("topic"), QStringLiteral("wip")});
        repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("wip")});
        wip = repositories.commit(QStringLiteral("wip"));
        repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
        linked = worktrees.filePath(QStringLiteral("feature"));
        // Creates the feature branch at main's tip and checks it out in a directory of its own,
        // while the clone stays on main.
        repositories.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                          QStringLiteral("-b"), QStringLiteral("feature"), linked});
        QFile file(linked + QStringLiteral("/feature.txt"));
        // A fatal failure here returns from SetUp, and googletest then skips the test body, so no
        // test runs on a half-built repository.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("feature\n");
        // Closing flushes the buffered write; git add below must find the content on disk.
        file.close();
        // The fixture's git runs in the clone, so -C is needed to make the add and the commit act
        // on the linked worktree and its branch.
        repositories.git(
            {QStringLiteral("-C"), linked, QStringLiteral("add"), QStringLiteral("feature.txt")});
        repositories.git({QStringLiteral("-C"), linked, QStringLiteral("commit"), QStringLiteral("--quiet"),
                          QStringLiteral("-m"), QStringLiteral("feature")});
        // The source of the second refspec is a bare commit id, from which git cannot tell whether
        // a branch or a tag is meant, so the destination is spelled out as refs/heads/only. No
        // local branch of that name is created.
        push(repositories, {QStringLiteral("feature"), base + QStringLiteral(":refs/heads/only")});
        repositories.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")});
    }

    // Declared first because members are constructed in declaration order and destroyed in
    // reverse: the environment is in place before the repositories run git and outlives them.
    test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    // Holds the linked worktree outside the clone, so its files do not appear inside the clone's
    // own working tree.
    QTemporaryDir worktrees;
    QString base;
    // Id of the local commit that is ahead of origin/wip, not of the tip that was pushed.
    QString wip;
    QString linked;
};

TEST_F(Branch_table, rows_come_in_order_with_labels_merge_states_and_prunability)
{
    const QVariantMap table = table_of(repositories.clone.path());
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool())
        << table.value(QStringLiteral("error")).toString().toStdString();
    // The identity of an ordinary clone is the cleaned path of its .git directory. snapshot_id
    // joins it to the generation with a colon, and the rows repeat the same value.
    const QString identity = QDir::cleanPath(repositories.clone.file_path(QStringLiteral(".git")));
    EXPECT_EQ(table.value(QStringLiteral("snapshot_id")).toString(), identity + QStringLiteral(":7"));
    EXPECT_EQ(table.value(QStringLiteral("repo_identity")).toString(), identity);
    EXPECT_EQ(table.value(QStringLiteral("generation")).toInt(), 7);
    EXPECT_EQ(table.value(QStringLiteral("sign_in_outcome")).toString(), QString());
    EXPECT_TRUE(table.value(QStringLiteral("remote_sign_in")).toList().isEmpty());

    // Expected rows in table order: HEAD, local branches by name, then those on origin by name. A
    // local row and its origin counterpart carry the same pair of prune flags. For wip these are
    // false and true, since the local tip is unmerged while origin's is merged. main is merged but
    // is current and default, so neither side may go; feature is unmerged on both sides.
    const struct {
        const char* name;
        const char* label;
        const char* merge_state;
        bool can_prune_local;
        bool can_prune_remote;
    } expected[] = {
        {"HEAD", "HEAD", "unknown", false, false},
        {"feature", "feature  ·  local + origin  ·  linked worktree, not merged", "unmerged", false, false},
        {"main", "main  ·  local + origin  ·  current, default, merged", "merged", false, false},
        {"topic", "topic  ·  local + origin  ·  merged", "merged", true, true},
        {"wip", "wip  ·  local + origin  ·  not merged", "unmerged", false, true},
        {"origin/feature", "origin/feature  ·  local + origin  ·  not merged", "unmerged", false, false},
        {"origin/main", "origin/main  ·  local + origin  ·  default, merged", "merged", false, false},
        {"origin/only", "origin/only  ·  origin  ·  merged", "merged", false, true},
        {"origin/topic", "origin/topic  ·  local + origin  ·  merged", "merged", true, true},
        {"origin/wip", "origin/wip  ·  local + origin  ·  merged", "merged", false, true},
    };
    QStringList expected_names;
    for (const auto& e : expected)
        expected_names.append(QString::fromUtf8(e.name));
    // Compares order as well as content, and stops the test on a mismatch so that the lookups
    // below find rows that exist.
    ASSERT_EQ(names_of(table), expected_names);
    for (const auto& e : expected) {
        const QVariantMap row = row_named(table, QString::fromUtf8(e.name));
        EXPECT_EQ(row.value(QStringLiteral("label")).toString(), QString::fromUtf8(e.label)) << e.name;
        EXPECT_EQ(row.value(QStringLiteral("merge_state")).toString(), QLatin1String(e.merge_state))
            << e.name;
        EXPECT_EQ(row.value(QStringLiteral("can_prune_local")).toBool(), e.can_prune_local) << e.name;
        EXPECT_EQ(row.value(QStringLiteral("can_prune_remote")).toBool(), e.can_prune_remote) << e.name;
        EXPECT_EQ(row.value(QStringLiteral("snapshot_id")).toString(), identity + QStringLiteral(":7"));
        // Pins the number of keys, so a field added or dropped anywhere in a row fails here. HEAD
        // has 21, a local branch 25 and one on origin 26. A slash is enough to tell the last two
        // apart because no local branch in this fixture has one. std::string makes the first test
        // compare text, not pointers.
        const qsizetype keys = e.name == std::string("HEAD")                          ? 21
                               : QString::fromUtf8(e.name).contains(QLatin1Char('/')) ? 26
                                                                                      : 25;
        EXPECT_EQ(row.size(), keys) << e.name;
    }

    const QVariantMap feature = row_named(table, QStringLiteral("feature"));
    EXPECT_EQ(feature.value(QStringLiteral("worktree_path")).toString(), QDir::cleanPath(linked));
    // The scope explains why the branch cannot be pruned, and the linked worktree is named as the
    // reason even though the branch is unmerged as well.
    EXPECT_EQ(first_scope(feature).value(QStringLiteral("status_detail")).toString(),
              QStringLiteral("The logical branch is checked out in a linked worktree: ") +
                  QDir::cleanPath(linked));
    // main is both current and default; the detail reports the local checkout.
    EXPECT_EQ(first_scope(row_named(table, QStringLiteral("main")))
                  .value(QStringLiteral("status_detail"))
                  .toString(),
              QStringLiteral("The logical branch is currently checked out locally."));
    const QVariantMap local_wip = row_named(table, QStringLiteral("wip"));
    EXPECT_EQ(local_wip.value(QStringLiteral("local_oid")).toString(), wip);
    EXPECT_EQ(local_wip.value(QStringLiteral("remote_name")).toString(), QStringLiteral("origin"));
    EXPECT_EQ(local_wip.value(QStringLiteral("default_branch")).toString(), QStringLiteral("main"));
    // With no local branch, the full tracking ref serves as the revision, while logical_name drops
    // the "origin/" prefix.
    const QVariantMap only = row_named(table, QStringLiteral("origin/only"));
    EXPECT_FALSE(only.value(QStringLiteral("local_exists")).toBool());
    EXPECT_EQ(only.value(QStringLiteral("revision")).toString(), QStringLiteral("refs/remotes/origin/only"));
    EXPECT_EQ(only.value(QStringLiteral("logical_name")).toString(), QStringLiteral("only"));
    const QVariantMap scope = first_scope(only);
    EXPECT_EQ(scope.value(QStringLiteral("remote_oid")).toString(), base);
    EXPECT_TRUE(scope.value(QStringLiteral("tracking_fresh")).toBool());
    // The key is left out of this scope altogether, not set to an empty string, and the count of
    // 13 below is the count without it.
    EXPECT_FALSE(scope.contains(QStringLiteral("status_detail")));
    EXPECT_EQ(scope.size(), 13);
}

TEST_F(Branch_table, stale_tracking_refs_and_defaults_make_merges_unknown)
{
    // Pushing by path leaves the clone's remote-tracking refs where they were.
    repositories.git({QStringLiteral("push"), QStringLiteral("--quiet"), repositories.origin.path(),
                      QStringLiteral("wip:refs/heads/wip")});
    const QVariantMap wip_moved = table_of(repositories.clone.path());
    // origin's wip now holds the unmerged commit, while the clone's tracking ref still points at
    // the merged one. Judging by the tracking ref would say merged and allow a prune that drops
    // that commit, so the state has to become unknown.
    const QVariantMap remote_wip = first_scope(row_named(wip_moved, QStringLiteral("origin/wip")));
    EXPECT_FALSE(remote_wip.value(QStringLiteral("tracking_fresh")).toBool());
    EXPECT_EQ(remote_wip.value(QStringLiteral("merge_state")).toString(), QStringLiteral("unknown"));
    EXPECT_EQ(remote_wip.value(QStringLiteral("status_detail")).toString(),
              QStringLiteral("The remote-tracking branch is not up to date."));
    EXPECT_FALSE(remote_wip.value(QStringLiteral("can_prune")).toBool());

    // wip is one commit on top of main, so this is a fast-forward and needs no force. It moves
    // origin's main past the clone's origin/main.
    repositories.git({QStringLiteral("push"), QStringLiteral("--quiet"), repositories.origin.path(),
                      QStringLiteral("wip:refs/heads/main")});
    const QVariantMap default_moved = table_of(repositories.clone.path());
    // topic itself has not changed on either side. It loses its merged state because the commit it
    // would be compared with is no longer known to be the default branch's tip, and local pruning
    // goes with it.
    const QVariantMap topic = row_named(default_moved, QStringLiteral("topic"));
    EXPECT_EQ(topic.value(QStringLiteral("default_state")).toString(), QStringLiteral("unknown"));
    EXPECT_EQ(topic.value(QStringLiteral("merge_state")).toString(), QStringLiteral("unknown"));
    EXPECT_FALSE(topic.value(QStringLiteral("can_prune_local")).toBool());
    EXPECT_EQ(first_scope(topic).value(QStringLiteral("status_detail")).toString(),
              QStringLiteral("The remote default tracking ref is unavailable or out of date."));
}

TEST_F(Branch_table, the_probe_tool_prints_the_same_table)
{
    // The tool is looked up next to the test binary, so it has to be built into the same
    // directory.
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/branch_probe"),
                {QStringLiteral("table"), repositories.clone.path()});
    // waitForFinished also returns false when the process could not be started, so this catches a
    // missing binary as well as a timeout.
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QJsonObject printed = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    // Generation 0 is what the tool's output must match: generation and snapshot_id are part of
    // the comparison, so table_of with its 7 would not do.
    const QVariantMap direct = load_git_branches(
        repositories.clone.path(), git_repository_identity(repositories.clone.path(), {}), 0, {}, {}, {});
    // The direct table is converted to JSON first, so both sides have been reduced to JSON's types
    // before they are compared.
    EXPECT_EQ(printed, QJsonObject::fromVariantMap(direct));

    // An unknown subcommand must be told apart from a run that worked, hence the check for exit
    // code 2.
    QProcess usage;
    usage.start(QCoreApplication::applicationDirPath() + QStringLiteral("/branch_probe"),
                {QStringLiteral("tables")});
    ASSERT_TRUE(usage.waitForFinished(30000));
    EXPECT_EQ(usage.exitCode(), 2);
}

TEST(Branch_table_heads, detached_and_unborn_heads_show_as_detached_current)
{
    const test::Isolated_git_environment isolated;
    // A repository without a commit: its branch does not exist as a ref yet, so the table holds
    // the HEAD row and nothing else.
    test::Git_repository_fixture unborn;
    const QVariantMap empty = table_of(unborn.path());
    ASSERT_TRUE(empty.value(QStringLiteral("ok")).toBool())
        << empty.value(QStringLiteral("error")).toString().toStdString();
    // Fatal, because at(0) below is out of range on an empty list.
    ASSERT_EQ(rows_of(empty).size(), 1);
    const QVariantMap head = rows_of(empty).at(0).toMap();
    EXPECT_EQ(head.value(QStringLiteral("label")).toString(), QStringLiteral("HEAD  ·  detached current"));
    EXPECT_TRUE(head.value(QStringLiteral("current")).toBool());

    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    repositories.git({QStringLiteral("branch"), QStringLiteral("side")});
    // Detaching leaves HEAD on the very commit that main and side point to. Being at the same
    // commit must not make a branch current, which the loop at the end checks.
    repositories.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach")});
    repositories.git({QStringLiteral("remote"), QStringLiteral("remove"), QStringLiteral("origin")});
    const QVariantMap detached = table_of(repositories.clone.path());
    // The parentheses keep the preprocessor from splitting the braced list at its commas into
    // extra macro arguments.
    EXPECT_EQ(names_of(detached), (QStringList{"HEAD", "main", "side"}));
    EXPECT_EQ(row_named(detached, QStringLiteral("HEAD")).value(QStringLiteral("label")).toString(),
              QStringLiteral("HEAD  ·  detached current"));
    for (const char* name : {"main", "side"})
        EXPECT_FALSE(row_named(detached, QLatin1String(name)).value(QStringLiteral("current")).toBool());
}

// The name read before the table is the one the table gives its current row; it fails only where HEAD names
// no commit yet.
TEST(Branch_table_heads, the_checked_out_name_read_ahead_is_the_current_row_of_the_table)
{
    const test::Isolated_git_environment isolated;
    // The commands run in order after one initial commit and bring HEAD into the state that the
    // tag describes.
    struct Case {
        const char* tag;
        QList<QStringList> commands;
        QString expected; // empty: no name
    };
    // A name is given only for a HEAD under refs/heads. Pointing HEAD at refs/remotes/o/main
    // therefore reads as "HEAD", just like a detached one. The orphan case has a commit in the
    // repository but none on the branch "fresh", so no name is expected.
    const QList<Case> cases{
        {"a local branch with a slash", {{"checkout", "--quiet", "-b", "feature/x"}}, "feature/x"},
        {"a detached HEAD", {{"checkout", "--quiet", "--detach"}}, "HEAD"},
        {"HEAD on a remote-tracking ref",
         {{"update-ref", "refs/remotes/o/main", "HEAD"}, {"symbolic-ref", "HEAD", "refs/remotes/o/main"}},
         "HEAD"},
        {"an unborn branch", {{"checkout", "--quiet", "--orphan", "fresh"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // A new repository for each case, since the commands move HEAD and would carry over into
        // the next one.
        test::Git_repository_fixture repository;
        repository.write_file(QStringLiteral("a.txt"), "a\n");
        repository.commit_all(QStringLiteral("first"));
        for (const QStringList& command : c.commands)
            repository.git(command);
        const git_log::Producer_result<QString> name =
            git_log::checked_out_branch_name(repository.path(), {});
        const QVariantMap table = table_of(repository.path());
        ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool());
        // Stays empty if no row is marked current, which then fails the comparison with a name
        // that was read successfully.
        QString current;
        for (const QVariant& row : rows_of(table)) {
            if (row.toMap().value(QStringLiteral("current")).toBool()) {
                current = row.toMap().value(QStringLiteral("name")).toString();
                break;
            }
        }
        EXPECT_EQ(name.ok, !c.expected.isEmpty()) << name.error.toStdString();
        EXPECT_EQ(name.value, c.expected);
        // Where HEAD names no commit the reader fails, yet the table can still mark its HEAD row
        // as current, so the two are compared only after a successful read.
        if (name.ok) {
            EXPECT_EQ(name.value, current);
        }
    }

    // A linked worktree names its own branch, as its table does.
    QTemporaryDir worktrees;
    // The main worktree stays on main while the linked one is on side. Asking by the linked path
    // must give side, so the answer has to come from that worktree's own HEAD.
    test::Git_repository_fixture repository;
    repository.write_file(QStringLiteral("a.txt"), "a\n");
    repository.commit_all(QStringLiteral("first"));
    const QString linked = worktrees.filePath(QStringLiteral("side"));
    repository.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                    QStringLiteral("-b"), QStringLiteral("side"), linked});
    EXPECT_EQ(git_log::checked_out_branch_name(linked, {}).value, QStringLiteral("side"));
    EXPECT_TRUE(
        row_named(table_of(linked), QStringLiteral("side")).value(QStringLiteral("current")).toBool());
}

TEST(Branch_table_local_default, without_remotes_the_default_comes_from_configuration_or_a_lone_branch)
{
    const test::Isolated_git_environment isolated;
    test::Git_repository_fixture repository;
    repository.write_file(QStringLiteral("a.txt"), "a\n");
    repository.commit_all(QStringLiteral("a"));
    // One local branch, no remote and no init.defaultBranch: there is no other candidate, so main
    // becomes the default and counts as merged into itself.
    const QVariantMap lone = row_named(table_of(repository.path()), QStringLiteral("main"));
    EXPECT_EQ(lone.value(QStringLiteral("default_branch")).toString(), QStringLiteral("main"));
    EXPECT_EQ(lone.value(QStringLiteral("label")).toString(),
              QStringLiteral("main  ·  local  ·  current, default, merged"));
    EXPECT_EQ(lone.value(QStringLiteral("remote_state")).toString(), QStringLiteral("absent"));

    // A second branch makes the choice ambiguous. merged-side sits on main's very commit, yet
    // without a known default it cannot be called merged or be pruned.
    repository.git({QStringLiteral("branch"), QStringLiteral("merged-side")});
    const QVariantMap unset = row_named(table_of(repository.path()), QStringLiteral("merged-side"));
    EXPECT_EQ(unset.value(QStringLiteral("default_state")).toString(), QStringLiteral("unknown"));
    EXPECT_FALSE(unset.value(QStringLiteral("can_prune_local")).toBool());

    // Only the configuration changes between the two readings, so the new merge state and prune
    // flag follow from the default now being known.
    repository.git({QStringLiteral("config"), QStringLiteral("init.defaultBranch"), QStringLiteral("main")});
    const QVariantMap configured = row_named(table_of(repository.path()), QStringLiteral("merged-side"));
    EXPECT_EQ(configured.value(QStringLiteral("default_branch")).toString(), QStringLiteral("main"));
    EXPECT_EQ(configured.value(QStringLiteral("merge_state")).toString(), QStringLiteral("merged"));
    EXPECT_TRUE(configured.value(QStringLiteral("can_prune_local")).toBool());
    // There is no remote, so nothing could be deleted there even though the branch is merged.
    EXPECT_FALSE(configured.value(QStringLiteral("can_prune_remote")).toBool());
}

// Ten branches on one commit, local and on origin, are answered by one walk of the one default commit, not by
// a git run a branch.
TEST(Branch_table_cost, ancestry_is_listed_once_per_default_commit)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    // main goes along with b0 to b9, which makes 11 branches on each side.
    QStringList refspecs{QStringLiteral("main")};
    for (int n = 0; n < 10; ++n) {
        repositories.git({QStringLiteral("branch"), QStringLiteral("b%1").arg(n)});
        refspecs.append(QStringLiteral("b%1").arg(n));
    }
    push(repositories, refspecs);
    // Created after the setup and right before the build, so that the counts below concern the
    // build and not the fixture's own git runs.
    const test::Git_recorder recorder;
    const QVariantMap table = table_of(repositories.clone.path());
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool());
    // One HEAD row, 11 local branches and 11 on origin: 23 rows.
    EXPECT_EQ(rows_of(table).size(), 1 + 11 + 11);
    // Shows that the cheap route still reaches a real answer; a build that left every state
    // unknown would pass the command counts too.
    EXPECT_TRUE(row_named(table, QStringLiteral("b3")).value(QStringLiteral("can_prune_local")).toBool());
    EXPECT_EQ(recorder.count_containing(QStringLiteral("merge-base --is-ancestor")), 0);
    // Exactly one: zero would mean that ancestry came from some other command, more than one that
    // the walk is repeated for branches sharing a default commit.
    EXPECT_EQ(recorder.count_containing(QStringLiteral("rev-list --end-of-options")), 1);
    // "--no-merged" does not contain the text "--merged", so the two filters have to be counted
    // separately.
    EXPECT_EQ(recorder.count_containing(QStringLiteral("--merged")), 0);
    EXPECT_EQ(recorder.count_containing(QStringLiteral("--no-merged")), 0);
}

// The one walk answers exactly what git answers a pair at a time, across committer dates that run backwards
// (a branch dated in the future merged by an older merge, an unmerged one dated long ago) and a merge's
// second parent.
TEST(Branch_table_cost, one_walk_agrees_with_merge_base_across_skewed_dates_and_merges)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    // The variables live for one commit: they are in scope while the fixture runs git and gone
    // when the lambda returns, so a date does not leak into the next commit.
    const auto commit_dated = [&](const QString& name, const QByteArray& date) {
        const test::Scoped_environment_variable committed("GIT_COMMITTER_DATE", date);
        const test::Scoped_environment_variable authored("GIT_AUTHOR_DATE", date);
        return repositories.commit(name);
    };
    const auto checkout = [&](const QStringList& arguments) {
        repositories.git(QStringList{QStringLiteral("checkout"), QStringLiteral("--quiet")} + arguments);
    };
    commit_dated(QStringLiteral("base"), "2020-01-01T00:00:00Z");
    checkout({QStringLiteral("-b"), QStringLiteral("future")});
    // Dated 69 years after the 2021 merge that takes it in, so a parent is newer than its child. A
    // walk that trusted dates to run backwards could judge it wrongly.
    commit_dated(QStringLiteral("future"), "2090-01-01T00:00:00Z");
    checkout({QStringLiteral("main")});
    checkout({QStringLiteral("-b"), QStringLiteral("side")});
    commit_dated(QStringLiteral("side"), "2020-03-01T00:00:00Z");
    checkout({QStringLiteral("main")});
    commit_dated(QStringLiteral("main two"), "2020-02-01T00:00:00Z");
    {
        const test::Scoped_environment_variable committed("GIT_COMMITTER_DATE", "2021-01-01T00:00:00Z");
        // Merges two branches at once into main, which has its own commit by now. The result has
        // three parents: "main two", future and side, so both branches are reachable only through
        // a parent other than the first.
        repositories.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-ff"),
                          QStringLiteral("-m"), QStringLiteral("merge both"), QStringLiteral("future"),
                          QStringLiteral("side")});
    }
    // Branched from the finished merge and committed with a 1990 date, older than every commit
    // below it. It is ahead of main and must stay unmerged despite its age.
    checkout({QStringLiteral("-b"), QStringLiteral("ancient")});
    commit_dated(QStringLiteral("ancient"), "1990-01-01T00:00:00Z");
    checkout({QStringLiteral("main")});
    // side is not pushed, so the loop below also covers a branch that exists only locally.
    push(repositories, {QStringLiteral("main"), QStringLiteral("future"), QStringLiteral("ancient")});

    const QVariantMap table = table_of(repositories.clone.path());
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool())
        << table.value(QStringLiteral("error")).toString().toStdString();
    const QString main_commit = repositories.oid(QStringLiteral("main"));
    // Counts the rows compared, so that a table without local rows cannot pass by skipping the
    // loop's body.
    int judged = 0;
    for (const QVariant& entry : rows_of(table)) {
        const QVariantMap row = entry.toMap();
        if (row.value(QStringLiteral("kind")).toString() != QLatin1String("local"))
            continue;
        QProcess git;
        git.setWorkingDirectory(repositories.clone.path());
        // git answers through its exit code: 0 when the first commit is an ancestor of the second,
        // 1 when it is not. A commit is its own ancestor, so main comes out as merged.
        git.start(QStringLiteral("git"), {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"),
                                          row.value(QStringLiteral("local_oid")).toString(), main_commit});
        ASSERT_TRUE(git.waitForFinished(30000));
        const QString expected = git.exitCode() == 0 ? QStringLiteral("merged") : QStringLiteral("unmerged");
        EXPECT_EQ(row.value(QStringLiteral("merge_state")).toString(), expected)
            << row.value(QStringLiteral("name")).toString().toStdString();
        ++judged;
    }
    // main, future, side and ancient.
    EXPECT_EQ(judged, 4);
    // Fixed answers for the two skewed branches, which hold independently of what git reported in
    // the loop.
    EXPECT_EQ(row_named(table, QStringLiteral("future")).value(QStringLiteral("merge_state")), "merged");
    EXPECT_EQ(row_named(table, QStringLiteral("ancient")).value(QStringLiteral("merge_state")), "unmerged");
}

TEST(Branch_table_concurrency, two_builds_in_parallel_give_the_same_table)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    repositories.git({QStringLiteral("branch"), QStringLiteral("side")});
    push(repositories, {QStringLiteral("main"), QStringLiteral("side")});
    // Read once and shared, with the same generation for both builds, because both values go into
    // snapshot_id and a difference would make the maps unequal.
    const QString identity = git_repository_identity(repositories.clone.path(), {});
    QVariantMap first;
    QVariantMap second;
    // Each thread assigns a map of its own, and the maps are read only after both joins, so the
    // test itself adds no data race.
    std::thread one([&] { first = load_git_branches(repositories.clone.path(), identity, 1, {}, {}, {}); });
    std::thread two([&] { second = load_git_branches(repositories.clone.path(), identity, 1, {}, {}, {}); });
    one.join();
    two.join();
    // Two builds that failed alike would also compare equal, so one of them must be known to have
    // succeeded.
    EXPECT_TRUE(first.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(first, second);
}

TEST(Branch_table_identity, a_scope_that_leads_elsewhere_is_stale_before_anything_is_listed)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    test::Git_repository_fixture other;
    const QString identity = git_repository_identity(repositories.clone.path(), {});
    const test::Git_recorder recorder;
    QTemporaryDir outside;
    // Two ways to lead elsewhere: a different repository with an identity of its own, and an empty
    // directory that is no repository. Both must give the same error.
    for (const QString& path : {other.path(), outside.path()}) {
        const QVariantMap stale = load_git_branches(path, identity, 1, {}, {}, {});
        EXPECT_EQ(stale.value(QStringLiteral("error_code")).toString(), QStringLiteral("stale_repository"));
        EXPECT_EQ(stale.value(QStringLiteral("error")).toString(),
                  QStringLiteral("The repository identity changed during branch discovery."));
    }
    // Here the path is right but there is no identity to compare it with. That is refused as
    // stale, not taken as permission to skip the check.
    const QVariantMap no_identity = load_git_branches(repositories.clone.path(), QString(), 1, {}, {}, {});
    EXPECT_EQ(no_identity.value(QStringLiteral("error_code")).toString(), QStringLiteral("stale_repository"));
    // The identity check has to come before any listing of refs or remotes. The leading space in "
    // remote" looks for the word as a separate argument and leaves out text such as
    // "refs/remotes".
    EXPECT_EQ(recorder.count_containing(QStringLiteral("for-each-ref")), 0);
    EXPECT_EQ(recorder.count_containing(QStringLiteral(" remote")), 0);
}

TEST(Branch_table_remotes, an_unreachable_and_a_refusing_remote_leave_the_table_ok)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    const QString base = repositories.commit(QStringLiteral("base"));
    push(repositories, {QStringLiteral("main")});
    const test::Loopback_http_server silent(test::Loopback_http_server::Mode::silent);
    const test::Loopback_http_server refusing(test::Loopback_http_server::Mode::unauthorized);
    for (const auto& [name, url] :
         {std::pair{QStringLiteral("hanging"), silent.url()},
          std::pair{QStringLiteral("locked"), refusing.url(QStringLiteral("carol"))}}) {
        repositories.git({QStringLiteral("remote"), QStringLiteral("add"), name, url});
        // Nothing can be fetched from these two remotes, so a tracking ref is written by hand.
        // Without it the remote would have no row to show its state in.
        repositories.git(
            {QStringLiteral("update-ref"), QStringLiteral("refs/remotes/%1/kept").arg(name), base});
    }

    QElapsedTimer timer;
    timer.start();
    const QVariantMap table = table_of(repositories.clone.path());
    const qint64 elapsed = timer.elapsed();
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool())
        << table.value(QStringLiteral("error")).toString().toStdString();
    // With origin, hanging and locked there are three remotes, so even one after another at 20 s
    // each they stay within 60 s.
    EXPECT_LT(elapsed, 60000) << "each remote run is bounded by its 20 s deadline";
    // The remote that does not answer is contacted once, with no second attempt after the
    // deadline.
    EXPECT_EQ(silent.connections(), 1);

    const QVariantMap hanging = row_named(table, QStringLiteral("hanging/kept"));
    EXPECT_EQ(hanging.value(QStringLiteral("location_text")).toString(),
              QStringLiteral("hanging status unknown"));
    EXPECT_EQ(hanging.value(QStringLiteral("remote_state")).toString(), QStringLiteral("unknown"));
    // On a loaded machine the listing may not start within its allowance, or the stopped listing may take
    // longer to settle than custody's first wait; each outcome names itself, and the row is the same.
    const QString detail = first_scope(hanging).value(QStringLiteral("status_detail")).toString();
    const QString uninspected = QStringLiteral(
        "The remote push destination could not be inspected. Git reported: Remote branch discovery ");
    const QStringList deadline_outcomes{
        QStringLiteral("timed out."), QStringLiteral("did not start before the timeout."),
        QStringLiteral("exceeded its initial native-cleanup wait. Its original process custody has now "
                       "physically settled.")};
    EXPECT_TRUE(std::any_of(deadline_outcomes.begin(), deadline_outcomes.end(), [&](const QString& outcome) {
        return detail == uninspected + outcome;
    })) << detail.toStdString();
    // A remote that fails affects its own rows only; origin is still listed as usual.
    EXPECT_EQ(row_named(table, QStringLiteral("main")).value(QStringLiteral("location_text")).toString(),
              QStringLiteral("local + origin"));
    // The port number appears in the remote's URL and so marks the processes started for it. None
    // may still be running once the table is returned.
    EXPECT_FALSE(test::any_process_command_line_contains(QByteArray::number(silent.port())));

    const QVariantList sign_in = table.value(QStringLiteral("remote_sign_in")).toList();
    // Only the remote that refused is listed for sign-in. The one that timed out has an unknown
    // state but asks for no credentials.
    ASSERT_EQ(sign_in.size(), 1);
    const QVariantMap entry = sign_in.at(0).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("remote_name")).toString(), QStringLiteral("locked"));
    // The host keeps its port, and the user name comes from the remote's URL.
    EXPECT_EQ(entry.value(QStringLiteral("host")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(refusing.port()));
    EXPECT_EQ(entry.value(QStringLiteral("username")).toString(), QStringLiteral("carol"));
    // Only the fixed beginning is compared, since the rest is git's own wording.
    EXPECT_TRUE(
        entry.value(QStringLiteral("detail"))
            .toString()
            .startsWith(QStringLiteral("The remote push destination requires sign-in. Git reported: ")));
    EXPECT_EQ(
        row_named(table, QStringLiteral("locked/kept")).value(QStringLiteral("remote_state")).toString(),
        QStringLiteral("unknown"));
}

TEST(Branch_table_remotes, cancelling_during_a_hanging_listing_ends_the_build_promptly)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    const test::Loopback_http_server silent(test::Loopback_http_server::Mode::silent);
    repositories.git(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("hanging"), silent.url()});

    QElapsedTimer since_connection;
    std::atomic<bool> connected{false};
    // Reports cancellation from the first poll that sees a connection, so the cancel lands while
    // the listing is under way and not before it starts. The timer is started before the flag is
    // set, so whoever sees the flag also sees a running timer.
    const auto cancel = [&] {
        if (!connected && silent.connections() > 0) {
            since_connection.start();
            connected = true;
        }
        return connected.load();
    };
    // The callback is copied into a std::function, but it captures by reference, so the copy
    // updates the timer and flag declared here.
    const QVariantMap table = table_of(repositories.clone.path(), cancel);
    EXPECT_EQ(table.value(QStringLiteral("error_code")).toString(), QStringLiteral("git_branches_cancelled"));
    EXPECT_EQ(table.value(QStringLiteral("error")).toString(),
              QStringLiteral("Git branch discovery was cancelled."));
    // If no connection was made the timer was not started, and the elapsed time below would mean
    // nothing.
    ASSERT_TRUE(connected);
    // The limit is well under the 20 s deadline for a remote listing, so a build that merely
    // waited for the deadline would fail.
    EXPECT_LT(since_connection.elapsed(), 5000) << "measured " << since_connection.elapsed() << " ms";
    EXPECT_FALSE(test::any_process_command_line_contains(QByteArray::number(silent.port())));
}

TEST(Branch_table_remotes, hostile_and_ambiguous_push_configuration_is_never_listed)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    const QString base = repositories.commit(QStringLiteral("base"));
    push(repositories, {QStringLiteral("main")});
    QTemporaryDir scratch;
    // A file that would appear only if the command embedded in evil's URL were run.
    const QString marker = scratch.filePath(QStringLiteral("pwned"));
    // --add appends a value where a plain set would replace the existing one; twice needs both of
    // its pushurl entries.
    const auto config = [&](const QString& key, const QString& value) {
        repositories.git({QStringLiteral("config"), QStringLiteral("--add"), key, value});
    };
    // The URL starts with dashes, so git could read it as its --upload-pack option, which names a
    // program to run.
    config(QStringLiteral("remote.evil.url"), QStringLiteral("--upload-pack=touch ") + marker);
    config(QStringLiteral("remote.twice.url"), repositories.origin.path());
    config(QStringLiteral("remote.twice.pushurl"), repositories.origin.path());
    // Both values lead to the same directory and differ only in the trailing slash. They still
    // count as two destinations, so there is no single place to list.
    config(QStringLiteral("remote.twice.pushurl"), repositories.origin.path() + QStringLiteral("/"));
    // Gives the remote a fetch refspec and no URL, so it exists in the configuration without a
    // destination.
    config(QStringLiteral("remote.nourl.fetch"), QStringLiteral("+refs/heads/*:refs/remotes/nourl/*"));
    for (const char* remote : {"evil", "twice", "nourl"})
        repositories.git({QStringLiteral("update-ref"),
                          QStringLiteral("refs/remotes/%1/kept").arg(QLatin1String(remote)), base});

    const QVariantMap table = table_of(repositories.clone.path());
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool())
        << table.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(first_scope(row_named(table, QStringLiteral("evil/kept")))
                    .value(QStringLiteral("status_detail"))
                    .toString()
                    .startsWith(QStringLiteral(
                        "The remote push destination could not be inspected. Git reported: ")));
    // These two get the bare message without "Git reported", unlike evil above.
    for (const char* remote : {"twice", "nourl"})
        EXPECT_EQ(first_scope(row_named(table, QStringLiteral("%1/kept").arg(QLatin1String(remote))))
                      .value(QStringLiteral("status_detail"))
                      .toString(),
                  QStringLiteral("The remote push destination could not be inspected."))
            << remote;

    // An empty rewrite value matches every URL, so no remote is listed at all.
    config(QStringLiteral("url.https://mirror.example/.insteadOf"), QString());
    // origin has not been touched and could be listed before, yet its state turns unknown too.
    // This step comes last because the rewrite affects every remote in the repository.
    const QVariantMap rewritten = table_of(repositories.clone.path());
    EXPECT_EQ(
        row_named(rewritten, QStringLiteral("origin/main")).value(QStringLiteral("remote_state")).toString(),
        QStringLiteral("unknown"));
}

TEST(Branch_table_remotes, a_push_rewrite_lists_the_remote_where_a_push_would_go)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    push(repositories, {QStringLiteral("main")});
    // Done after the push, so origin/main already exists and is current. The new URL leads nowhere
    // by itself; pushInsteadOf maps it to origin's real path, and git applies that rewrite to
    // pushes only. A listing of the fetch URL could not find the branch present.
    repositories.git(
        {QStringLiteral("config"), QStringLiteral("remote.origin.url"), QStringLiteral("unused:r")});
    repositories.git({QStringLiteral("config"),
                      QStringLiteral("url.%1.pushInsteadOf").arg(repositories.origin.path()),
                      QStringLiteral("unused:r")});
    const QVariantMap table = table_of(repositories.clone.path());
    ASSERT_TRUE(table.value(QStringLiteral("ok")).toBool());
    const QVariantMap main = row_named(table, QStringLiteral("origin/main"));
    EXPECT_EQ(main.value(QStringLiteral("remote_state")).toString(), QStringLiteral("present"));
    EXPECT_EQ(main.value(QStringLiteral("merge_state")).toString(), QStringLiteral("merged"));
}

TEST(Branch_table_names, slashes_and_non_ascii_letters_come_through_whole)
{
    const test::Isolated_git_environment isolated;
    test::Origin_and_clone repositories;
    repositories.commit(QStringLiteral("base"));
    // Slashes inside the name check that only the remote's name is cut off:
    // origin/team/Ünïcödé-ß/fix must give team/Ünïcödé-ß/fix, not just the part after the last
    // slash.
    const QString name = QStringLiteral("team/Ünïcödé-ß/fix");
    repositories.git({QStringLiteral("branch"), name});
    push(repositories, {QStringLiteral("main"), name});
    const QVariantMap table = table_of(repositories.clone.path());
    const QVariantMap local = row_named(table, name);
    EXPECT_EQ(local.value(QStringLiteral("label")).toString(),
              name + QStringLiteral("  ·  local + origin  ·  merged"));
    const QVariantMap remote = row_named(table, QStringLiteral("origin/") + name);
    EXPECT_EQ(remote.value(QStringLiteral("logical_name")).toString(), name);
    EXPECT_EQ(remote.value(QStringLiteral("revision")).toString(),
              QStringLiteral("refs/remotes/origin/") + name);
    EXPECT_TRUE(remote.value(QStringLiteral("can_prune_remote")).toBool());
}

TEST(Branch_table_jj, a_jj_workspace_is_answered_by_the_repository_reader)
{
    QTemporaryDir workspace;
    // An empty .jj directory is enough to send the build down the jj route.
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    const test::Git_recorder recorder;
    const QVariantMap table = load_git_branches(workspace.path(), QStringLiteral("/x"), 3, {}, {}, {});
    Repository_reader reader;
    // Asks the reader for the same thing with the same identity and generation, so that its
    // failure can serve as the expected answer.
    const Repository_read_result direct =
        reader.read(Repository_read_operation::bookmarks, workspace.path(),
                    QJsonObject{{QStringLiteral("repo_identity"), QStringLiteral("/x")},
                                {QStringLiteral("generation"), 3}},
                    {}, 20000);
    // The comparison covers the failure path: the code and text below are meaningful only if the
    // direct read failed.
    ASSERT_FALSE(direct.ok) << "jj is not installed here";
    EXPECT_FALSE(table.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(table.value(QStringLiteral("error_code")).toString(), direct.error_code);
    EXPECT_EQ(table.value(QStringLiteral("error")).toString(), direct.error);
    // Shows that a failure on the jj route does not fall back to listing branches with git.
    EXPECT_EQ(recorder.count_containing(QStringLiteral("for-each-ref")), 0);
}

}
}
