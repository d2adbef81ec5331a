/*
 * Runs the scope probe on real repositories, and on a script that sleeps in git's place to test
 * deadlines and cancelling. Probe_run starts a probe and records its signals; probe() wraps it for
 * tests that want just the final map, while the others keep the object so that they can act while
 * git is still running. A result and the end are separate signals, which lets a cancelled probe
 * end without a result. The last test goes through the manager instead, whose answer to a cancel
 * comes at once.
 */
#include "app/sorvane_git_log_manager.h"
#include "app/sorvane_git_scope_probe.h"
#include "tests/app/branch_test_support.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_liveness.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;
using sorvane::test::Scoped_environment_variable;
using sorvane::test::Script_directory;

// A probe on this thread's event loop: what it reports, and whether it ended.
struct Probe_run {
    // Declared before the spies, which take its pointer when they are made. Destruction runs the
    // other way, so the spies go before the object they watch.
    std::unique_ptr<Sorvane_git_scope_probe> probe;
    std::unique_ptr<QSignalSpy> results;
    std::unique_ptr<QSignalSpy> finished;

    Probe_run(const QString& repo_path, const QString& relative_directory, quint64 id = 7)
        : probe(std::make_unique<Sorvane_git_scope_probe>(id, repo_path, relative_directory)),
          results(std::make_unique<QSignalSpy>(probe.get(), &Sorvane_git_scope_probe::result_ready)),
          finished(std::make_unique<QSignalSpy>(probe.get(), &Sorvane_git_scope_probe::finished))
    {
        // Started last, when both spies are attached, so that nothing it emits is missed.
        probe->start();
    }

    // True at once if the probe has already ended; waiting for another signal would then fail,
    // since a probe emits finished a single time.
    bool wait(int timeout_ms = 30000) { return !finished->isEmpty() || finished->wait(timeout_ms); }
    QVariantMap result() const
    {
        // An empty map stands for no result, so "ok" is then neither true nor false.
        return results->isEmpty() ? QVariantMap() : results->first().first().toMap();
    }
};

QVariantMap probe(const QString& repo_path, const QString& relative_directory = {})
{
    Probe_run run(repo_path, relative_directory);
    EXPECT_TRUE(run.wait());
    return run.result();
}

// In the main work tree .git is the repository directory itself. In a linked one it is a file
// pointing there, so this has to be given the main repository.
QString common_dir(const Git_repository_fixture& repository)
{
    return QDir::cleanPath(QFileInfo(repository.path() + "/.git").canonicalFilePath());
}

TEST(Git_scope_probe, a_path_inside_a_work_tree_configures_its_top_level)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("src/deep/file.txt", "text\n"));
    repository.commit_all("first");
    const QString top = QFileInfo(repository.path()).canonicalFilePath();

    // All three paths must lead to the same top level. The file is the odd one: git cannot run in
    // it, so the probe has to start from a directory above.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"the root", repository.path()},
        {"a subdirectory", repository.file_path("src/deep")},
        {"a file inside", repository.file_path("src/deep/file.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap result = probe(c.path);
        EXPECT_EQ(result.value("ok"), true);
        EXPECT_EQ(result.value("request_id").toULongLong(), 7u);
        EXPECT_EQ(result.value("repo_path").toString(), top);
        // Choosing a subdirectory as the path does not set the relative directory, which comes
        // from the probe's separate argument and was left empty here.
        EXPECT_EQ(result.value("relative_directory").toString(), "");
        EXPECT_EQ(result.value("repo_identity").toString(), common_dir(repository));
    }
}

TEST(Git_scope_probe, paths_that_are_no_work_tree_are_refused_with_git_s_reason)
{
    Isolated_git_environment environment;
    QTemporaryDir plain;
    const QVariantMap outside = probe(plain.path());
    EXPECT_EQ(outside.value("ok"), false);
    EXPECT_EQ(outside.value("error_code"), "not_git_repository");
    EXPECT_TRUE(outside.value("error").toString().startsWith(
        "Git could not inspect the selected path: " + plain.path() + " Git reported: "))
        << outside.value("error").toString().toStdString();
    EXPECT_TRUE(outside.value("error").toString().contains("not a git repository"));

    // Git does recognise a bare repository but finds no work tree in it, so the failure gets the
    // general code for the root phase and not "not_git_repository".
    Git_repository_fixture bare({"--bare"});
    const QVariantMap bare_result = probe(bare.path());
    EXPECT_EQ(bare_result.value("ok"), false);
    EXPECT_EQ(bare_result.value("error_code"), "repository_root_probe_failed");
    EXPECT_TRUE(bare_result.value("error").toString().startsWith(
        "Git could not inspect the selected path: " + bare.path() + " Git reported: "))
        << bare_result.value("error").toString().toStdString();
}

TEST(Git_scope_probe, linked_work_trees_share_one_repository_identity)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("a.txt", "a\n"));
    repository.commit_all("first");
    QTemporaryDir linked_parent;
    const QString linked = linked_parent.path() + "/linked";
    // A linked work tree has its own top level but keeps its objects and branches in the
    // repository it was made from. Hence repo_path differs below while repo_identity is equal.
    repository.git({"worktree", "add", "-b", "side", linked});

    const QVariantMap main_result = probe(repository.path());
    const QVariantMap linked_result = probe(linked);
    ASSERT_EQ(linked_result.value("ok"), true) << linked_result.value("error").toString().toStdString();
    EXPECT_EQ(linked_result.value("repo_path").toString(), QFileInfo(linked).canonicalFilePath());
    EXPECT_EQ(linked_result.value("repo_identity"), main_result.value("repo_identity"));
    EXPECT_EQ(linked_result.value("repo_identity").toString(), common_dir(repository));
}

