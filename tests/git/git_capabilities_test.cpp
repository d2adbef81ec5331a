/*
 * Checks how the git found on the PATH is probed for the newer options Sorvane uses. A probing
 * asks for the version and tries each option, and its answer holds a mask with one bit for each
 * capability, from which the messages for the user are built. A fake git placed first on the PATH
 * plays an old, slow or noisy one and logs its calls, so the tests can tell a new probing from a
 * cached answer. The fake has to outlive the calls under test.
 */
#include "git/git_capabilities.h"
#include "git/git_diff_base.h"
#include "logging/fatal_diagnostics.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/git_repository_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

namespace sorvane {
namespace {

// A git of version 2.20 that does what an old git does with the newer options: it echoes unknown rev-parse
// options, refuses unknown ones elsewhere and lists only the options it knows in its help.
const QByteArray old_git_body = R"(shift 6
echo "$*" >> "$(dirname "$0")/calls.log"
case "$1" in
  --version) echo "git version 2.20.1" ;;
  rev-parse) shift; for a in "$@"; do echo "$a"; done ;;
  rev-list) echo "fatal: unrecognized argument: $2" >&2; exit 128 ;;
  commit) echo "usage: git commit [<options>]"; echo "    --signoff"; exit 129 ;;
  interpret-trailers) echo "usage: git interpret-trailers"; echo "    --parse"; exit 129 ;;
  log) echo "fatal: unrecognized argument: $2" >&2; exit 128 ;;
esac)";

// The order of the members matters: the script is written into the directory of scripts, and the
// PATH is then pointed there, with the system directories behind it for tools such as dirname and
// sleep. The script begins by dropping six arguments, so it relies on the subcommand coming
// seventh; a change in the leading options that callers pass must be made there as well.
struct Fake_git {
    explicit Fake_git(const QByteArray& body)
        : program(scripts.write_script(QStringLiteral("git"), body)),
          path("PATH", scripts.path().toUtf8() + ":/usr/bin:/bin")
    {
    }

