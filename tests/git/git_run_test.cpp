#include "git/git_failure_message.h"
#include "git/git_run.h"
#include "tests/git/process_group_probe.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

Git_process_result git_in(const test::Git_repository_fixture& repository, const QStringList& arguments,
                          int timeout_ms = 20000)
{
    return run_git(repository.path(), arguments, timeout_ms, 10000, Git_credential_policy::non_interactive,
                   {});
}

TEST(Git_run, runs_git_in_the_named_repository)
{
    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a\n"));
    const QString head = repository.commit_all(QStringLiteral("first"));
    const Git_process_result result =
        git_in(repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(result.standard_output).trimmed(), head);
    EXPECT_TRUE(result.custody_settled);
}

// Each variable, set in the application's own environment, would make git read another repository or
// configuration; the cleaned environment must drop it.
TEST(Git_run, the_cleaned_environment_ignores_redirecting_variables)
{
    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "mine\n"));
    const QString mine = repository.commit_all(QStringLiteral("mine"));
    test::Git_repository_fixture other;
    ASSERT_NO_FATAL_FAILURE(other.write_file(QStringLiteral("b.txt"), "other\n"));
    const QString theirs = other.commit_all(QStringLiteral("other"));
    ASSERT_NE(mine, theirs);

    const test::Scoped_environment_variable git_dir("GIT_DIR",
                                                    other.file_path(QStringLiteral(".git")).toUtf8());
    const test::Scoped_environment_variable work_tree("GIT_WORK_TREE", other.path().toUtf8());
    const test::Scoped_environment_variable index("GIT_INDEX_FILE",
                                                  other.file_path(QStringLiteral(".git/index")).toUtf8());
    const test::Scoped_environment_variable objects("GIT_OBJECT_DIRECTORY",
                                                    other.file_path(QStringLiteral(".git/objects")).toUtf8());
    const test::Scoped_environment_variable count("GIT_CONFIG_COUNT", QByteArray("1"));
    const test::Scoped_environment_variable key("GIT_CONFIG_KEY_0", QByteArray("sorvane.injected"));
    const test::Scoped_environment_variable value("GIT_CONFIG_VALUE_0", QByteArray("yes"));
    const test::Scoped_environment_variable parameters("GIT_CONFIG_PARAMETERS",
                                                       QByteArray("'sorvane.parameter'='yes'"));

    const Git_process_result head = git_in(repository, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    ASSERT_TRUE(head.succeeded) << head.error.toStdString();
    EXPECT_EQ(QString::fromUtf8(head.standard_output).trimmed(), mine);

    const Git_process_result files = git_in(repository, {QStringLiteral("ls-files")});
    EXPECT_EQ(files.standard_output, "a.txt\n");

    const Git_process_result injected =
        git_in(repository,
               {QStringLiteral("config"), QStringLiteral("--get-regexp"), QStringLiteral("^sorvane\\.")});
    EXPECT_TRUE(injected.standard_output.isEmpty()) << injected.standard_output.toStdString();
}

TEST(Git_run, returns_all_of_a_large_output_and_keeps_a_large_error_output_to_its_head)
{
    test::Git_repository_fixture repository;
    const QByteArray big(5 * 1024 * 1024, 'x');
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("big.bin"), big));
    repository.commit_all(QStringLiteral("big"));
    const Git_process_result result =
        git_in(repository, {QStringLiteral("show"), QStringLiteral("HEAD:big.bin")});
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_EQ(result.standard_output.size(), big.size());

    const Git_process_result noisy =
        git_in(repository, {QStringLiteral("-c"),
                            QStringLiteral("alias.noisy=!head -c 2097152 /dev/zero | tr '\\0' e >&2"),
                            QStringLiteral("noisy")});
    EXPECT_TRUE(noisy.succeeded) << noisy.error.left(200).toStdString();
    EXPECT_EQ(noisy.state, Process_result_state::finished);
    EXPECT_EQ(noisy.standard_error.size(), 1048576);
}

