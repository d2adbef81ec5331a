/*
 * Runs the loaders for commit lists, commit details, file diffs and remote containment on real
 * repositories, and compares the maps they return with git's own output or with fixed rows. The
 * steps build on each other as in use: a list yields commit ids, an id yields changed-file rows,
 * and a row's comparison path goes into a diff request. The fixture class provides an isolated git
 * environment and a repository reader, and small helpers flatten the nested maps for comparison.
 * Some tests put a recorder around git to count its runs or to delay and fail chosen ones.
 */
#include "app/commit_details_loading.h"
#include "app/commit_ids.h"
#include "app/commit_list_loading.h"
#include "app/file_diff_loading.h"
#include "app/remote_containment.h"
#include "app/working_tree_commit.h"
#include "git/git_path_text.h"
#include "git/repository_reader.h"
#include "tests/app/branch_test_support.h"
#include "tests/support/git_repository_fixture.h"
#include "tests/support/skewed_history.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace sorvane::git_log;
using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;

// Read as a glob this name also takes in others, such as aXbYc:d.txt, so a loader has to pass it
// to git as literal text.
const QString k_pathspec_name = "a*b?[c]:d.txt";

const std::function<bool()> never = [] { return false; };

// Keeps the order of the rows, so comparing the result also checks the sorting. A row without an
// id gives an empty string and still shows up in the count.
QStringList oids_of(const QVariantList& rows)
{
    QStringList oids;
    for (const QVariant& row : rows)
        oids.append(row.toMap().value("oid").toString());
    return oids;
}

// Keyed by path, so the keys come out sorted and two rows with one path collapse into the later
// one. The values are, by index: 0 old path, 1 status, 2 status label, 3 comparison path, 4 lines
// added, 5 lines removed.
QMap<QString, QStringList> files_of(const QVariantMap& details)
{
    QMap<QString, QStringList> files;
    for (const QVariant& entry : details.value("changed_files").toList()) {
        const QVariantMap row = entry.toMap();
        files.insert(row.value("path").toString(),
                     {row.value("old_path").toString(), row.value("status").toString(),
                      row.value("status_label").toString(), row.value("comparison_path").toString(),
                      row.value("lines_added").toString(), row.value("lines_removed").toString()});
    }
    return files;
}

// A small history: a root commit, a rename with an edit, a binary file and a file whose name is full of
// pathspec magic, on a repository of the given object format.
class History_fixture {
public:
    explicit History_fixture(const QStringList& init_arguments = {}) : repository(init_arguments)
    {
        commit_history();
    }
    // The repository in a directory of its own inside parent_directory.
    History_fixture(const QString& parent_directory, const QStringList& init_arguments)
        : repository(parent_directory, init_arguments)
    {
        commit_history();
    }

    QString path() const { return repository.path(); }

    Git_repository_fixture repository;
    // The ids of the four commits in the order they are made: root, rename, binary, magic. The
    // history is linear, so the base of each later commit is the one before it.
    QString root;
    QString rename;
    QString binary;
    QString magic;

private:
    void commit_history()
    {
        // Ten lines, of which the next commit changes just the last: nine stay the same, enough
        // for git to pair the move as a rename, with one line added and one removed.
        repository.write_file("src/a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n");
        repository.write_file("README", "readme\n");
        root = repository.commit_all("root commit");
        // git mv does not create the target's directory, so it has to exist first.
        QDir().mkpath(repository.file_path("docs"));
        repository.git({"mv", "src/a.txt", "docs/a.txt"});
        repository.write_file("docs/a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\nten\n");
        rename = repository.commit_all("move a");
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. That zero byte also makes git treat the file as binary.
        repository.write_file("image.bin", QByteArray("\x00\x01\x02\xff", 4));
        binary = repository.commit_all("add binary");
        repository.write_file(k_pathspec_name, "magic\n");
        repository.write_file("plain.txt", "plain\n");
        // The empty line parts subject from body, which the list reports separately and the
        // details report as one message.
        magic = repository.commit_all("add magic\n\nwith a body");
    }
};

class Git_log_loading : public ::testing::Test {
protected:
    QVariantMap details(const QString& repo, const QString& oid, const QString& relative = {})
    {
        return load_details_for_commit(reader, repo, relative, oid, never);
    }
    QVariantMap diff(const QString& repo, const QString& oid, const QString& relpath, const QString& mode,
                     const QString& old_relpath = {}, const QString& relative = {})
    {
        // The last field, left empty here, is the likely base. The test about that guess builds
        // its requests itself.
        return load_file_diff({repo, relative, oid, relpath, mode, old_relpath, {}}, never);
    }

    // Declared before the reader, so the isolated environment is in place when the reader is built
    // and goes away after it. The repositories made inside the test bodies come later still.
    Isolated_git_environment environment;
    sorvane::Repository_reader reader;
};

TEST_F(Git_log_loading, the_commit_list_follows_git_log)
{
    const History_fixture history;
    const QVariantMap result =
        load_commits_for_repo({history.path(), {}, {}, {}, {}, {}, {}, false, nullptr}, never);
    ASSERT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
    const QStringList expected =
        QString::fromUtf8(history.repository.git({"log", "-n", "500", "--format=%H"}))
            .split('\n', Qt::SkipEmptyParts);
    // The ids are compared as ordered lists, so git log decides the order as well as the content.
    // With four commits its limit of 500 cuts nothing off.
    EXPECT_EQ(oids_of(result.value("commits").toList()), expected);
    EXPECT_EQ(result.value("searched_commits"), 4);
    EXPECT_EQ(result.value("truncated"), false);
    // No revision was asked for, so the branch comes back empty; the filtered request below names
    // main and gets that name back.
    EXPECT_EQ(result.value("branch"), "");
    EXPECT_EQ(result.value("commits").toList().first().toMap().value("body"), "with a body");

    // A filter searches the whole history.
    const QVariantMap filtered =
        load_commits_for_repo({history.path(), {}, "main", {}, {}, "MOVE", {}, false, nullptr}, never);
    // MOVE in capitals finds the subject "move a", so the filter ignores case.
    EXPECT_EQ(oids_of(filtered.value("commits").toList()), QStringList({history.rename}));
    EXPECT_EQ(filtered.value("branch"), "main");

    // The view's directory limits the history to commits touching it.
    const QVariantMap scoped =
        load_commits_for_repo({history.path(), "docs", {}, {}, {}, {}, {}, false, nullptr}, never);
    // Only the rename touches docs: it puts a.txt there, and the later commits write to the top
    // directory.
    EXPECT_EQ(oids_of(scoped.value("commits").toList()), QStringList({history.rename}));
}

