/*
 * Tests the repository reader from the helper's line-based JSON protocol up to the status and
 * metadata loaders. Most tests build real repositories and compare the answers with git's own;
 * others replace git, jj or the helper with shell scripts. PATH largely decides which route a read
 * takes, so a test puts its scripts there before it makes the reader that should meet them. An
 * answer marked unsupported sends the status loader to git, while an error with a code is reported
 * as it stands.
 */
#include "git/git_metadata_watch_paths.h"
#include "git/porcelain_v2_parser.h"
#include "git/repository_reader.h"
#include "git/repository_status_loader.h"
#include "tests/git/repository_config_paths_git.h"
#include "tests/support/git_repository_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace sorvane;
using sorvane::test::Git_reporting_config_paths;
using sorvane::test::Git_repository_fixture;
using sorvane::test::Scoped_environment_variable;
using sorvane::test::Script_directory;

// The helper is looked up beside the test executable, so the build has to place both in the same
// directory.
QString helper_program()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sorvane_repository_reader"));
}

// Returns an object and not text, so each caller must serialise it in compact form: a newline ends
// a request, and indented JSON would be cut into several broken ones.
QJsonObject request_line(const char* operation, const QString& path, const QJsonObject& options = {})
{
    return QJsonObject{{QStringLiteral("operation"), QLatin1String(operation)},
                       {QStringLiteral("repo_path"), path},
                       {QStringLiteral("options"), options}};
}

// A dirty tree with a staged rename, a modification, untracked and ignored files and a merge conflict.
void make_dirty_tree(const Git_repository_fixture& repository)
{
    // This file is committed and later moved without an edit, so git can pair the old and new
    // names as an exact rename. The spaces in the names check that paths are not split.
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("moved from.txt"), "stays the same\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("conflict.txt"), "base\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("src/edited.cpp"), "int a;\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral(".gitignore"), "*.log\nbuild/\n"));
    // Both branches must start from this commit. Each then changes the same line of conflict.txt,
    // "base" to "side" and "base" to "main", which git cannot merge by itself.
    repository.commit_all(QStringLiteral("base"));
    repository.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"),
                    QStringLiteral("side")});
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("conflict.txt"), "side\n"));
    repository.commit_all(QStringLiteral("side"));
    repository.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("conflict.txt"), "main\n"));
    repository.commit_all(QStringLiteral("main"));
    // git merge exits with a non-zero status when it hits the conflict, so only its finishing is
    // asserted here. The identity is given on the command line so that the merge does not depend
    // on a configured user.
    QProcess merge;
    merge.setWorkingDirectory(repository.path());
    merge.start(QStringLiteral("git"),
                {QStringLiteral("-c"), QStringLiteral("user.name=t"), QStringLiteral("-c"),
                 QStringLiteral("user.email=t@e.invalid"), QStringLiteral("merge"), QStringLiteral("side")});
    ASSERT_TRUE(merge.waitForFinished(30000));
    // The rename comes after the merge because git refuses to start a merge while the index holds
    // staged changes.
    repository.git({QStringLiteral("mv"), QStringLiteral("moved from.txt"), QStringLiteral("moved to.txt")});
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("src/edited.cpp"), "int b;\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("new dir/untracked file.txt"), "u\n"));
    // The two ignored files match different rules in .gitignore: this one "*.log", the next the
    // directory rule "build/".
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("debug.log"), "ignored\n"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("build/out.o"), "ignored\n"));
}

// Compares the snapshots position by position, so the order of entries must agree as well as their
// content. The sizes are asserted first, which keeps the indexing in range. A fatal failure leaves
// only this function, so a caller that must stop has to wrap the call.
void expect_same_entries(const vcs::Status_snapshot& actual, const vcs::Status_snapshot& expected)
{
    ASSERT_TRUE(actual.ok) << actual.error.toStdString();
    ASSERT_TRUE(expected.ok);
    ASSERT_EQ(actual.entries.size(), expected.entries.size());
    for (qsizetype n = 0; n < expected.entries.size(); ++n) {
        const vcs::Status_entry& a = actual.entries[n];
        const vcs::Status_entry& e = expected.entries[n];
        SCOPED_TRACE(e.path.toStdString());
        EXPECT_EQ(a.path, e.path);
        EXPECT_EQ(a.original_path, e.original_path);
        EXPECT_EQ(a.submodule, e.submodule);
        EXPECT_EQ(a.head_mode, e.head_mode);
        EXPECT_EQ(a.index_mode, e.index_mode);
        EXPECT_EQ(a.worktree_mode, e.worktree_mode);
        EXPECT_EQ(a.head_oid, e.head_oid);
        EXPECT_EQ(a.index_oid, e.index_oid);
        EXPECT_EQ(a.index_state, e.index_state);
        EXPECT_EQ(a.worktree_state, e.worktree_state);
        EXPECT_EQ(a.untracked, e.untracked);
        EXPECT_EQ(a.ignored, e.ignored);
        EXPECT_EQ(a.conflicted, e.conflicted);
    }
}