TEST(Git_run, capped_and_streamed_runs_fail_with_prefixed_codes)
{
    test::Git_repository_fixture repository;
    QByteArray lines;
    for (int i = 0; i < 33; ++i)
        lines += "line\n";
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("lines.txt"), lines));
    repository.commit_all(QStringLiteral("lines"));
    const QStringList show{QStringLiteral("show"), QStringLiteral("HEAD:lines.txt")};

    const Git_process_result capped =
        run_git_capped_stdout(repository.path(), show, 65536, 32, QStringLiteral("Line check"),
                              QStringLiteral("git_lines"), 20000, Git_credential_policy::non_interactive, {});
    EXPECT_EQ(capped.state, Process_result_state::output_limit_exceeded);
    EXPECT_EQ(capped.error, QStringLiteral("Line check output exceeded the line limit."));
    EXPECT_EQ(capped.error_code, QStringLiteral("git_lines_too_many_lines"));

    const Git_process_result bytes = run_git_capped_output(
        repository.path(), show, 10, QStringLiteral("Byte check"), QStringLiteral("git_bytes"), 20000, {});
    EXPECT_EQ(bytes.error_code, QStringLiteral("git_bytes_too_large"));
    EXPECT_EQ(bytes.standard_output, "line\nline\n");

    const Git_process_result refused =
        run_git_streamed_stdout(repository.path(), show, [](const QByteArray&) { return false; },
                                QStringLiteral("Stream"), QStringLiteral("git_stream"), 20000, {});
    EXPECT_EQ(refused.error_code, QStringLiteral("git_stream_stdout_consumer_failed"));

    QByteArray streamed;
    const Git_process_result taken =
        run_git_streamed_stdout(repository.path(), show,
                                [&streamed](const QByteArray& chunk) {
                                    streamed += chunk;
                                    return true;
                                },
                                QStringLiteral("Stream"), QStringLiteral("git_stream"), 20000, {});
    EXPECT_TRUE(taken.succeeded);
    EXPECT_EQ(streamed, lines);

    const Git_process_result cancelled = run_git(repository.path(), show, 20000, 10000,
                                                 Git_credential_policy::non_interactive, [] { return true; });
    EXPECT_EQ(cancelled.state, Process_result_state::cancelled);
    EXPECT_FALSE(cancelled.started);
    EXPECT_EQ(cancelled.error_code, QStringLiteral("process_cancelled"));
}

// Into a pipe git flushes every record of a log unless GIT_FLUSH says otherwise, also when the caller's own
// environment asks for it: a streamed run has git write in blocks.
TEST(Git_run, a_streamed_run_has_git_write_in_blocks)
{
    test::Git_repository_fixture repository;
    const test::Scoped_environment_variable flush("GIT_FLUSH", QByteArray("1"));
    QByteArray seen;
    const Git_process_result run = run_git_streamed_stdout(
        repository.path(),
        {QStringLiteral("-c"), QStringLiteral("alias.flush-setting=!printf %s \"$GIT_FLUSH\""),
         QStringLiteral("flush-setting")},
        [&seen](const QByteArray& chunk) {
            seen += chunk;
            return true;
        },
        QStringLiteral("Stream"), QStringLiteral("git_stream"), 20000, {});
    ASSERT_TRUE(run.succeeded) << run.error.toStdString();
    EXPECT_EQ(seen, "0");
}

TEST(Git_run, a_timed_out_git_has_its_process_group_gone)
{
    test::Git_repository_fixture repository;
    QElapsedTimer clock;
    clock.start();
    const Git_process_result result =
        git_in(repository,
               {QStringLiteral("-c"),
                QStringLiteral("alias.hang=!cut -d' ' -f5 /proc/self/stat; sleep 30 & sleep 30"),
                QStringLiteral("hang")},
               2000);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(result.state, Process_result_state::timed_out);
    EXPECT_EQ(result.error, QStringLiteral("git timed out."));
    EXPECT_EQ(result.error_code, QStringLiteral("process_timeout"));
    const qint64 group = test::leading_number(result.standard_output);
    ASSERT_GT(group, 1) << result.standard_output.toStdString();
    EXPECT_EQ(test::live_process_group_members(group), 0);
}