    // The script logs its arguments on every call and a probing asks for the version once, so this
    // is the number of probings. No log file means the script never ran.
    int version_calls() const
    {
        QFile log(scripts.path() + QStringLiteral("/calls.log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count("--version"));
    }

    test::Script_directory scripts;
    QString program;
    test::Scoped_environment_variable path;
};

TEST(Git_capabilities, the_table_and_its_codes)
{
    const QList<Git_capability_probe>& probes = git_capability_probes();
    ASSERT_EQ(probes.size(), 6);
    // The place of a probe in the table has to equal the value of its enumerator, which is also
    // its bit in the mask.
    for (qsizetype i = 0; i < probes.size(); ++i)
        EXPECT_EQ(static_cast<qsizetype>(probes[i].capability), i);
    EXPECT_EQ(git_capability_unavailable_error_code(Git_capability::log_since_as_filter),
              QStringLiteral("git_capability_log_since_as_filter_unavailable"));
    EXPECT_EQ(git_capability_probe(Git_capability::commit_trailer).minimum_version, QStringLiteral("2.32"));
}

TEST(Git_capabilitiesDeathTest, an_unknown_capability_is_a_programming_error)
{
    QTemporaryDir directory;
    // With six capabilities numbered from 0, the value 6 is the first one past the table. The
    // statement runs in a child process, so the diagnostic path set there does not affect other
    // tests.
    EXPECT_DEATH(
        {
            qvx_set_fatal_diagnostic_path(directory.filePath(QStringLiteral("fatal.log")));
            git_capability_probe(static_cast<Git_capability>(6));
        },
        "Unknown Git capability");
}

TEST(Git_capabilities, the_installed_git_is_probed_once_and_supports_every_feature)
{
    const Git_capabilities first = git_capabilities({}, 10000);
    ASSERT_TRUE(first.probed) << first.error.toStdString();
    EXPECT_TRUE(first.custody_settled);
    EXPECT_FALSE(first.version.isEmpty());
    EXPECT_FALSE(first.version.startsWith(QStringLiteral("git version")));
    EXPECT_TRUE(first.program.startsWith(QLatin1Char('/')));
    // 0x3F has the lowest six bits set, one for each row of the table.
    EXPECT_EQ(first.available_mask, 0x3Fu) << first.version.toStdString();
    EXPECT_TRUE(git_capability_diagnostic({}, 10000).isEmpty());
    EXPECT_EQ(git_capabilities({}, 10000).available_mask, first.available_mask);
}

TEST(Git_capabilities, an_old_git_gets_texts_that_name_the_version_to_update_to)
{
    const Fake_git old_git(old_git_body);
    const Git_capabilities answer = git_capabilities({}, 10000);
    ASSERT_TRUE(answer.probed) << answer.error.toStdString();
    EXPECT_EQ(answer.program, old_git.program);
    EXPECT_EQ(answer.version, QStringLiteral("2.20.1"));
    // Only the help of interpret-trailers lists the option asked for. The help of commit lacks
    // --trailer, rev-list and log exit with 128, and rev-parse merely echoes its options, which
    // must not count as support.
    EXPECT_EQ(answer.available_mask, 1u << int(Git_capability::interpret_trailers_parse));

    EXPECT_EQ(git_capability_unavailable_message(Git_capability::rev_parse_path_format, answer),
              QStringLiteral(
                  "Git 2.20.1 does not support git rev-parse --path-format. Update the Git installation at "
                  "%1 to version 2.31 or newer.")
                  .arg(old_git.program));
    EXPECT_EQ(git_capability_diagnostic({}, 10000),
              QStringLiteral("Git 2.20.1 at %1 lacks support for git rev-parse --path-format, git rev-parse "
                             "--show-object-format, git rev-list --disk-usage, git commit --trailer, git log "
                             "--since-as-filter.")
                  .arg(old_git.program));

    // The empty tree needs the object format: an old git gets the update text instead of a wrong guess.
    const Git_diff_base_result empty_tree = resolve_git_empty_tree(QStringLiteral("/nonexistent"), {});
    // The repository path does not exist, yet the error is about the version, so a missing
    // capability is reported ahead of any trouble with the repository.
    EXPECT_FALSE(empty_tree.ok);
    EXPECT_FALSE(empty_tree.cancelled);
    EXPECT_EQ(empty_tree.error,
              QStringLiteral("Git 2.20.1 does not support git rev-parse --show-object-format. Update the Git "
                             "installation at %1 to version 2.29 or newer.")
                  .arg(old_git.program));
    EXPECT_EQ(empty_tree.error_code,
              QStringLiteral("git_capability_rev_parse_show_object_format_unavailable"));
}

TEST(Git_capabilities, answers_are_cached_per_executable_until_it_changes)
{
    const Fake_git old_git(old_git_body);
    EXPECT_TRUE(git_capabilities({}, 10000).probed);
    EXPECT_TRUE(git_capabilities({}, 10000).probed);
    EXPECT_EQ(old_git.version_calls(), 1);

    QFile program(old_git.program);
    ASSERT_TRUE(program.open(QIODevice::ReadWrite));
    // Path and content stay the same; the modification time alone moves, by a full minute so that
    // coarse file times show it too. That has to be enough to drop the cached answer.
    ASSERT_TRUE(
        program.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    program.close();
    EXPECT_TRUE(git_capabilities({}, 10000).probed);
    EXPECT_EQ(old_git.version_calls(), 2);
}

TEST(Git_capabilities, callers_that_ask_together_share_one_probing)
{
    // A slow version answer keeps the first probing running while the second caller asks.
    const Fake_git old_git(QByteArray(old_git_body).replace("--version) echo", "--version) sleep 1; echo"));
    auto other = std::async(std::launch::async, [] { return git_capabilities({}, 10000); });
    const Git_capabilities answer = git_capabilities({}, 10000);
    const Git_capabilities other_answer = other.get();
    ASSERT_TRUE(answer.probed) << answer.error.toStdString();
    ASSERT_TRUE(other_answer.probed) << other_answer.error.toStdString();
    EXPECT_EQ(other_answer.version, answer.version);
    EXPECT_EQ(other_answer.available_mask, answer.available_mask);
    // One version call for two callers means that the later one used the probing of the first and
    // did not start its own.
    EXPECT_EQ(old_git.version_calls(), 1);
}

TEST(Git_capabilities, unusable_probing_is_reported_and_not_cached)
{
    const Fake_git old_git(old_git_body);
    int asked = 0;
    // The predicate lets twelve questions pass and cancels from the thirteenth on, so the probing
    // is broken off on the way and not refused at the start.
    const Git_capabilities cancelled = git_capabilities([&asked] { return ++asked > 12; }, 10000);
    EXPECT_FALSE(cancelled.probed);
    // How far the cancelled probing got is not fixed, so the count is read here and only the
    // increase is checked. One more call shows that the broken-off answer was not kept.
    const int calls_before = old_git.version_calls();
    EXPECT_TRUE(git_capabilities({}, 10000).probed);
    EXPECT_EQ(old_git.version_calls(), calls_before + 1);

    // A good answer is cached by now, but a caller that has already cancelled still gets an
    // unprobed one. So a false from git_capability_available can also mean that nothing was found
    // out, even for an option this git has.
    EXPECT_FALSE(git_capabilities([] { return true; }, 10000).probed);
    EXPECT_FALSE(git_capability_available(
        Git_capability::interpret_trailers_parse, [] { return true; }, 10000));
}

TEST(Git_capabilities, a_probe_over_its_output_limit_stops_the_probing)
{
    const Fake_git noisy(
        QByteArray(old_git_body).replace("rev-parse) shift;", "rev-parse) head -c 70000 /dev/zero; shift;"));
    const Git_capabilities answer = git_capabilities({}, 10000);
    EXPECT_FALSE(answer.probed);
    EXPECT_TRUE(answer.custody_settled);
    EXPECT_EQ(answer.error, QStringLiteral("Git capability probe output exceeded the byte limit."));
    EXPECT_EQ(answer.error_code, QStringLiteral("git_capability_too_large"));
    // The probing failed, so the text speaks of a check that could not be made and does not blame
    // the version or ask for an update.
    EXPECT_EQ(git_capability_unavailable_message(Git_capability::rev_parse_path_format, answer),
              QStringLiteral(
                  "Sorvane could not run Git to check for git rev-parse --path-format, which this action "
                  "requires."));
}

TEST(Git_capabilities, without_git_on_the_path)
{
    // The PATH holds nothing but an empty directory, so no git can be found at all.
    const test::Script_directory empty;
    const test::Scoped_environment_variable path("PATH", empty.path().toUtf8());
    const Git_capabilities answer = git_capabilities({}, 10000);
    EXPECT_FALSE(answer.probed);
    EXPECT_TRUE(answer.custody_settled);
    // A missing git leaves the error empty, unlike a probing that went wrong; the sentence for the
    // user comes from git_capability_diagnostic.
    EXPECT_TRUE(answer.error.isEmpty());
    EXPECT_EQ(
        git_capability_diagnostic({}, 10000),
        QStringLiteral(
            "Sorvane could not run Git, so every repository feature that depends on it is unavailable."));
}

}
}