TEST(Repository_reader_helper, malformed_requests_are_answered_and_the_helper_keeps_serving)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    repository.commit_all(QStringLiteral("one"));
    QTemporaryDir plain_directory;

    // One process serves all the cases and the final valid request, so each answer also shows that
    // the bad input before it did not end or confuse the helper.
    QProcess helper;
    helper.start(helper_program(), {});
    ASSERT_TRUE(helper.waitForStarted(10000));
    struct Case {
        const char* name;
        QByteArray line;
        const char* error_code;
    };
    // The cases fail at different stages: parsing, the shape of the request, the operation name,
    // and finding the repository. The large one sends 10 * 1024 * 1024 = 10485760 bytes before its
    // newline; the rest of that line must be dropped, or the next case would read an answer to the
    // leftovers. "--help" must be taken as a path and not as an option.
    const Case cases[] = {
        {"not json", "{{{ not json", "invalid_request"},
        {"array", "[1,2]", "invalid_request"},
        {"unknown operation", R"({"operation":"explode","repo_path":"/"})", "unknown_operation"},
        {"missing repo_path", R"({"operation":"open"})", "invalid_request"},
        {"not a repository",
         QJsonDocument(request_line("status", plain_directory.path())).toJson(QJsonDocument::Compact),
         "repository_not_found"},
        {"ten megabytes", QByteArray(10 * 1024 * 1024, 'x'), "request_too_large"},
        {"option-like path", R"({"operation":"status","repo_path":"--help"})", "repository_not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        helper.write(c.line + '\n');
        QByteArray response;
        // An answer may arrive in pieces, so reading goes on until a newline is seen. A timeout or
        // an exit of the helper also ends the loop, and the assertion after it then fails.
        while (!response.contains('\n') && helper.waitForReadyRead(20000))
            response += helper.readAllStandardOutput();
        ASSERT_TRUE(response.endsWith('\n'));
        // One request gets exactly one line. An extra line would be taken for the answer to the
        // next case, and every later comparison would be off by one.
        EXPECT_EQ(response.count('\n'), 1);
        const QJsonObject object = QJsonDocument::fromJson(response).object();
        // The type is checked separately because toBool() also returns false when "ok" is missing.
        EXPECT_TRUE(object.value(QStringLiteral("ok")).isBool());
        EXPECT_FALSE(object.value(QStringLiteral("ok")).toBool());
        EXPECT_EQ(object.value(QStringLiteral("error_code")).toString(), QLatin1String(c.error_code));
    }
    helper.write(QJsonDocument(request_line("open", repository.path())).toJson(QJsonDocument::Compact) +
                 '\n');
    ASSERT_TRUE(helper.waitForReadyRead(20000));
    // The first chunk may hold only part of the line, so waiting continues until a whole one is
    // buffered.
    while (!helper.canReadLine())
        ASSERT_TRUE(helper.waitForReadyRead(20000));
    const QJsonObject opened = QJsonDocument::fromJson(helper.readLine()).object();
    EXPECT_TRUE(opened.value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(
        opened.value(QStringLiteral("values")).toObject().value(QStringLiteral("git_directory")).toString(),
        QDir(repository.path()).filePath(QStringLiteral(".git")));
    EXPECT_EQ(helper.state(), QProcess::Running);
    // End of input is the helper's signal to stop; it should then leave with exit code 0 and not
    // have to be killed.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 0);
}

// Sends one request and waits for its single line of answer, so requests must not overlap on the
// same process. A timeout or an early exit gives an empty object, which callers have to treat as a
// failure.
QJsonObject helper_answer(QProcess& helper, const QJsonObject& request)
{
    helper.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    while (!helper.canReadLine())
        if (!helper.waitForReadyRead(20000))
            return {};
    return QJsonDocument::fromJson(helper.readLine()).object();
}

// Empty and relative PATH entries name the current directory; a program planted there must never run.
TEST(Repository_reader_helper, programs_are_found_on_absolute_path_entries_only)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    repository.commit_all(QStringLiteral("one"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "changed"));
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));

    Script_directory planted;
    // Each planted script leaves a file such as "ran-git" beside itself, which is looked for at
    // the end. It exits with 0, so being run would not show up as a failed command.
    for (const QString& name : {QStringLiteral("git"), QStringLiteral("jj")})
        planted.write_script(name, "touch \"$(dirname \"$0\")/ran-" + name.toUtf8() + "\"\nexit 0\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // This value splits into "", ".", "/usr/bin" and "/bin". The first two mean the working
    // directory, which is set to the planted scripts below, so a plain PATH search would find
    // those before the real git.
    environment.insert(QStringLiteral("PATH"), QStringLiteral(":.:/usr/bin:/bin"));

    QProcess helper;
    helper.setWorkingDirectory(planted.path());
    helper.setProcessEnvironment(environment);
    helper.start(helper_program(), {});
    ASSERT_TRUE(helper.waitForStarted(10000));

    const QJsonObject status = helper_answer(helper, request_line("status", repository.path()));
    EXPECT_TRUE(status.value(QStringLiteral("ok")).toBool()) << QJsonDocument(status).toJson().toStdString();
    const QJsonArray entries =
        status.value(QStringLiteral("values")).toObject().value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("a.txt"));

    const QJsonObject history = helper_answer(helper, request_line("history", workspace.path()));
    // The default of true makes a missing "ok" fail this check, so an empty object from a timeout
    // does not pass for a refusal.
    EXPECT_FALSE(history.value(QStringLiteral("ok")).toBool(true));
    // This expects a machine with no jj in /usr/bin or /bin, the only absolute entries of the PATH
    // set above.
    EXPECT_EQ(history.value(QStringLiteral("error_code")).toString(), QStringLiteral("jj_unavailable"));

    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_FALSE(QFile::exists(QDir(planted.path()).filePath(QStringLiteral("ran-git"))));
    EXPECT_FALSE(QFile::exists(QDir(planted.path()).filePath(QStringLiteral("ran-jj"))));
}