TEST(Git_scope_probe, the_relative_directory_is_kept_normalised_inside_the_top_level)
{
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file("src/main.c", "int main;\n"));
    repository.commit_all("first");
    const QString outside_text = "The directory must be relative to the repository root.";

    // Steps are resolved before the check: "src/../src/" becomes "src", while
    // "src/../../elsewhere" becomes "../elsewhere" and is refused. The top level is asked for with
    // an empty text; "." is refused like a path outside. The NUL is added as a QChar because a
    // plain literal would end at it.
    const struct {
        const char* name;
        QString relative;
        QString directory; // empty: refused with error
        QString error;
    } cases[] = {
        {"none", "", "", ""},
        {"a parent step back in", "src/../src/", "src", ""},
        {"the top itself", ".", "", outside_text},
        {"the parent", "..", "", outside_text},
        {"escaping upwards", "../elsewhere", "", outside_text},
        {"escaping after a step in", "src/../../elsewhere", "", outside_text},
        {"an absolute path", repository.file_path("src"), "", outside_text},
        {"a missing directory", "missing", "", "The selected directory no longer exists."},
        {"a NUL character", QString("src") + QChar(u'\0'), "",
         "The directory path contains an invalid character."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap result = probe(repository.path(), c.relative);
        // An empty error in the table marks a case that must succeed.
        if (c.error.isEmpty()) {
            EXPECT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
            EXPECT_EQ(result.value("relative_directory").toString(), c.directory);
        } else {
            EXPECT_EQ(result.value("ok"), false);
            EXPECT_EQ(result.value("error").toString(), c.error);
            EXPECT_EQ(result.value("error_code"), "invalid_directory_scope");
        }
    }
}

// A fake git that records its process id and then sleeps in place of git.
class Sleeping_git {
public:
    Sleeping_git()
    {
        // $$ is the shell's process id, and exec keeps it, so the number in the file is that of
        // the running sleep. Without exec it would name the shell and the tests would watch the
        // wrong process.
        scripts.write_script("git", "echo $$ > '" + pid_file().toUtf8() + "'\nexec sleep 60\n");
    }
    QString pid_file() const { return scripts.path() + "/pid"; }
    // Gives 0 while the file is missing and also while it is empty: the shell creates it before
    // echo writes the number, and the conversion of an empty text yields 0.
    qint64 pid() const
    {
        QFile file(pid_file());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }
    bool started() const { return pid() > 0; }

private:
    Script_directory scripts;
    Scoped_environment_variable path{"PATH", (scripts.path() + ":" + qgetenv("PATH")).toUtf8()};
};

TEST(Git_scope_probe, a_root_phase_that_overruns_its_deadline_times_out)
{
    Sleeping_git git;
    QTemporaryDir directory;
    QElapsedTimer clock;
    clock.start();
    // No deadlines are passed, so this measures the defaults.
    Probe_run run(directory.path(), {});
    // The wait is half as long as the script's sleep of 60 seconds, so an end within it cannot
    // come from the sleep running out.
    ASSERT_TRUE(run.wait(30000));
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(elapsed, 6000) << "never before the root phase's deadline";
    const QVariantMap result = run.result();
    EXPECT_EQ(result.value("ok"), false);
    EXPECT_EQ(result.value("error_code"), "repository_root_probe_timeout");
    EXPECT_TRUE(
        result.value("error").toString().startsWith("Git timed out while locating the repository root."))
        << result.value("error").toString().toStdString();
    EXPECT_FALSE(sorvane::test::process_alive(git.pid()));
}

TEST(Git_scope_probe, a_cancel_ends_git_and_reports_nothing)
{
    Sleeping_git git;
    QTemporaryDir directory;
    Probe_run run(directory.path(), {}, 3);
    // Cancelling earlier could come before there is a process to end, and pid() would still be 0.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return git.started(); }, 30000));
    const qint64 pid = git.pid();
    ASSERT_TRUE(sorvane::test::process_alive(pid));

    // The probe was made with id 3. The first call names another request, the second names this
    // one.
    run.probe->cancel(4);
    run.probe->cancel(3);
    // The end is still signalled after a cancel; it is the result that stays away.
    ASSERT_TRUE(run.wait(30000));
    EXPECT_TRUE(run.results->isEmpty());
    EXPECT_FALSE(sorvane::test::process_alive(pid));

    // Once ended, the probe takes neither a second cancel nor a new start, and the number of
    // finished signals stays at one.
    run.probe->cancel(3);
    run.probe->start();
    EXPECT_EQ(run.finished->size(), 1);
}

TEST(Git_scope_probe, cancelling_the_view_s_scope_request_ends_its_git)
{
    Sleeping_git git;
    QTemporaryDir directory;
    Sorvane_git_log_manager manager;
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.configure_scope_async(directory.path(), {});
    ASSERT_TRUE(sorvane::test::wait_until([&] { return git.started(); }, 30000));
    const qint64 pid = git.pid();
    manager.cancel_scope_configuration();
    // Checked with no wait in between: the manager reports the cancel before
    // cancel_scope_configuration() returns.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toMap().value("error_code"), "scope_cancelled");
    // The process itself may end a little later than the report, so this has to be waited for.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return !sorvane::test::process_alive(pid); }, 30000));
    // Counted again after the wait, since the end of git must not bring a second answer for the
    // same request.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(manager.scope_loading());
}

}
