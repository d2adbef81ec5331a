#include "git/git_diff_base.h"
#include "git/git_numstat.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

const QString sha1_empty_tree = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

TEST(Git_diff_base, head_or_the_empty_tree_of_the_object_format)
{
    test::Git_repository_fixture committed;
    ASSERT_NO_FATAL_FAILURE(committed.write_file(QStringLiteral("a.txt"), "a\n"));
    committed.commit_all(QStringLiteral("first"));
    const Git_diff_base_result head = resolve_git_head_diff_base(committed.path(), {});
    ASSERT_TRUE(head.ok) << head.error.toStdString();
    EXPECT_EQ(head.base, QStringLiteral("HEAD"));

    test::Git_repository_fixture unborn;
    const Git_diff_base_result empty = resolve_git_head_diff_base(unborn.path(), {});
    ASSERT_TRUE(empty.ok) << empty.error.toStdString();
    EXPECT_EQ(empty.base, sha1_empty_tree);

    test::Git_repository_fixture sha256({QStringLiteral("--object-format=sha256")});
    const Git_diff_base_result empty256 = resolve_git_head_diff_base(sha256.path(), {});
    ASSERT_TRUE(empty256.ok) << empty256.error.toStdString();
    EXPECT_EQ(empty256.base,
              QStringLiteral("6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321"));
}

TEST(Git_diff_base, heads_that_name_no_branch_are_refused)
{
    test::Git_repository_fixture detached;
    ASSERT_NO_FATAL_FAILURE(
        detached.write_file(QStringLiteral(".git/HEAD"), "0123456789012345678901234567890123456789\n"));
    const Git_diff_base_result not_symbolic = resolve_git_head_diff_base(detached.path(), {});
    EXPECT_FALSE(not_symbolic.ok);
    EXPECT_EQ(not_symbolic.error_code, QStringLiteral("git_head_not_symbolic"));

    test::Git_repository_fixture tag_head;
    tag_head.git({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD"), QStringLiteral("refs/tags/v1")});
    const Git_diff_base_result tag = resolve_git_head_diff_base(tag_head.path(), {});
    EXPECT_FALSE(tag.ok);
    EXPECT_EQ(tag.error, QStringLiteral("HEAD does not identify a local branch."));
    EXPECT_EQ(tag.error_code, QStringLiteral("git_head_not_branch"));

    test::Git_repository_fixture repository;
    const Git_diff_base_result cancelled = resolve_git_head_diff_base(repository.path(), [] { return true; });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(cancelled.error_code, QStringLiteral("git_head_cancelled"));
}

TEST(Git_numstat_load, reads_renames_binaries_and_awkward_paths_from_real_git)
{
    test::Git_repository_fixture repository;
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += "line " + QByteArray::number(i) + '\n';
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("before.txt"), body));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("tab\there \"quoted\".txt"), "one\n"));
    const QString first = repository.commit_all(QStringLiteral("first"));
    repository.git({QStringLiteral("mv"), QStringLiteral("before.txt"), QStringLiteral("after.txt")});
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("image.bin"), QByteArray("\0\1\2\3", 4)));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("tab\there \"quoted\".txt"), "one\ntwo\n"));
    const QString second = repository.commit_all(QStringLiteral("second"));

    const Git_numstat_result result =
        load_git_numstat(repository.path(), first, second, Git_numstat_line_endings::exact, {});
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.entries.size(), 3);
    QHash<QByteArray, Git_numstat_entry> by_path;
    for (const Git_numstat_entry& entry : result.entries)
        by_path.insert(entry.path, entry);
    EXPECT_EQ(by_path.value("after.txt").old_path, "before.txt");
    EXPECT_TRUE(by_path.value("image.bin").binary);
    EXPECT_EQ(by_path.value("tab\there \"quoted\".txt").added, 1u);

    const Git_numstat_result bad = load_git_numstat(repository.path(), QStringLiteral("no-such-revision"),
                                                    second, Git_numstat_line_endings::exact, {});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error_code, QStringLiteral("git_numstat_failed"));
    EXPECT_FALSE(bad.error.isEmpty());
}