TEST(Repository_reader_helper, status_of_a_dirty_tree_matches_git_porcelain_v2)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(make_dirty_tree(repository));
    // The reference answer comes straight from git. With -z, records end in a NUL and names are
    // not quoted, so paths with spaces reach the parser unchanged.
    const QByteArray direct =
        repository.git({QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z"),
                        QStringLiteral("--untracked-files=all"), QStringLiteral("--ignored=matching")});
    const vcs::Status_snapshot expected = vcs::parse_status_porcelain_v2(direct, true);
    ASSERT_TRUE(expected.ok);
    // Confirms that the tree really holds a rename, a conflict, an ignored and an untracked entry.
    // Without this, a tree that was not set up as planned could still compare equal and prove
    // little.
    const auto has = [&expected](auto predicate) {
        return std::any_of(expected.entries.cbegin(), expected.entries.cend(), predicate);
    };
    ASSERT_TRUE(has([](const vcs::Status_entry& e) { return !e.original_path.isEmpty(); }));
    ASSERT_TRUE(has([](const vcs::Status_entry& e) { return e.conflicted; }));
    ASSERT_TRUE(has([](const vcs::Status_entry& e) { return e.ignored; }));
    ASSERT_TRUE(has([](const vcs::Status_entry& e) { return e.untracked; }));

    {
        // The wrapper must be on PATH before the reader is used. The block limits it to the first
        // half of the test, so the reader created after the block meets the installed git.
        Git_reporting_config_paths newer_git;
        Repository_reader reader;
        // The options mirror the git command above: an empty directory covers the whole
        // repository, and ignored files are asked for because the expected list contains them.
        const QJsonObject options{{QStringLiteral("relative_directory"), QString()},
                                  {QStringLiteral("include_ignored"), true},
                                  {QStringLiteral("preserve_cross_scope_renames"), false}};
        const Repository_read_result served =
            reader.read(Repository_read_operation::status, repository.path(), options, {}, 20000);
        ASSERT_TRUE(served.ok) << served.error.toStdString();
        ASSERT_NO_FATAL_FAILURE(
            expect_same_entries(vcs::status_snapshot_from_repository_read(served), expected));

        // Limited to "src", the status keeps only the edited source file. The conflict, the
        // rename, and the untracked and ignored files all lie outside that directory.
        const vcs::Status_snapshot scoped =
            vcs::load_repo_status(reader, repository.path(), QStringLiteral("src"), false, {}, 20000, true);
        ASSERT_TRUE(scoped.ok);
        ASSERT_EQ(scoped.entries.size(), 1);
        EXPECT_EQ(scoped.entries[0].path, QStringLiteral("src/edited.cpp"));
    }
    // The installed git 2.39 cannot report its configuration paths, so the loader runs git itself.
    Repository_reader reader;
    expect_same_entries(vcs::load_repo_status(reader, repository.path(), QString(), true, {}, 20000, true),
                        expected);
}

// A repository with one modified file whose every path is handed to another user, so that the
// ownership checks have something to object to. Only root can give files away, and elsewhere the
// tests are skipped.
class Foreign_owned_repository : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests can rely on the
        // changed owner.
        if (::geteuid() != 0)
            GTEST_SKIP() << "Giving a repository to another user needs root.";
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
        repository.commit_all(QStringLiteral("one"));
        ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "changed"));
        // Hidden entries must be included, or .git and its owner would be left as they were. The
        // iterator yields only what lies below its start, so the repository directory is added to
        // the list by hand.
        QDirIterator entries(repository.path(),
                             QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                             QDirIterator::Subdirectories);
        QStringList paths{repository.path()};
        while (entries.hasNext())
            paths << entries.next();
        // lchown changes a symbolic link itself and not the file it points to.
        for (const QString& path : paths)
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }

    Git_repository_fixture repository;
};

