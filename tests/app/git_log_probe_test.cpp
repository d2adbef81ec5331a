/*
 * Starts the program named by GIT_LOG_PROBE as a child process on temporary repositories and
 * checks what it prints. run_probe waits for the child to end and parses its standard output line
 * by line, so a test sees an exit code and a list of maps. The answer to the command itself is the
 * last line; the lines before it report the scope and the loading state. Each test asserts the
 * number of lines before it reads that answer by index, because at() on a shorter list would abort
 * the run.
 */
#include "tests/app/branch_test_support.h"
#include "tests/support/git_repository_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;

struct Probe_output {
    // Keeps -1 until run_probe stores the child's exit code.
    int exit_code = -1;
    // In printed order. A line that is not a JSON object becomes an empty map, so it still counts
    // towards the size the tests assert.
    QList<QVariantMap> lines;
};

Probe_output run_probe(const QStringList& arguments)
{
    QProcess probe;
    probe.start(QStringLiteral(GIT_LOG_PROBE), arguments);
    // EXPECT rather than ASSERT, since ASSERT_TRUE can only be used in a function returning void.
    // After two minutes without an end the test is marked as failed but the code goes on with what
    // was printed so far.
    EXPECT_TRUE(probe.waitForFinished(120000));
    Probe_output output;
    output.exit_code = probe.exitCode();
    // Output that ends in a newline splits into one piece more than it has lines: "x\ny\n" gives
    // "x", "y" and an empty piece, which the check below drops.
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            output.lines.append(QJsonDocument::fromJson(line).toVariant().toMap());
    return output;
}

TEST(Git_log_probe, prints_each_answer_of_the_manager_as_one_json_line)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\n"));
    repository.commit_all("first");
    // Symbolic links are resolved here because the probe answers with the resolved path, and the
    // temporary directory may itself be reached through a link.
    const QString top = QFileInfo(repository.path()).canonicalFilePath();

    const Probe_output scope = run_probe({"scope", repository.path()});
    EXPECT_EQ(scope.exit_code, 0);
    ASSERT_EQ(scope.lines.size(), 2);
    // The whole map is compared, so an extra key would fail too. The number parsed from JSON is
    // not an int, but QVariant compares numbers by value.
    EXPECT_EQ(scope.lines.at(0), QVariantMap({{"ok", true}, {"pending", true}, {"request_id", 1}}));
    EXPECT_EQ(scope.lines.at(1).value("repo_path"), top);

    const Probe_output branches = run_probe({"branches", repository.path()});
    EXPECT_EQ(branches.exit_code, 0);
    // Two lines for the scope, as above, then the branches at index 2.
    ASSERT_EQ(branches.lines.size(), 3);
    EXPECT_EQ(branches.lines.at(2).value("ok"), true);
    EXPECT_FALSE(branches.lines.at(2).value("branches").toList().isEmpty());

    QTemporaryDir plain;
    const Probe_output refused = run_probe({"branches", plain.path()});
    EXPECT_EQ(refused.exit_code, 1);
    // The refusal takes the place of the scope's result at index 1, and no branches line follows
    // it.
    ASSERT_EQ(refused.lines.size(), 2);
    EXPECT_EQ(refused.lines.at(1).value("error_code"), "not_git_repository");
}

TEST(Git_log_probe, lists_commits_details_and_diffs_as_git_does)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\n"));
    repository.commit_all("first");
    ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\nb\n"));
    repository.commit_all("second");
    ASSERT_NO_FATAL_FAILURE(repository.write_file("c.txt", "c\n"));
    repository.commit_all("third");
    // This commit changes no file, and its message is the only one containing "fourth", which the
    // text filter below relies on.
    repository.git({"commit", "--allow-empty", "-q", "-m", "fourth fix"});

    const Probe_output commits = run_probe({"commits", repository.path()});
    EXPECT_EQ(commits.exit_code, 0);
    ASSERT_EQ(commits.lines.size(), 4);
    EXPECT_EQ(commits.lines.at(2), QVariantMap({{"ok", true}, {"loading", true}}));
    QStringList listed;
    for (const QVariant& row : commits.lines.at(3).value("commits").toList())
        listed.append(row.toMap().value("oid").toString());
    // Comparing lists checks the order as well as the members: newest first, as git log prints
    // them.
    EXPECT_EQ(listed, QString::fromUtf8(repository.git({"log", "-n", "500", "--format=%H"}))
                          .split('\n', Qt::SkipEmptyParts));

    // The text is in capitals while the message is "fourth fix", so the single match also shows
    // that case is ignored.
    const Probe_output filtered =
        run_probe({"commits", repository.path(), "--branch", "main", "--text", "FOURTH"});
    ASSERT_EQ(filtered.lines.size(), 4);
    EXPECT_EQ(filtered.lines.at(3).value("commits").toList().size(), 1);
    EXPECT_EQ(filtered.lines.at(3).value("branch"), "main");

    // HEAD is the fourth commit, HEAD~1 the third and HEAD~2 the second, the one that added "b" to
    // a.txt.
    const QString second = QString::fromUtf8(repository.git({"rev-parse", "HEAD~2"})).trimmed();
    const Probe_output details = run_probe({"details", repository.path(), second});
    EXPECT_EQ(details.exit_code, 0);
    ASSERT_EQ(details.lines.size(), 4);
    EXPECT_EQ(details.lines.at(3).value("full_message"), "second");
    EXPECT_EQ(details.lines.at(3).value("changed_files").toList().size(), 1);

    const Probe_output diff = run_probe({"diff", repository.path(), second, "a.txt"});
    EXPECT_EQ(diff.exit_code, 0);
    ASSERT_EQ(diff.lines.size(), 4);
    EXPECT_EQ(diff.lines.at(3).value("title"), QString("a.txt @ " + second.left(8) + " vs base"));
    EXPECT_TRUE(diff.lines.at(3).value("unified_diff").toString().contains("+b"));
}

TEST(Git_log_probe, an_option_in_place_of_a_commit_is_refused)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\n"));
    repository.commit_all("first");
    QTemporaryDir scratch;
    const QString option = "--output=" + scratch.filePath("pwn");
    const QVariantMap refused{
        {"ok", false}, {"error", "No commit is selected."}, {"error_code", "no_commit"}};
    for (const QStringList& arguments : {QStringList{"details", repository.path(), option},
                                         QStringList{"diff", repository.path(), option, "a.txt"}}) {
        SCOPED_TRACE(arguments.first().toStdString());
        const Probe_output output = run_probe(arguments);
        EXPECT_EQ(output.exit_code, 1);
        // The scope still succeeds with its two lines; the refusal is the third and last.
        ASSERT_EQ(output.lines.size(), 3);
        EXPECT_EQ(output.lines.at(2), refused);
    }
    EXPECT_FALSE(QFile::exists(scratch.filePath("pwn")));
}

}