// With a commit-graph the walk stops where the graph proves nothing older can fall on or after the From
// day; the rows stay those git's filter gives over the whole history, clock skew and merges included.
TEST_F(Git_log_loading, a_from_day_lists_what_the_whole_history_lists)
{
    const sorvane::test::Skewed_history history(300, 21);
    history.git({"commit-graph", "write", "--reachable"});
    const qint64 span = history.newest_date - history.oldest_date;
    // The fractions place the From day inside the history's span of dates. 1.02 lies past the
    // newest commit, so there the list has to be empty.
    for (const double fraction : {0.3, 0.7, 0.9, 1.02}) {
        const QString day =
            QDateTime::fromSecsSinceEpoch(history.oldest_date + qint64(fraction * double(span)), Qt::UTC)
                .date()
                .toString(Qt::ISODate);
        for (const QString directory : {"", "a", "b"}) {
            SCOPED_TRACE(QString(day + " in " + directory).toStdString());
            const QVariantMap result = load_commits_for_repo(
                {history.path(), directory, "main", day, {}, {}, {}, false, nullptr}, never);
            ASSERT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
            // Built like git's "%H %P": the id, a space, then the parents. A commit without
            // parents ends in that space on both sides, so the lines still compare equal.
            QStringList rows;
            for (const QVariant& row : result.value("commits").toList())
                rows.append(row.toMap().value("oid").toString() + " " +
                            row.toMap().value("parents").toString());
            // --since-as-filter tests each commit visited, where plain --since stops at the first
            // older one and would lose newer commits behind a skewed clock. The time is spelled
            // out because git fills in the current time of day for a bare date.
            QStringList log{"log", "--max-count=501", "--format=%H %P",
                            "--since-as-filter=" + day + " 00:00:00", "main"};
            // The separator makes git take the name as a path and not as a revision.
            if (!directory.isEmpty())
                log << "--" << directory;
            EXPECT_EQ(rows, QString::fromUtf8(history.git(log)).split('\n', Qt::SkipEmptyParts));
            if (fraction > 1) {
                EXPECT_TRUE(rows.isEmpty());
            }
        }
    }
}