TEST_F(Foreign_owned_repository, helper_refusal_is_checked_with_git_which_refuses_too)
{
    Repository_reader reader;
    const Repository_read_result result =
        reader.read(Repository_read_operation::open, repository.path(), {}, {}, 20000);
    EXPECT_FALSE(result.ok);
    // This refusal is final and not an offer to fall back: git was asked as well and gave the same
    // verdict. The text comes from git, and ownership_path tells the caller which directory is
    // concerned.
    EXPECT_FALSE(result.unsupported);
    EXPECT_TRUE(result.settled);
    EXPECT_EQ(result.error_code, QStringLiteral("repository_ownership_unavailable"));
    EXPECT_EQ(result.ownership_path, repository.path());
    EXPECT_TRUE(result.error.contains(QStringLiteral("dubious ownership"))) << result.error.toStdString();
}

TEST_F(Foreign_owned_repository, a_git_that_accepts_the_owner_takes_over_the_reads)
{
    // git (unlike the helper) trusts the repository of the user that root acts for through sudo.
    Scoped_environment_variable sudo_user("SUDO_UID", QByteArray("65534"));
    // The SUDO_UID set above must equal the owner given in SetUp, or git would refuse here as it
    // does in the previous test.
    Git_reporting_config_paths newer_git;
    Repository_reader reader;

    const Repository_read_result opened =
        reader.read(Repository_read_operation::open, repository.path(), {}, {}, 20000);
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_EQ(opened.values.value(QStringLiteral("git_directory")).toString(),
              QDir(repository.path()).filePath(QStringLiteral(".git")));

    const Repository_read_result status =
        reader.read(Repository_read_operation::status, repository.path(), {}, {}, 20000);
    // Opening succeeds because git accepts the owner, but the helper still does not read the
    // repository. Later reads are therefore answered as unsupported, with a reason of their own,
    // and the loader below gets the status from git.
    EXPECT_TRUE(status.unsupported);
    EXPECT_EQ(status.compatibility_reason, QStringLiteral("ownership_policy"));

    const vcs::Status_snapshot snapshot =
        vcs::load_repo_status(reader, repository.path(), QString(), false, {}, 20000, true);
    ASSERT_TRUE(snapshot.ok) << snapshot.error.toStdString();
    ASSERT_EQ(snapshot.entries.size(), 1);
    EXPECT_EQ(snapshot.entries[0].path, QStringLiteral("a.txt"));
}

// Collects the metadata of one repository by two routes, through the installed git and through the
// helper, and expects the same directories, references and head from both.
TEST(Repository_reader_helper, metadata_from_the_helper_matches_the_installed_git_route)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    const QString head = repository.commit_all(QStringLiteral("one"));
    repository.git({QStringLiteral("branch"), QStringLiteral("topic")});
    // update-ref creates the remote-tracking reference directly, so no remote is needed. Together
    // with the symbolic origin/HEAD and the replace reference, it gives the two routes several
    // kinds of reference to agree on.
    repository.git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), head});
    repository.git({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                    QStringLiteral("refs/remotes/origin/main")});
    repository.git({QStringLiteral("update-ref"), QStringLiteral("refs/replace/") + head, head});

    // This reader has to finish before the wrapper goes on PATH, since the wrapper is what opens
    // the helper route for the second one.
    Repository_reader installed_reader;
    const Git_metadata_watch_paths installed =
        git_metadata_watch_paths(installed_reader, repository.path(), {}, {});
    ASSERT_TRUE(installed.error.isEmpty()) << installed.error.toStdString();
    ASSERT_TRUE(installed.family);

    Git_reporting_config_paths newer_git;
    Repository_reader reader;
    const Git_metadata_watch_paths served = git_metadata_watch_paths(reader, repository.path(), {}, {});
    ASSERT_TRUE(served.error.isEmpty()) << served.error.toStdString();
    ASSERT_TRUE(served.family);
    // The completeness flag shows which route was taken. If both readers had used git, all the
    // comparisons below would still match and the helper would go untested.
    EXPECT_TRUE(served.family->common_refs_complete);
    EXPECT_FALSE(installed.family->common_refs_complete);

    EXPECT_EQ(served.directories, installed.directories);
    EXPECT_EQ(served.git_directory, installed.git_directory);
    EXPECT_EQ(served.common_directory, installed.common_directory);
    EXPECT_EQ(served.current_ref, QStringLiteral("refs/heads/main"));
    EXPECT_EQ(served.current_ref, installed.current_ref);
    EXPECT_EQ(served.head_oid, head);
    EXPECT_EQ(served.head_oid, installed.head_oid);
    EXPECT_EQ(served.family->common_refs, installed.family->common_refs);
    // Each replace reference is stored as its name, a NUL, the object it points to and a newline.
    // Here the replaced object and its replacement are both the head commit, so the same id
    // appears twice.
    EXPECT_EQ(served.family->replace_refs, ("refs/replace/" + head + '\0' + head + '\n').toUtf8());
    EXPECT_EQ(served.family->replace_refs, installed.family->replace_refs);

    // The earlier family is passed back in. Nothing has changed, so the very same object must be
    // returned: the check compares pointers, not contents.
    const Git_metadata_watch_paths again =
        git_metadata_watch_paths(reader, repository.path(), {}, served.family);
    EXPECT_TRUE(again.error.isEmpty());
    EXPECT_EQ(again.family.get(), served.family.get());
}