TEST(Git_numstat_load, revisions_that_read_as_options_never_reach_git_as_options)
{
    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a\n"));
    const QString first = repository.commit_all(QStringLiteral("first"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a\nb\n"));
    const QString second = repository.commit_all(QStringLiteral("second"));
    QTemporaryDir outside;
    const QString written = outside.filePath(QStringLiteral("written"));

    const QString hostile[] = {
        QStringLiteral("--output=") + written, QStringLiteral("-R"),       QStringLiteral("--no-index"),
        QStringLiteral("-O") + written,        QStringLiteral("--cached"),
    };
    struct Placement {
        const char* name;
        QString base;
        QString commit;
    };
    for (const QString& revision : hostile) {
        const Placement placements[] = {
            {"base of a commit", revision, second},
            {"commit", first, revision},
            {"base of the working tree", revision, QString()},
        };
        for (const Placement& placement : placements) {
            SCOPED_TRACE(revision.toStdString() + " as " + placement.name);
            const Git_numstat_result result = load_git_numstat(
                repository.path(), placement.base, placement.commit, Git_numstat_line_endings::exact, {});
            EXPECT_FALSE(result.ok);
            EXPECT_FALSE(result.cancelled);
            EXPECT_EQ(result.error_code, QStringLiteral("git_numstat_failed"));
            EXPECT_FALSE(QFile::exists(written));
        }
    }

    // Revisions from the caller follow "--end-of-options", so git reads them as revisions only.
    test::Script_directory scripts;
    scripts.write_script(QStringLiteral("git"),
                         "shift 6\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\n");
    const test::Scoped_environment_variable path("PATH", scripts.path().toUtf8() + ":/usr/bin:/bin");
    const Git_numstat_result recorded =
        load_git_numstat(repository.path(), first, second, Git_numstat_line_endings::ignore_cr_at_eol, {});
    EXPECT_TRUE(recorded.ok) << recorded.error.toStdString();
    QFile arguments(QDir(scripts.path()).filePath(QStringLiteral("arguments")));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()),
              QStringLiteral("diff\n--numstat\n-z\n-M\n--ignore-cr-at-eol\n--end-of-options\n%1\n%2\n--\n")
                  .arg(first, second));
}

TEST(Git_numstat_load, the_working_tree_against_head_or_the_empty_tree)
{
    test::Git_repository_fixture unborn;
    ASSERT_NO_FATAL_FAILURE(unborn.write_file(QStringLiteral("new.txt"), "a\nb\n"));
    unborn.git({QStringLiteral("add"), QStringLiteral("new.txt")});
    const Git_numstat_result staged =
        load_worktree_numstat(unborn.path(), Git_numstat_line_endings::exact, {});
    ASSERT_TRUE(staged.ok) << staged.error.toStdString();
    ASSERT_EQ(staged.entries.size(), 1);
    EXPECT_EQ(staged.entries[0].added, 2u);

    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("crlf.txt"), "a\nb\n"));
    repository.commit_all(QStringLiteral("first"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("crlf.txt"), "a\r\nb\r\n"));
    const Git_numstat_result exact =
        load_worktree_numstat(repository.path(), Git_numstat_line_endings::exact, {});
    ASSERT_TRUE(exact.ok);
    ASSERT_EQ(exact.entries.size(), 1);
    EXPECT_EQ(exact.entries[0].removed, 2u);
    const Git_numstat_result ignoring =
        load_worktree_numstat(repository.path(), Git_numstat_line_endings::ignore_cr_at_eol, {});
    ASSERT_TRUE(ignoring.ok);
    EXPECT_TRUE(ignoring.entries.isEmpty() || ignoring.entries[0].removed == 0u);

    const Git_numstat_result cancelled =
        load_worktree_numstat(repository.path(), Git_numstat_line_endings::exact, [] { return true; });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_TRUE(cancelled.cancelled);
}

}
}