// The walk stops where the commit-graph proves older commits out of range: older history whose objects are
// gone is never read, where walking everything fails on it.
TEST_F(Git_log_loading, a_from_day_leaves_older_history_unread)
{
    const Git_repository_fixture repository;
    // Adds 30 commits, one a day, to main in one fast-import run. Each brings four objects: the
    // commit, two trees and a blob. These 120 objects exceed git's usual limit of 100, below which
    // they would be stored loose, so each run leaves a pack that can be deleted by itself.
    const auto import = [&](int first, qint64 start) {
        QByteArray stream;
        for (int n = first; n < first + 30; ++n) {
            const QByteArray number = QByteArray::number(n);
            // fast-import reads exactly as many bytes as the data line announces. The text "commit
            // " has 7, so commit 31 announces 9; a wrong count would make the rest of the stream
            // unreadable.
            stream += "commit refs/heads/main\ncommitter C <c@example.invalid> " +
                      QByteArray::number(start + (n - first) * 86400) + " +0000\ndata " +
                      QByteArray::number(7 + number.size()) + "\ncommit " + number + "\n";
            // The second run is a new process that does not know where the branch stands, so its
            // first commit has to name its parent. The ^0 makes git take the commit main already
            // points to.
            if (n == first && first > 1)
                stream += "from refs/heads/main^0\n";
            stream += "M 644 inline a/file\ndata " + QByteArray::number(number.size()) + "\n" + number + "\n";
        }
        repository.git({"fast-import", "--quiet"}, stream);
    };
    const QDir packs(repository.file_path(".git/objects/pack"));
    import(1, QDateTime(QDate(2019, 1, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    // Listed before the second import, so only the files of the first pack are deleted further
    // down.
    const QStringList old_packs = packs.entryList({"pack-*"});
    import(31, QDateTime(QDate(2021, 1, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
    // The graph has to be written while all objects still exist. It keeps the dates and parents of
    // the old commits after their pack is gone, which is what lets the walk stop in time.
    repository.git({"commit-graph", "write", "--reachable"});
    ASSERT_FALSE(old_packs.isEmpty());
    for (const QString& name : old_packs)
        ASSERT_TRUE(QFile::remove(packs.filePath(name)));

    const QVariantMap result = load_commits_for_repo(
        {repository.path(), "a", "main", "2021-01-20", {}, {}, {}, false, nullptr}, never);
    ASSERT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
    QStringList subjects;
    for (const QVariant& row : result.value("commits").toList())
        subjects.append(row.toMap().value("subject").toString());
    QStringList expected;
    // Commit 31 falls on 1 January at noon, so the 20th is commit 50, which still belongs to the
    // list. Commit 60 is the newest, and the rows run from it downwards.
    for (int n = 60; n >= 50; --n)
        expected.append(QStringLiteral("commit %1").arg(n));
    EXPECT_EQ(subjects, expected);
}

TEST_F(Git_log_loading, a_revision_never_becomes_an_option)
{
    const History_fixture history;
    QTemporaryDir scratch;
    const QString target = scratch.filePath("pwn");
    // The first value would make git log write a file if it arrived as an option; the second is
    // simply unknown. Both must fail the same way, in the verification that comes before the log.
    for (const QString& revision : {QString("--output=" + target), QString("no-such-branch")}) {
        SCOPED_TRACE(revision.toStdString());
        const QVariantMap result =
            load_commits_for_repo({history.path(), {}, revision, {}, {}, {}, {}, false, nullptr}, never);
        EXPECT_EQ(result.value("ok"), false);
        EXPECT_EQ(result.value("error"), "Git revision verification exited with code 1");
        EXPECT_EQ(result.value("error_code"), "git_revision_invalid");
    }
    // The map alone would not show a side effect, so the target file is looked for as well.
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(Git_log_loading, a_focus_commit_is_shown_alone_or_in_its_history)
{
    const History_fixture history;
    Commit_list_task task;
    task.repo_path = history.path();
    // Ten characters are enough: the id is resolved, and the row carries the full one.
    task.focus_oid = history.binary.left(10);
    task.from_date = "2999-01-01"; // ignored with a focus
    task.request_generation = 3;
    const QVariantMap alone = run_commit_list_task(task);
    ASSERT_EQ(alone.value("ok"), true) << alone.value("error").toString().toStdString();
    EXPECT_EQ(oids_of(alone.value("commits").toList()), QStringList({history.binary}));
    // The request's number comes back in the answer as an unsigned 64-bit value, hence the suffix
    // on the literal.
    EXPECT_EQ(alone.value("request_generation"), 3ull);

    task.include_history = true;
    const QVariantMap whole = run_commit_list_task(task);
    // The focus is the third of four commits, and all four are listed, so the history starts at
    // HEAD and not at the focus.
    EXPECT_EQ(whole.value("commits").toList().size(), 4);
    EXPECT_EQ(whole.value("branch"), "HEAD");

    task.focus_oid = "--output=" + history.path() + "/pwn";
    const QVariantMap refused = run_commit_list_task(task);
    EXPECT_EQ(refused.value("error_code"), "git_revision_invalid");
    // A focus takes the same verification as a revision, so here too no file may appear.
    EXPECT_FALSE(QFile::exists(history.path() + "/pwn"));
}

TEST_F(Git_log_loading, the_working_tree_row_heads_a_list_with_changes_in_scope)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(".gitignore", "*.log\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file("src/a.txt", "a\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file("lib/b.txt", "b\n"));
    repository.commit_all("first");
    const auto rows = [&](const QString& relative) {
        const QVariantMap result =
            load_commits_for_repo({repository.path(), relative, {}, {}, {}, {}, {}, false, &reader}, never);
        EXPECT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
        return oids_of(result.value("commits").toList());
    };
    // The tree is clean, so the single row is the commit. The same count below shows that no
    // working-tree row was added.
    EXPECT_EQ(rows({}).size(), 1);
    ASSERT_NO_FATAL_FAILURE(repository.write_file("build.log", "ignored\n"));
    EXPECT_EQ(rows({}).size(), 1) << "ignored files are no change";
    ASSERT_NO_FATAL_FAILURE(repository.write_file("lib/b.txt", "changed\n"));
    EXPECT_EQ(rows({}).first(), k_working_tree_oid);
    EXPECT_EQ(rows("src").size(), 1) << "a change outside the directory";
    // git mv stages the rename. Only its old side lies in src, and that is enough to bring up the
    // row for that directory.
    repository.git({"mv", "src/a.txt", "moved.txt"});
    EXPECT_EQ(rows("src").first(), k_working_tree_oid) << "a rename out of the directory";

    // Without a reader there is no status read and never the row.
    const QVariantMap plain =
        load_commits_for_repo({repository.path(), {}, {}, {}, {}, {}, {}, false, nullptr}, never);
    EXPECT_EQ(plain.value("commits").toList().size(), 1);
}

TEST_F(Git_log_loading, an_unborn_branch_has_only_its_working_tree)
{
    Git_repository_fixture repository;
    const QVariantMap empty =
        load_commits_for_repo({repository.path(), {}, {}, {}, {}, {}, {}, false, &reader}, never);
    // A branch without commits is a success with an empty list and not an error. The whole map is
    // compared, so an additional key would fail the test too.
    EXPECT_EQ(empty, QVariantMap({{"ok", true},
                                  {"repo_path", repository.path()},
                                  {"relative_directory", ""},
                                  {"branch", ""},
                                  {"commits", QVariantList()},
                                  {"searched_commits", 0},
                                  {"truncated", false}}));

    ASSERT_NO_FATAL_FAILURE(repository.write_file("new.txt", "new\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file("staged.txt", "staged\nfile\n"));
    repository.git({"add", "staged.txt"});
    const QVariantMap pending =
        load_commits_for_repo({repository.path(), {}, {}, {}, {}, {}, {}, false, &reader}, never);
    // The pending changes give exactly one row and still no commit.
    EXPECT_EQ(pending.value("commits").toList(), QVariantList{working_tree_commit()});

    const QVariantMap files = details(repository.path(), k_working_tree_oid);
    ASSERT_EQ(files.value("ok"), true) << files.value("error").toString().toStdString();
    EXPECT_EQ(files.value("full_message"), "Working tree changes");
    // There is no commit to count, so the revision number stays empty.
    EXPECT_EQ(files.value("branch_revno"), "");
    // An untracked file has no line counts and shows dashes. The staged one is counted against the
    // empty tree: two lines added, none removed.
    EXPECT_EQ(files_of(files).value("new.txt"), QStringList({"", "??", "Untracked", "new.txt", "-", "-"}));
    EXPECT_EQ(files_of(files).value("staged.txt"), QStringList({"", "A", "Added", "staged.txt", "2", "0"}));

    const QVariantMap staged = diff(repository.path(), k_working_tree_oid, "staged.txt", "base");
    EXPECT_EQ(staged.value("title"), "staged.txt vs empty tree");
    // Spaces around the mode are ignored, so this asks for the same comparison as the staged file
    // above.
    const QVariantMap untracked = diff(repository.path(), k_working_tree_oid, "new.txt", " base ");
    EXPECT_EQ(untracked.value("ok"), true) << untracked.value("error").toString().toStdString();
    EXPECT_EQ(untracked.value("title"), "new.txt vs empty tree");
    EXPECT_TRUE(untracked.value("unified_diff").toString().contains("+new"));
}

// "git rm --cached": the file is deleted from the index and lies untracked on disk. git's comparison with
// HEAD lists it once, as deleted; the rows, their sums and the file's diff say the same.
TEST_F(Git_log_loading, a_file_removed_from_the_index_counts_once_as_git_does)
{
    Git_repository_fixture repository;
    QByteArray lines;
    for (int line = 1; line <= 87; ++line)
        lines += QByteArray::number(line) + '\n';
    ASSERT_NO_FATAL_FAILURE(repository.write_file("README", lines));
    ASSERT_NO_FATAL_FAILURE(repository.write_file("b.txt", "b\n"));
    repository.commit_all("first");
    ASSERT_NO_FATAL_FAILURE(repository.write_file("b.txt", "b\nx\ny\nz\n"));
    // --cached takes README out of the index and leaves it on disk, so git status reports the path
    // twice: deleted and untracked.
    repository.git({"rm", "--quiet", "--cached", "README"});

    const QVariantMap files = details(repository.path(), k_working_tree_oid);
    ASSERT_EQ(files.value("ok"), true) << files.value("error").toString().toStdString();
    QStringList rows;
    int added = 0;
    int removed = 0;
    // The list is read directly because files_of keeps one row per path and would hide one of the
    // two README rows.
    for (const QVariant& entry : files.value("changed_files").toList()) {
        const QVariantMap row = entry.toMap();
        rows.append(QStringList{row.value("path").toString(), row.value("status").toString(),
                                row.value("lines_added").toString(), row.value("lines_removed").toString()}
                        .join(' '));
        // The dashes of the untracked row convert to 0, so the sums are 0 + 0 + 3 added and 0 + 87
        // + 0 removed, the same totals as git's numstat below.
        added += row.value("lines_added").toInt();
        removed += row.value("lines_removed").toInt();
    }
    rows.sort();
    EXPECT_EQ(rows.join(", ").toStdString(), "README ?? - -, README D 0 87, b.txt M 3 0");
    EXPECT_EQ(repository.git({"diff", "HEAD", "--numstat"}), "0\t87\tREADME\n3\t0\tb.txt\n");
    EXPECT_EQ(added, 3);
    EXPECT_EQ(removed, 87);

    const QVariantMap readme = diff(repository.path(), k_working_tree_oid, "README", "base");
    ASSERT_EQ(readme.value("ok"), true) << readme.value("error").toString().toStdString();
    EXPECT_EQ(readme.value("title").toString().toStdString(), "README vs HEAD");
    const QStringList diff_lines = readme.value("unified_diff").toString().split('\n');
    // Counts the lines with the given sign, leaving out the file header, which starts with the
    // same character.
    const auto starting = [&diff_lines](const QString& prefix, const QString& header) {
        return std::count_if(diff_lines.begin(), diff_lines.end(), [&](const QString& line) {
            return line.startsWith(prefix) && !line.startsWith(header);
        });
    };
    // If the untracked copy were shown as well, its 87 lines would appear here as added.
    EXPECT_EQ(starting("+", "+++ "), 0);
    EXPECT_EQ(starting("-", "--- "), 87);
}

// Files whose names are given as raw bytes, which a QString path cannot name: written into the repository,
// and removed again before the repository's directory is (its removal cannot name them either).
class Raw_named_files {
public:
    explicit Raw_named_files(const QString& repository) : directory(QFile::encodeName(repository)) {}
    // An object of this class has to be declared after its repository, so that it is destroyed
    // first. A name written twice is listed twice, and the second unlink then simply fails.
    ~Raw_named_files()
    {
        for (const QByteArray& name : names)
            ::unlink(QByteArray(directory + '/' + name).constData());
    }
    // A copy's destructor would delete files the original still stands for.
    Raw_named_files(const Raw_named_files&) = delete;
    Raw_named_files& operator=(const Raw_named_files&) = delete;

    void write(const QByteArray& name, const QByteArray& content)
    {
        // Noted before the file is opened, so whatever a failing write leaves behind is still
        // removed.
        names.append(name);
        QFile file;
        // Opened through the system call because that takes the name as bytes. O_TRUNC lets a
        // second write replace the content.
        const int descriptor = ::open(QByteArray(directory + '/' + name).constData(),
                                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(descriptor, 0);
        // QFile takes over the open descriptor, so it needs no name of its own, and
        // AutoCloseHandle makes it close the descriptor. A failed assertion leaves only this
        // method, so callers wrap the call to stop their test too.
        ASSERT_TRUE(file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        ASSERT_EQ(file.write(content), content.size());
    }

private:
    QByteArray directory;
    QList<QByteArray> names;
};

// Keeps the added and removed lines and drops headers and context. Content beginning with ++ or --
// would look like a header here, so test files used with it must not start a line that way.
QStringList diff_body(const QVariantMap& diff)
{
    QStringList body;
    for (const QString& line : diff.value("unified_diff").toString().split('\n')) {
        if ((line.startsWith('+') || line.startsWith('-')) && !line.startsWith("+++") &&
            !line.startsWith("---"))
            body.append(line);
    }
    return body;
}

// A Latin-1 file name is not UTF-8: the row keeps git's bytes, and its diff asks git for exactly that file.
TEST_F(Git_log_loading, a_file_name_that_is_not_utf8_reaches_its_diff)
{
    Git_repository_fixture repository;
    Raw_named_files raw_named(repository.path());
    // In UTF-8 the byte e9 opens a sequence of three, and a dot cannot continue it, so this name
    // does not decode.
    const QByteArray latin1 = "caf\xe9.txt";
    ASSERT_NO_FATAL_FAILURE(raw_named.write(latin1, "one\n"));
    // A neighbour differing in that one character: a pattern with a wildcard in its place matches
    // this file too.
    ASSERT_NO_FATAL_FAILURE(repository.write_file("cafe.txt", "plain\n"));
    const QString first = repository.commit_all("first");
    ASSERT_NO_FATAL_FAILURE(raw_named.write(latin1, "one\ntwo\n"));
    const QString second = repository.commit_all("second");

    const QVariantMap files = details(repository.path(), second);
    ASSERT_EQ(files.value("ok"), true) << files.value("error").toString().toStdString();
    const QVariantList rows = files.value("changed_files").toList();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap row = rows.first().toMap();
    // The row holds the name as text, and git_path_bytes has to give back the very bytes written
    // above. A lossy conversion would already fail here.
    EXPECT_EQ(sorvane::git_path_bytes(row.value("path").toString()), latin1);
    EXPECT_EQ(row.value("lines_added"), "1");
    const QString path = row.value("comparison_path").toString();

    const QVariantMap base = diff(repository.path(), second, path, "base");
    ASSERT_EQ(base.value("ok"), true) << base.value("error").toString().toStdString();
    EXPECT_EQ(diff_body(base), QStringList({"+two"}));
    // The file on disk still equals the second commit, so the first commit against the working
    // tree shows the same single line.
    const QVariantMap against_working_tree = diff(repository.path(), first, path, "working_tree");
    ASSERT_EQ(against_working_tree.value("ok"), true)
        << against_working_tree.value("error").toString().toStdString();
    EXPECT_EQ(diff_body(against_working_tree), QStringList({"+two"}));

    // The working-tree row: a tracked change is compared, and an untracked file with its own content.
    ASSERT_NO_FATAL_FAILURE(raw_named.write(latin1, "one\ntwo\nthree\n"));
    // Neither ff nor fe can occur in UTF-8. Decoded with a replacement character the two names
    // would become equal, and a diff could open the wrong file.
    ASSERT_NO_FATAL_FAILURE(raw_named.write("new\xff.txt", "new\n"));
    ASSERT_NO_FATAL_FAILURE(raw_named.write("new\xfe.txt", "other new\n"));
    const QVariantMap working = details(repository.path(), k_working_tree_oid);
    ASSERT_EQ(working.value("ok"), true) << working.value("error").toString().toStdString();
    QStringList working_rows;
    for (const QVariant& entry : working.value("changed_files").toList()) {
        const QVariantMap file = entry.toMap();
        // Latin-1 maps each byte to one character, so names that differ in a single byte stay
        // different in the comparison.
        working_rows.append(QString::fromLatin1(sorvane::git_path_bytes(file.value("path").toString())) +
                            ' ' + file.value("status").toString() + ' ' +
                            file.value("lines_added").toString());
    }
    working_rows.sort();
    EXPECT_EQ(working_rows, QStringList({QString::fromLatin1("caf\xe9.txt M 1"),
                                         QString::fromLatin1("new\xfe.txt ?? -"),
                                         QString::fromLatin1("new\xff.txt ?? -")}));
    const struct {
        QByteArray name;
        QStringList body;
    } working_diffs[] = {
        {latin1, {"+three"}},
        {"new\xff.txt", {"+new"}},
        {"new\xfe.txt", {"+other new"}},
    };
    for (const auto& expected : working_diffs) {
        // git_path_text turns the raw name into the text form that rows carry, so the request
        // looks like one made from a row.
        const QVariantMap working_diff =
            diff(repository.path(), k_working_tree_oid, sorvane::git_path_text(expected.name), "base");
        ASSERT_EQ(working_diff.value("ok"), true)
            << expected.name.toHex().constData() << ": " << working_diff.value("error").toString().toStdString();
        EXPECT_EQ(diff_body(working_diff), expected.body) << expected.name.toHex().constData();
    }

    // Changed files whose names differ only in bytes that are not UTF-8, or that git quotes in its own way,
    // each open their own diff, though the pattern git is given takes them all in.
    const struct {
        QByteArray name;
        QStringList body;
    } committed_diffs[] = {
        {latin1, {"-one", "-two", "+four"}},
        {"caf\xe8.txt", {"+other"}},
        {"caf\xe9\tx.txt", {"+tab"}},
        {"caf\xe9\"\\.txt", {"+quote"}},
        {"caf\xe9 \x7f.txt", {"+delete"}},
    };
    // The content is the last expected line without its sign: "+four" writes "four". The Latin-1
    // file thus loses "one" and "two" from the second commit, while "three" was never committed
    // and does not appear.
    for (const auto& file : committed_diffs)
        ASSERT_NO_FATAL_FAILURE(raw_named.write(file.name, file.body.last().mid(1).toUtf8() + '\n'));
    // Its deletion lands in the same commit and matches a wildcard pattern as well, yet it must
    // not show up in the other files' diffs.
    QFile::remove(repository.path() + "/cafe.txt");
    const QString third = repository.commit_all("third");
    for (const auto& file : committed_diffs) {
        const QVariantMap own = diff(repository.path(), third, sorvane::git_path_text(file.name), "base");
        ASSERT_EQ(own.value("ok"), true)
            << file.name.toHex().constData() << ": " << own.value("error").toString().toStdString();
        EXPECT_EQ(diff_body(own), file.body) << file.name.toHex().constData();
    }
}

TEST_F(Git_log_loading, details_list_each_change_with_its_status_and_counts)
{
    const History_fixture history;
    const QVariantMap root = details(history.path(), history.root);
    ASSERT_EQ(root.value("ok"), true) << root.value("error").toString().toStdString();
    EXPECT_EQ(root.value("full_message"), "root commit");
    // The revision number counts the commits up to and including this one: 1 for the root, 2 for
    // the rename.
    EXPECT_EQ(root.value("branch_revno"), "1");
    EXPECT_EQ(files_of(root), (QMap<QString, QStringList>{
                                  {"README", {"", "A", "Added", "README", "1", "0"}},
                                  {"src/a.txt", {"", "A", "Added", "src/a.txt", "10", "0"}},
                              }));

    const QVariantMap rename = details(history.path(), history.rename);
    const QStringList moved = files_of(rename).value("docs/a.txt");
    ASSERT_EQ(moved.size(), 6);
    // git adds a similarity score to the letter R, so only the start of the status is fixed.
    EXPECT_TRUE(moved.at(1).startsWith("R")) << moved.at(1).toStdString();
    EXPECT_EQ(moved.at(0), "src/a.txt");
    EXPECT_EQ(moved.mid(2), QStringList({"Renamed", "docs/a.txt", "1", "1"}));
    // Only the old side lies in src: the row compares against the old path; lib holds neither side.
    EXPECT_EQ(files_of(details(history.path(), history.rename, "src")).value("docs/a.txt").value(3),
              "src/a.txt");
    EXPECT_TRUE(files_of(details(history.path(), history.rename, "lib")).isEmpty());
    // The directory narrows the files but not the count, which is 2 here as for the whole
    // repository.
    EXPECT_EQ(details(history.path(), history.rename, "src").value("branch_revno"), "2");

    // git gives no line counts for a binary file, and its dashes are passed on as text.
    EXPECT_EQ(files_of(details(history.path(), history.binary)).value("image.bin"),
              QStringList({"", "A", "Added", "image.bin", "-", "-"}));
    const QVariantMap magic = details(history.path(), history.magic);
    EXPECT_EQ(magic.value("full_message"), "add magic\n\nwith a body");
    // The map's keys are sorted, so the odd name comes first. Its presence shows that it came
    // through the listing unchanged.
    EXPECT_EQ(files_of(magic).keys(), QStringList({k_pathspec_name, "plain.txt"}));

    // Only a complete id is taken here. The whole map is compared, so the answer must carry
    // nothing but the refusal.
    const QVariantMap refused = details(history.path(), "--output=" + history.path() + "/pwn");
    EXPECT_EQ(refused, QVariantMap({{"ok", false},
                                    {"error", "A repository and a committed OID are required."},
                                    {"error_code", "invalid_commit"}}));
    EXPECT_FALSE(QFile::exists(history.path() + "/pwn"));
}

// While the revision count still walks, the files come first: the same details with an empty revision
// number, then the whole answer. Failures keep the order of the steps: the message before the count, the
// count before the file list.
TEST_F(Git_log_loading, a_slow_revision_count_lets_the_files_come_first)
{
    const History_fixture history;
    QTemporaryDir scratch;
    const QByteArray release = scratch.filePath("release").toUtf8();
    // The snippet holds back the revision count until the release file exists. If the -fail file
    // is there too, the count ends with 3 and the file list with 4, so the exit code tells which
    // failure was reported.
    const sorvane::test::Git_recorder recorder({}, "case \"$*\" in *rev-list*--count*) while [ ! -e '" +
                                                       release + "' ]; do sleep 0.05; done; [ -e '" +
                                                       release +
                                                       "-fail' ] && exit 3;; "
                                                       "*--raw*--numstat*) [ -e '" +
                                                       release + "-fail' ] && exit 4;; esac");
    QVariantList early;
    const auto load = [&](const QString& oid) {
        early.clear();
        // The early answer itself creates the release file. A loader that waited for the count
        // before handing out the files would therefore stay blocked, so getting an answer at all
        // proves the order.
        return load_details_for_commit(reader, history.path(), {}, oid, never, [&](const QVariantMap& files) {
            early.append(files);
            QFile(QString::fromUtf8(release)).open(QIODevice::WriteOnly);
        });
    };
    const QVariantMap whole = load(history.rename);
    ASSERT_EQ(whole.value("ok"), true) << whole.value("error").toString().toStdString();
    EXPECT_EQ(whole.value("branch_revno"), "2");
    ASSERT_EQ(early.size(), 1);
    // The early map may differ from the final one in the revision number alone.
    QVariantMap expected = whole;
    expected.insert("branch_revno", "");
    EXPECT_EQ(early.first().toMap(), expected);

    // Both the count and the file list fail: the count's failure is the answer, as when they ran in turn.
    QFile(QString::fromUtf8(release)).remove();
    // With the release file already there the count does not wait: both steps fail, with 3 and 4,
    // and the answer has to carry the 3.
    QFile(QString::fromUtf8(release + "-fail")).open(QIODevice::WriteOnly);
    QFile(QString::fromUtf8(release)).open(QIODevice::WriteOnly);
    const QVariantMap failed = load(history.rename);
    EXPECT_EQ(failed.value("ok"), false);
    EXPECT_EQ(failed.value("error_code"), "git_revision_count_failed");
    EXPECT_EQ(failed.value("error"), "Git revision count exited with code 3");

    // A commit git does not know fails at its message, whatever the count does.
    const QVariantMap unknown = load(QString(40, QLatin1Char('e')));
    // Forty times the letter e has the form of an id, so the request is accepted and the failure
    // comes from git. The -fail file is still there, yet the count's error must not replace the
    // message's.
    EXPECT_EQ(unknown.value("ok"), false);
    EXPECT_TRUE(unknown.value("error").toString().contains(QString(40, QLatin1Char('e'))))
        << unknown.value("error").toString().toStdString();
    EXPECT_FALSE(unknown.contains("error_code")) << "a plain exit status of the message run carries no code";
}

// The base the commit list showed only lets the files be read early: a wrong one changes nothing.
TEST_F(Git_log_loading, a_likely_base_is_used_only_when_git_resolves_the_same)
{
    const History_fixture history;
    const sorvane::test::Git_recorder recorder;
    // The guesses cover right and wrong ones: the root is the rename's true base and the binary
    // commit is that of magic. The root commit has no parent, so for it no guess fits, and 40
    // times e names no object at all.
    for (const QString& oid : {history.rename, history.magic, history.root}) {
        const QVariantMap plain = details(history.path(), oid);
        ASSERT_EQ(plain.value("ok"), true) << plain.value("error").toString().toStdString();
        for (const QString& likely : {history.root, history.binary, QString(40, QLatin1Char('e'))})
            EXPECT_EQ(load_details_for_commit(reader, history.path(), {}, oid, never, {}, likely), plain)
                << oid.toStdString() << " from " << likely.toStdString();
    }
    // The rename's base is the root: guessed right, its file list is read once, with its line counts.
    const int before = recorder.count_containing("diff --raw --numstat -M -z");
    const int runs_before = recorder.command_lines().size();
    load_details_for_commit(reader, history.path(), {}, history.rename, never, {}, history.root);
    EXPECT_EQ(recorder.count_containing("diff --raw --numstat -M -z"), before + 1);
    EXPECT_EQ(recorder.command_lines().size(), runs_before + 3)
        << "the message with the base, the count, one diff";
    // This covers the runs of the whole test, those with wrong guesses included.
    EXPECT_EQ(recorder.count_containing("--name-status"), 0);
}

TEST_F(Git_log_loading, a_file_diff_uses_a_likely_base_only_when_git_resolves_the_same)
{
    const History_fixture history;
    const sorvane::test::Git_recorder recorder;
    const struct {
        QString oid;
        QString relpath;
        QString old_relpath;
    } files[] = {{history.rename, "docs/a.txt", "src/a.txt"},
                 {history.magic, k_pathspec_name, {}},
                 {history.root, "src/a.txt", {}}};
    for (const auto& file : files) {
        // The answer without a guess is the reference. HEAD, the last guess below, is a name and
        // not an id; for the magic file it would mean comparing the commit with itself, which
        // gives an empty diff.
        const QVariantMap plain = diff(history.path(), file.oid, file.relpath, "base", file.old_relpath);
        ASSERT_EQ(plain.value("ok"), true) << plain.value("error").toString().toStdString();
        for (const QString& likely :
             {history.root, history.binary, history.rename, QString(40, QLatin1Char('e')), QString("HEAD")})
            EXPECT_EQ(load_file_diff({history.path(), {}, file.oid, file.relpath, "base", file.old_relpath, likely},
                                     never),
                      plain)
                << file.relpath.toStdString() << " from " << likely.toStdString();
    }
    // The rename's base is the root: guessed right, the file is compared once.
    const int diffs_before = recorder.count_containing("diff --no-color");
    // One run resolves the base and one compares. A wrong guess would cost a second comparison,
    // which these two differences would show.
    const int runs_before = recorder.command_lines().size();
    load_file_diff({history.path(), {}, history.rename, "docs/a.txt", "base", "src/a.txt", history.root}, never);
    EXPECT_EQ(recorder.count_containing("diff --no-color"), diffs_before + 1);
    EXPECT_EQ(recorder.command_lines().size(), runs_before + 2) << "the base and one diff";
}

TEST_F(Git_log_loading, file_diffs_are_titled_and_refused_by_their_reason)
{
    // The file beside the repository stays in this test's own directory, not in the shared temporary one.
    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid()) << scratch.errorString().toStdString();
    const History_fixture history(scratch.path(), {});
    const QString repo = history.path();
    // Titles carry the first eight characters of the commit id.
    const QString eight = history.rename.left(8);
    // A case has either a title or a code: a filled title means the diff is shown, an empty one
    // means it is refused with the given code.
    const struct {
        const char* name;
        QString oid;
        QString relpath;
        QString mode;
        QString old_relpath;
        QString relative;
        QString title; // empty: refused
        QString code;
    } cases[] = {
        {"root commit against the empty tree",
         history.root,
         "src/a.txt",
         "base",
         {},
         {},
         "src/a.txt @ " + history.root.left(8) + " vs base",
         {}},
        {"rename paired up",
         history.rename,
         "docs/a.txt",
         "base",
         "src/a.txt",
         {},
         "docs/a.txt @ " + eight + " vs base",
         {}},
        {"rename seen from its old directory",
         history.rename,
         "docs/a.txt",
         "base",
         "src/a.txt",
         "src",
         "docs/a.txt @ " + eight + " vs base",
         {}},
        {"against the working tree",
         history.root,
         "src/a.txt",
         "working_tree",
         {},
         {},
         "src/a.txt @ " + history.root.left(8) + " vs working tree",
         {}},
        {"pathspec magic is literal",
         history.magic,
         k_pathspec_name,
         "base",
         {},
         {},
         k_pathspec_name + " @ " + history.magic.left(8) + " vs base",
         {}},
        {"binary file", history.binary, "image.bin", "base", {}, {}, {}, "no_text_diff"},
        {"mode is case-sensitive", history.root, "README", "Base", {}, {}, {}, "invalid_mode"},
        {"working-tree row knows only base",
         k_working_tree_oid,
         "README",
         "working_tree",
         {},
         {},
         {},
         "invalid_mode"},
        {"outside the directory", history.root, "README", "base", {}, "src", {}, "outside_scope"},
        {"option in place of a commit",
         "--output=" + repo + "/pwn",
         "README",
         "base",
         {},
         {},
         {},
         "invalid_target"},
        {"abbreviated commit", history.root.left(12), "README", "base", {}, {}, {}, "invalid_target"},
        {"no file", history.root, "", "base", {}, {}, {}, "invalid_target"},
        // Git lists no untracked file outside the repository, so nothing outside is ever read.
        {"path leaving the repository",
         k_working_tree_oid,
         "../outside.txt",
         "base",
         {},
         {},
         {},
         "no_text_diff"},
    };
    // The file really exists next to the repository, so a refusal cannot come from its absence.
    QFile outside(QDir(repo).filePath("../outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    ASSERT_NO_FATAL_FAILURE(outside.write("outside\n"));
    outside.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap result = diff(repo, c.oid, c.relpath, c.mode, c.old_relpath, c.relative);
        if (c.title.isEmpty()) {
            EXPECT_EQ(result.value("ok"), false);
            EXPECT_EQ(result.value("error_code"), c.code) << result.value("error").toString().toStdString();
            continue;
        }
        ASSERT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
        EXPECT_EQ(result.value("title"), c.title);
        // A title alone would not prove a comparison, so a hunk header is required, either at the
        // very start or after the file header.
        EXPECT_TRUE(result.value("unified_diff").toString().contains("\n@@ ") ||
                    result.value("unified_diff").toString().startsWith("@@ "));
    }
    outside.remove();
    EXPECT_FALSE(QFile::exists(repo + "/pwn"));

    ASSERT_NO_FATAL_FAILURE(history.repository.write_file("README", "changed\n"));
    // The working-tree row is compared with HEAD under its own path, so the old path given here
    // changes nothing.
    const QVariantMap tracked = diff(repo, k_working_tree_oid, "README", "base", "ignored-old-path");
    EXPECT_EQ(tracked.value("title"), "README vs HEAD");
    EXPECT_EQ(tracked.value("is_working_tree"), true);
}

TEST_F(Git_log_loading, a_sha256_repository_reads_like_any_other)
{
    const History_fixture history({"--object-format=sha256"});
    // A SHA-256 id has 64 hex digits against 40 for SHA-1. This makes sure the repository really
    // has the other format before the loaders read it.
    ASSERT_EQ(history.root.size(), 64);
    const QVariantMap list =
        load_commits_for_repo({history.path(), {}, {}, {}, {}, {}, {}, false, nullptr}, never);
    // The list runs from the newest commit to the oldest, so the root is its last row.
    EXPECT_EQ(oids_of(list.value("commits").toList()).last(), history.root);
    EXPECT_EQ(files_of(details(history.path(), history.root)).value("README"),
              QStringList({"", "A", "Added", "README", "1", "0"}));
    EXPECT_EQ(diff(history.path(), history.root, "README", "base").value("title"),
              QString("README @ " + history.root.left(8) + " vs base"));
}

TEST_F(Git_log_loading, containment_asks_the_remote_tracking_branches)
{
    sorvane::test::Origin_and_clone repositories;
    const QString pushed = repositories.commit("pushed.txt");
    repositories.git({"push", "--quiet", "origin", "main"});
    repositories.git({"fetch", "--quiet", "origin"});
    // Made after the push, so no remote-tracking branch reaches this commit.
    const QString local = repositories.commit("local.txt");
    const QString repo = repositories.clone.path();
    const auto contained = [&](const QString& oid) {
        // Request 5 for directory src is answered with the same number, directory and id, so a
        // caller can match the answer to its question. A commit found on no remote is still a
        // success, with contained set to false.
        const QVariantMap result = run_remote_containment_task({repo, "src", 2, 5, oid, {}});
        EXPECT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
        EXPECT_EQ(result.value("oid"), oid);
        EXPECT_EQ(result.value("relative_directory"), "src");
        EXPECT_EQ(result.value("request_generation"), 5ull);
        return result.value("contained").toBool();
    };
    EXPECT_TRUE(contained(pushed));
    EXPECT_FALSE(contained(local));
}

TEST_F(Git_log_loading, the_exported_entry_points_read_a_list_and_a_message)
{
    const History_fixture history;
    const QVariantMap list =
        sorvane::load_repository_commits(history.path(), {}, "main", {}, {}, {}, nullptr, never);
    EXPECT_EQ(list.value("commits").toList().size(), 4);

    // The message comes back with its trailing line ends, which the details of the same commit
    // leave out.
    EXPECT_EQ(sorvane::load_repository_commit_message(history.path(), history.magic, never),
              QVariantMap(
                  {{"ok", true}, {"oid", history.magic}, {"full_message", "add magic\n\nwith a body\n\n"}}));
    const QVariantMap refused{{"ok", false},
                              {"error", "A repository and a committed OID are required."},
                              {"error_code", "invalid_commit"}};
    // HEAD is a revision git would resolve, but only an id is taken here. It gets the same refusal
    // as the empty repository path below.
    EXPECT_EQ(sorvane::load_repository_commit_message(history.path(), "HEAD", never), refused);
    EXPECT_EQ(sorvane::load_repository_commit_message({}, history.magic, never), refused);
}

}