TEST(Repository_reader_helper, metadata_of_a_linked_worktree_names_its_own_and_the_common_directory)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    repository.commit_all(QStringLiteral("one"));
    QTemporaryDir linked_parent;
    // Only the parent directory exists; the "linked" directory itself is left for git worktree add
    // to create.
    const QString linked = QDir(linked_parent.path()).filePath(QStringLiteral("linked"));
    repository.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("--quiet"),
                    QStringLiteral("-b"), QStringLiteral("topic"), linked});

    Repository_reader installed_reader;
    const Git_metadata_watch_paths installed = git_metadata_watch_paths(installed_reader, linked, {}, {});
    Git_reporting_config_paths newer_git;
    Repository_reader reader;
    const Git_metadata_watch_paths served = git_metadata_watch_paths(reader, linked, {}, {});
    ASSERT_TRUE(served.error.isEmpty()) << served.error.toStdString();
    // git keeps the private data of a linked worktree, such as its HEAD, in a directory of its own
    // inside the main .git. A watcher needs that directory as well as the common one.
    EXPECT_NE(served.git_directory, served.common_directory);
    EXPECT_EQ(served.common_directory, QDir(repository.path()).filePath(QStringLiteral(".git")));
    EXPECT_EQ(served.current_ref, QStringLiteral("refs/heads/topic"));
    EXPECT_EQ(served.git_directory, installed.git_directory);
    EXPECT_EQ(served.common_directory, installed.common_directory);
    EXPECT_EQ(served.directories, installed.directories);
}