TEST(Git_run, failure_texts_from_git_are_redacted_and_bounded)
{
    test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a\n"));
    repository.commit_all(QStringLiteral("first"));
    const Git_process_result result =
        git_in(repository, {QStringLiteral("branch"), QStringLiteral("-d"),
                            QStringLiteral("https://alice:s3cret-token@example.com/r.git?x=1")});
    ASSERT_EQ(result.state, Process_result_state::finished);
    ASSERT_FALSE(result.succeeded);
    ASSERT_TRUE(result.standard_error.contains("s3cret-token")) << "git no longer echoes the argument";

    const Git_failure_message message =
        bounded_git_failure_message({{QStringLiteral("The branch could not be deleted."),
                                      QString::fromUtf8(result.standard_error), false},
                                     {QString(), result.error, false}});
    EXPECT_FALSE(message.text.contains(QStringLiteral("s3cret"))) << message.text.toStdString();
    EXPECT_FALSE(message.text.contains(QStringLiteral("alice"))) << message.text.toStdString();
    EXPECT_TRUE(message.text.contains(QStringLiteral("https://[credentials]@example.com/r.git?[redacted]")))
        << message.text.toStdString();
    EXPECT_TRUE(message.text.startsWith(QStringLiteral("The branch could not be deleted. Git reported: ")));
    EXPECT_LE(message.text.size(), 512);

    const Git_process_result outside =
        run_git(repository.file_path(QStringLiteral("no/such/dir")), {QStringLiteral("status")}, 20000, 10000,
                Git_credential_policy::non_interactive, {});
    EXPECT_EQ(outside.state, Process_result_state::finished);
    EXPECT_EQ(outside.exit_code, 128);
    EXPECT_TRUE(outside.error_code.isEmpty());
    EXPECT_FALSE(outside.standard_error.isEmpty());
}

// The caller's entries reach git and nothing else does: inherited entries stay stripped, and the entries
// of one run do not leak into the next.
TEST(Git_run, configuration_entries_reach_git_through_the_environment_only)
{
    test::Git_repository_fixture repository;
    const test::Scoped_environment_variable count("GIT_CONFIG_COUNT", QByteArray("2"));
    const test::Scoped_environment_variable key("GIT_CONFIG_KEY_1", QByteArray("sorvane.inherited"));
    const test::Scoped_environment_variable value("GIT_CONFIG_VALUE_1", QByteArray("yes"));
    const QStringList listing{QStringLiteral("config"), QStringLiteral("--get-regexp"),
                              QStringLiteral("^sorvane\\.")};
    const QList<Git_config_entry> config{{QStringLiteral("sorvane.given"), QStringLiteral("a b=c")},
                                         {QStringLiteral("sorvane.second"), QString()}};

    const Git_process_result plain = run_git_with_config(repository.path(), listing, config, 20000, 10000,
                                                         Git_credential_policy::non_interactive, {});
    ASSERT_TRUE(plain.succeeded) << plain.error.toStdString();
    EXPECT_EQ(plain.standard_output, "sorvane.given a b=c\nsorvane.second \n");

    const Git_process_result capped = run_git_capped_stdout_with_config(
        repository.path(), listing, config, 1024, 1, QStringLiteral("Listing"), QStringLiteral("listing"),
        20000, Git_credential_policy::non_interactive, {});
    EXPECT_FALSE(capped.succeeded);
    EXPECT_EQ(capped.error_code, QStringLiteral("listing_too_many_lines"));

    const Git_process_result after = git_in(repository, listing);
    EXPECT_TRUE(after.standard_output.isEmpty()) << after.standard_output.toStdString();
}
}
}