// Feeds prepared answers to the reader through a scripted helper, so that only the checks on the
// receiving side are tested. The paths in the answers, such as /r/.git, need not exist.
TEST(Repository_reader_helper, reader_metadata_of_the_wrong_shape_is_incomplete_and_carries_no_family)
{
    QTemporaryDir workspace;
    ASSERT_TRUE(QDir(workspace.path()).mkdir(QStringLiteral(".jj")));
    // %1 is the head id, %2 the reference storage and %3 the list of references. The calls below
    // pass all three to one arg(), which replaces them in a single pass, so inserted text is not
    // searched for markers again.
    const QString base = QStringLiteral(
        R"({"git_directory":"/r/.git","common_directory":"/r/.git","current_ref":"refs/heads/main","head_oid":"%1",)"
        R"("ref_storage":"%2","directories":["/r/.git"],"common_refs_complete":true,"common_refs":[%3]})");
    const QString oid(40, QLatin1Char('a'));
    const QString good_ref =
        QStringLiteral(R"({"name":"refs/heads/main","oid":"%1","symbolic_target":""})").arg(oid);
    struct Case {
        const char* name;
        QString values;
        QString error;
    };
    const QString incomplete = QStringLiteral("Repository reader returned incomplete metadata dependencies");
    // The first case is accepted, and each later one departs from it in a single point. Ids must
    // be lower case, names must be unique and not tags, and symbolic_target must be present. A
    // reference has either an id or a target, so the last case is refused for having both.
    const Case cases[] = {
        {"accepted", base.arg(oid, QStringLiteral("jj"), good_ref), QString()},
        {"unknown storage", base.arg(oid, QStringLiteral("mystery"), good_ref),
         QStringLiteral("Git reference storage mystery requires conservative reconciliation")},
        {"upper-case head", base.arg(oid.toUpper(), QStringLiteral("jj"), good_ref), incomplete},
        {"tag reference",
         base.arg(oid, QStringLiteral("jj"),
                  good_ref +
                      QStringLiteral(R"(,{"name":"refs/tags/v1","oid":"%1","symbolic_target":""})").arg(oid)),
         incomplete},
        {"repeated name", base.arg(oid, QStringLiteral("jj"), good_ref + QLatin1Char(',') + good_ref),
         incomplete},
        {"no symbolic_target key",
         base.arg(oid, QStringLiteral("jj"),
                  QStringLiteral(R"({"name":"refs/heads/x","oid":"%1"})").arg(oid)),
         incomplete},
        {"oid and target",
         base.arg(oid, QStringLiteral("jj"),
                  QStringLiteral(R"({"name":"refs/heads/x","oid":"%1","symbolic_target":"refs/heads/y"})")
                      .arg(oid)),
         incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script_directory scripts;
        // The script prints the same answer for every line it reads, whatever was asked. The JSON
        // stands inside single quotes in the shell, so the case values must not contain a single
        // quote.
        const QString program = scripts.write_script(
            QStringLiteral("helper"), "while IFS= read -r line; do printf '%s\\n' '{\"ok\":true,\"values\":" +
                                          c.values.toUtf8() + "}'; done\n");
        Repository_reader reader(program);
        const Git_metadata_watch_paths answer = git_metadata_watch_paths(reader, workspace.path(), {}, {});
        EXPECT_EQ(answer.error, c.error);
        // The directories survive even when the rest is rejected, so a caller still knows what to
        // watch.
        EXPECT_EQ(answer.directories, QStringList{QStringLiteral("/r/.git")});
        // Only incomplete metadata loses its family. Unknown storage also reports an error but
        // keeps the family, because its references were well formed.
        EXPECT_EQ(answer.family == nullptr, c.error == incomplete);
    }
}

TEST(Repository_reader_helper, metadata_of_a_detached_head_and_cancellation)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    const QString head = repository.commit_all(QStringLiteral("one"));
    repository.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--detach")});
    Repository_reader reader;
    const Git_metadata_watch_paths detached = git_metadata_watch_paths(reader, repository.path(), {}, {});
    EXPECT_TRUE(detached.error.isEmpty()) << detached.error.toStdString();
    // A detached HEAD names no branch, so the reference is empty while the commit id is still
    // reported. An empty reference alone is therefore no error.
    EXPECT_TRUE(detached.current_ref.isEmpty());
    EXPECT_EQ(detached.head_oid, head);

    // The callback asks for cancellation from the first call. The result carries an error code and
    // no directories, yet counts as settled.
    const Git_metadata_watch_paths cancelled =
        git_metadata_watch_paths(reader, repository.path(), [] { return true; }, {});
    EXPECT_TRUE(cancelled.directories.isEmpty());
    EXPECT_TRUE(cancelled.settled);
    EXPECT_EQ(cancelled.error_code, QStringLiteral("cancelled"));
    EXPECT_EQ(cancelled.error, QStringLiteral("Repository metadata acquisition was cancelled"));
}

// A directory laid out like a jj workspace, with an optional scripted jj in front of PATH. No real
// jj is involved: tests prepare the output it prints and then read back the arguments it was
// given.
class Jj_workspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(workspace.path()).mkpath(QStringLiteral(".jj/repo/store/git")));
        // git_target holds a path relative to the store directory. With "git" it leads to
        // .jj/repo/store/git, which the open request below must report as the git directory.
        QFile target(QDir(workspace.path()).filePath(QStringLiteral(".jj/repo/store/git_target")));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("git");
    }

    // Returns an empty string when the script has not been called, because the file only appears
    // with the first call.
    QString recorded_arguments() const
    {
        QFile file(QDir(fake_jj.path()).filePath(QStringLiteral("calls")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A jj that records its arguments, one per line, and prints the prepared output of its subcommand.
    void install_fake_jj(const QByteArray& log_output, const QByteArray& diff_output)
    {
        // The outputs go through files because they contain NUL bytes, which shell variables and
        // arguments cannot hold. The QFile objects close at the end of this function, so the data
        // is complete before a test runs jj.
        QFile log_file(QDir(fake_jj.path()).filePath(QStringLiteral("log.out")));
        ASSERT_TRUE(log_file.open(QIODevice::WriteOnly));
        log_file.write(log_output);
        QFile diff_file(QDir(fake_jj.path()).filePath(QStringLiteral("diff.out")));
        ASSERT_TRUE(diff_file.open(QIODevice::WriteOnly));
        diff_file.write(diff_output);
        // Each call adds its arguments and then a "----" line to the record. The first argument
        // equal to log, diff or root selects the output, and anything else exits with 1. For root
        // it prints its fifth argument, so the script depends on the order in which the reader
        // passes its options.
        fake_jj.write_script(QStringLiteral("jj"),
                             "D=$(dirname \"$0\")\n"
                             "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$D/calls\"; done\n"
                             "echo ---- >> \"$D/calls\"\n"
                             "for argument in \"$@\"; do case \"$argument\" in\n"
                             "  log) cat \"$D/log.out\"; exit 0 ;;\n"
                             "  diff) cat \"$D/diff.out\"; exit 0 ;;\n"
                             "  root) echo \"$5\"; exit 0 ;;\n"
                             "esac; done\n"
                             "exit 1\n");
        path = std::make_unique<Scoped_environment_variable>("PATH",
                                                             fake_jj.path().toUtf8() + ':' + qgetenv("PATH"));
    }

    QTemporaryDir workspace;
    Script_directory fake_jj;
    // Declared after fake_jj so that it is destroyed first, before the script directory that it
    // names on PATH.
    std::unique_ptr<Scoped_environment_variable> path;
};

TEST_F(Jj_workspace, without_jj_every_read_says_that_jj_is_needed)
{
    // No scripted jj is installed in this test, so it expects a machine that has none on PATH.
    Repository_reader reader;
    for (Repository_read_operation operation :
         {Repository_read_operation::open, Repository_read_operation::history}) {
        const Repository_read_result result = reader.read(operation, workspace.path(), {}, {}, 20000);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error_code, QStringLiteral("jj_unavailable"));
        EXPECT_TRUE(result.error.contains(QStringLiteral("jj"))) << result.error.toStdString();
    }
}

TEST_F(Jj_workspace, reads_are_served_through_jj_with_values_kept_inside_its_literals)
{
    const QByteArray oid(40, 'c');
    const QByteArray parent(40, 'p');
    QByteArray log_output;
    // One log record of seven fields, each ended by a NUL: commit id, parent id, author name,
    // author mail, time, bookmarks and the full description. The NULs let the description contain
    // newlines.
    log_output += oid + '\0' + parent + '\0' + "Ann Author" + '\0' + "ann@example.invalid" + '\0' +
                  "2024-03-05T10:20:30+01:00" + '\0' + "main" + '\0' + "Subject line\n\nBody text\n" + '\0';
    // Two files change, but only one lies in "src", so the details request limited to that
    // directory has something to leave out.
    const QByteArray diff_output =
        "diff --git a/src/a.txt b/src/a.txt\nindex 1..2 100644\n--- a/src/a.txt\n+++ b/src/a.txt\n"
        "@@ -1 +1,2 @@\n-old\n+new\n+more\n"
        "diff --git a/other.txt b/other.txt\nnew file mode 100644\n--- /dev/null\n+++ b/other.txt\n"
        "@@ -0,0 +1 @@\n+x\n";
    ASSERT_NO_FATAL_FAILURE(install_fake_jj(log_output, diff_output));
    Repository_reader reader;

    const Repository_read_result opened =
        reader.read(Repository_read_operation::open, workspace.path(), {}, {}, 20000);
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_EQ(opened.values.value(QStringLiteral("git_directory")).toString(),
              QDir(workspace.path()).filePath(QStringLiteral(".jj/repo/store/git")));
    EXPECT_EQ(opened.values.value(QStringLiteral("repo_identity")).toString(),
              QDir(workspace.path()).filePath(QStringLiteral(".jj/repo")));

    // The quotes in this name would end a jj string literal early and turn the rest into
    // operators, so that "all()" would select every commit. The leading dashes would look like an
    // option if passed as an argument of their own.
    const QString hostile_branch = QStringLiteral("--evil\" | all() | \"x");
    const QJsonObject history_options{{QStringLiteral("branch"), hostile_branch},
                                      {QStringLiteral("filter_text"), QStringLiteral("body")},
                                      {QStringLiteral("include_working_copy"), true}};
    const Repository_read_result history =
        reader.read(Repository_read_operation::history, workspace.path(), history_options, {}, 20000);
    ASSERT_TRUE(history.ok) << history.error.toStdString();
    const QJsonArray commits = history.values.value(QStringLiteral("commits")).toArray();
    ASSERT_EQ(commits.size(), 1);
    const QJsonObject row = commits[0].toObject();
    EXPECT_EQ(row.value(QStringLiteral("oid")).toString(), QString::fromLatin1(oid));
    EXPECT_EQ(row.value(QStringLiteral("short_oid")).toString(), QString::fromLatin1(oid.left(12)));
    // The description is split into its first line and the rest, without the blank line between
    // them or the newline at the end.
    EXPECT_EQ(row.value(QStringLiteral("subject")).toString(), QStringLiteral("Subject line"));
    EXPECT_EQ(row.value(QStringLiteral("body")).toString(), QStringLiteral("Body text"));
    EXPECT_EQ(row.value(QStringLiteral("refs")).toString(), QStringLiteral("main"));
    // 10:20:30 at +01:00 is 09:20:30 UTC, which is 1709630430 seconds after the epoch, given here
    // in milliseconds.
    EXPECT_EQ(row.value(QStringLiteral("committed_at_ms")).toInteger(), 1709630430000);
    EXPECT_FALSE(history.values.value(QStringLiteral("truncated")).toBool());
    const QString calls = recorded_arguments();
    // The newlines at both ends make this match one whole recorded argument. It shows that the
    // revision set arrived in one piece, with each inner quote escaped by a backslash and the
    // dashes kept inside the literal.
    EXPECT_TRUE(calls.contains(QStringLiteral("\n--revisions=::\"--evil\\\" | all() | \\\"x\" ~ root()\n")))
        << calls.toStdString();
    // The workspace is named explicitly with -R, so the result does not depend on the working
    // directory of the process.
    EXPECT_TRUE(calls.contains(QStringLiteral("-R\n") + workspace.path() + QLatin1Char('\n')));

    const QJsonObject details_options{{QStringLiteral("commit_oid"), QString::fromLatin1(oid)},
                                      {QStringLiteral("relative_directory"), QStringLiteral("src")}};
    const Repository_read_result details =
        reader.read(Repository_read_operation::commit_details, workspace.path(), details_options, {}, 20000);
    ASSERT_TRUE(details.ok) << details.error.toStdString();
    const QJsonArray files = details.values.value(QStringLiteral("changed_files")).toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("path")).toString(), QStringLiteral("src/a.txt"));
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("status_label")).toString(),
              QStringLiteral("Modified"));
    // "+new" and "+more" make two added lines and "-old" one removed. The "+++" and "---" header
    // lines must not be counted.
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("lines_added")).toString(), QStringLiteral("2"));
    EXPECT_EQ(files[0].toObject().value(QStringLiteral("lines_removed")).toString(), QStringLiteral("1"));

    // The script gives the same output for any commit, so this shows how an answer is read and not
    // that jj's ancestry is right.
    const Repository_read_result contained =
        reader.read(Repository_read_operation::commit_containment, workspace.path(),
                    {{QStringLiteral("commit_oid"), QString::fromLatin1(oid)}}, {}, 20000);
    ASSERT_TRUE(contained.ok);
    EXPECT_TRUE(contained.values.value(QStringLiteral("contained")).toBool());
}

// A workspace colocated with git: jj keeps ".jj" out of git's view, as jj itself does.
TEST(Repository_reader_helper, status_of_a_jj_workspace_falls_back_to_git_and_metadata_stays_unsupported)
{
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a"));
    repository.commit_all(QStringLiteral("one"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "changed"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral(".jj/.gitignore"), "/*\n"));
    ASSERT_TRUE(QDir(repository.path()).mkpath(QStringLiteral(".jj/repo/store")));
    Script_directory fake_jj;
    // This jj leaves a file called "ran" when it is started, which shows at the end whether any of
    // the reads called it.
    fake_jj.write_script(QStringLiteral("jj"), "touch \"$(dirname \"$0\")/ran\"\nexit 1\n");
    const Scoped_environment_variable path("PATH", fake_jj.path().toUtf8() + ':' + qgetenv("PATH"));

    Repository_reader reader;
    for (Repository_read_operation operation :
         {Repository_read_operation::status, Repository_read_operation::metadata}) {
        const Repository_read_result answer = reader.read(operation, repository.path(), {}, {}, 20000);
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.unsupported) << answer.error_code.toStdString();
        EXPECT_TRUE(answer.settled);
        EXPECT_FALSE(answer.cancelled);
        // The operation itself is what the helper declines here, so the reason differs from those
        // for a wrapper or a foreign owner. No flag marks it as cancelled or unfinished.
        EXPECT_EQ(answer.compatibility_reason, QStringLiteral("helper_operation_unsupported"));
    }

    // The status loader accepts the unsupported answer as a cue to run git, which works because
    // the workspace is also a git repository.
    const vcs::Status_snapshot snapshot =
        vcs::load_repo_status(reader, repository.path(), QString(), false, {}, 20000, true);
    ASSERT_TRUE(snapshot.ok) << snapshot.error.toStdString();
    ASSERT_EQ(snapshot.entries.size(), 1);
    EXPECT_EQ(snapshot.entries[0].path, QStringLiteral("a.txt"));
    EXPECT_EQ(snapshot.entries[0].worktree_state, QLatin1Char('M'));

    // Metadata of a Jujutsu workspace is never read through git: the marker is watched instead.
    const Git_metadata_watch_paths metadata = git_metadata_watch_paths(reader, repository.path(), {}, {});
    EXPECT_FALSE(metadata.error.isEmpty());
    EXPECT_FALSE(metadata.family);
    EXPECT_TRUE(metadata.directories.contains(QDir(repository.path()).filePath(QStringLiteral(".jj"))));
    // Checked last so that it covers the direct reads, the status fallback and the metadata call
    // together.
    EXPECT_FALSE(QFile::exists(QDir(fake_jj.path()).filePath(QStringLiteral("ran"))));
}

}
