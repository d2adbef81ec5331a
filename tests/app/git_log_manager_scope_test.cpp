/*
 * Checks how a Sorvane_git_log_manager takes on its scope, a repository path with a directory
 * inside it. A call to configure_scope_async answers at once with a map, and the outcome follows
 * through scope_configuration_finished under the same request_id, so the tests pair the two and
 * compare them with the manager's own state. They cover joined, refused, failed and cancelled
 * requests, the order of the signals, and probes begun before the first request. The repositories
 * are made afresh in each test, and the asynchronous results need the Qt event loop, which the
 * spies run while they wait.
 */
#include "app/sorvane_git_log_manager.h"
#include "tests/app/branch_test_support.h"
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;

// Resolves links and ".." segments, the form in which the manager reports repo_path. A path that
// does not exist yields an empty string, so call this while the fixture still stands.
QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The file sits below src so that a test can ask for "src" as a directory that exists, and the one
// commit gives the probe a repository with history.
Git_repository_fixture committed_repository()
{
    Git_repository_fixture repository;
    repository.write_file("src/a.txt", "a\n");
    repository.commit_all("first");
    return repository;
}

// Waits for the scope's outcome and then for the branch table that it asks for.
QVariantMap wait_for_scope(Sorvane_git_log_manager& manager, QSignalSpy& finished)
{
    // The signal may have come before this call. QSignalSpy::wait looks only for a new emission,
    // so waiting without the first check would run into the 30 second limit.
    EXPECT_TRUE(!finished.isEmpty() || finished.wait(30000));
    // Takes the newest emission. When none came, an empty map lets the caller's expectations fail
    // instead of reading from an empty list.
    const QVariantMap result = finished.isEmpty() ? QVariantMap() : finished.last().first().toMap();
    // On success the branch load is already under way when the scope finishes, so the flag can be
    // tested here; the next change is then its fall to false.
    if (manager.branches_loading()) {
        QSignalSpy loading(&manager, &Sorvane_git_log_manager::branches_loading_changed);
        EXPECT_TRUE(loading.wait(60000));
    }
    return result;
}

TEST(Git_log_manager_scope, two_spellings_of_one_path_share_one_probe)
{
    // Declared first and therefore destroyed last, after the repository and the manager that work
    // inside it.
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    const QString name = QFileInfo(repository.path()).fileName();
    const QString previous = QDir::currentPath();
    // Makes the bare folder name a valid relative path: for a repository at /tmp/r, the first
    // request below asks for "r/../r".
    QDir::setCurrent(QFileInfo(repository.path()).absolutePath());

    Sorvane_git_log_manager manager;
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    const QVariantMap first = manager.configure_scope_async(name + "/../" + name, "src/");
    const QVariantMap second = manager.configure_scope_async(repository.path(), "src");
    // Both calls return request 1. A second probe would have shown itself as request_id 2, so the
    // differing path and the trailing slash of "src/" were both seen through.
    EXPECT_EQ(first, QVariantMap({{"ok", true}, {"pending", true}, {"request_id", 1ull}}));
    EXPECT_EQ(second, first);
    EXPECT_TRUE(manager.scope_loading());

    // The probe resolves the relative spelling against the current directory.
    const QVariantMap result = wait_for_scope(manager, finished);
    // The current directory belongs to the whole process, so it is put back before other tests can
    // depend on it.
    QDir::setCurrent(previous);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(result.value("ok"), true) << result.value("error").toString().toStdString();
    EXPECT_EQ(manager.repo_path(), canonical(repository.path()));
    EXPECT_EQ(manager.relative_directory(), "src");
    EXPECT_FALSE(manager.scope_loading());

    // The scope now stands, so the answer is complete at once: nothing is pending, the number
    // stays 1 and repo_path is already in the map.
    const QVariantMap again = manager.configure_scope_async(repository.path(), "src/");
    EXPECT_EQ(again.value("pending"), false);
    EXPECT_EQ(again.value("request_id"), 1ull);
    EXPECT_EQ(again.value("repo_path"), manager.repo_path());
}

TEST(Git_log_manager_scope, a_configured_scope_refuses_another_path)
{
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    const Git_repository_fixture other = committed_repository();
    Sorvane_git_log_manager manager;
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.configure_scope_async(repository.path(), {});
    wait_for_scope(manager, finished);

    const QString text = "A Git Log view cannot change its repository or directory.";
    // Each round changes one half of the scope: "src" keeps the repository and alters the
    // directory, while the empty string keeps the directory and alters the repository.
    for (const QString& relative : {QString("src"), QString()}) {
        const QString path = relative.isEmpty() ? other.path() : repository.path();
        // The whole map is compared, which also shows that a refusal carries neither pending nor
        // request_id: no probe was begun for it.
        EXPECT_EQ(manager.configure_scope_async(path, relative),
                  QVariantMap({{"ok", false}, {"error", text}, {"error_code", "scope_immutable"}}));
        EXPECT_EQ(manager.error_text(), text);
    }
    EXPECT_EQ(manager.repo_path(), canonical(repository.path()));

    // Asking again for the configured scope clears the refusal.
    EXPECT_EQ(manager.configure_scope_async(repository.path(), {}).value("ok"), true);
    EXPECT_EQ(manager.error_text(), "");
}

TEST(Git_log_manager_scope, a_failed_probe_leaves_the_view_open_for_another_path)
{
    Isolated_git_environment environment;
    QTemporaryDir plain;
    const Git_repository_fixture repository = committed_repository();
    Sorvane_git_log_manager manager;
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.configure_scope_async(plain.path(), {});
    const QVariantMap failure = wait_for_scope(manager, finished);
    EXPECT_EQ(failure.value("error_code"), "not_git_repository");
    EXPECT_EQ(failure.value("pending"), false);
    EXPECT_EQ(failure.value("request_id"), 1ull);
    EXPECT_EQ(manager.error_text(), failure.value("error").toString());
    EXPECT_FALSE(manager.scope_loading());

    // Without this, wait_for_scope would find the failure of request 1 still in the spy and return
    // it as the outcome of request 2.
    finished.clear();
    EXPECT_EQ(manager.configure_scope_async(repository.path(), {}).value("request_id"), 2ull);
    EXPECT_EQ(wait_for_scope(manager, finished).value("ok"), true);
    EXPECT_EQ(manager.error_text(), "");
}

TEST(Git_log_manager_scope, a_late_result_after_cancel_changes_nothing)
{
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    const Git_repository_fixture other = committed_repository();
    Sorvane_git_log_manager manager;
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    // Watches from before the first request, so the single change counted at the end covers the
    // cancelled scope as well as the applied one.
    QSignalSpy scope_changed(&manager, &Sorvane_git_log_manager::scope_changed);
    manager.configure_scope_async(repository.path(), {});
    manager.cancel_scope_configuration();
    // No event loop has run since the cancel, so the signal must come from within
    // cancel_scope_configuration. The assertion stops the test before first() could read an empty
    // list.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toMap(),
              QVariantMap({{"ok", false},
                           {"error", "Git Log scope configuration was cancelled."},
                           {"error_code", "scope_cancelled"},
                           {"pending", false},
                           {"request_id", 1ull}}));
    EXPECT_FALSE(manager.scope_loading());
    // The cancellation message travels only in the result map; it does not become the view's
    // standing error.
    EXPECT_EQ(manager.error_text(), "");

    // The first probe may still report; only the second request's result is applied.
    finished.clear();
    manager.configure_scope_async(other.path(), {});
    const QVariantMap result = wait_for_scope(manager, finished);
    EXPECT_EQ(result.value("request_id"), 2ull);
    EXPECT_EQ(manager.repo_path(), canonical(other.path()));
    EXPECT_EQ(scope_changed.size(), 1);
}

TEST(Git_log_manager_scope, success_announces_the_cleared_view_before_it_finishes)
{
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    Sorvane_git_log_manager manager;
    QStringList order;
    // Keeps order by reference but name by value, because the parameter is gone by the time a
    // signal calls the inner lambda.
    const auto record = [&](const char* name) { return [&order, name] { order.append(name); }; };
    QObject::connect(&manager, &Sorvane_git_log_manager::scope_loading_changed, record("scope_loading"));
    QObject::connect(&manager, &Sorvane_git_log_manager::scope_changed, record("scope"));
    QObject::connect(&manager, &Sorvane_git_log_manager::branches_changed, record("branches"));
    QObject::connect(&manager, &Sorvane_git_log_manager::commits_changed, record("commits"));
    QObject::connect(&manager, &Sorvane_git_log_manager::commit_details_changed, record("details"));
    QObject::connect(&manager, &Sorvane_git_log_manager::commit_files_changed, record("files"));
    QObject::connect(&manager, &Sorvane_git_log_manager::branches_loading_changed,
                     record("branches_loading"));
    QObject::connect(&manager, &Sorvane_git_log_manager::scope_configuration_finished, record("finished"));
    // Connected after the recorders, so "finished" is already in the list when the spy ends the
    // wait below.
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.configure_scope_async(repository.path(), {});
    // Waits on the spy directly, since wait_for_scope would go on through the branch load and add
    // another "branches_loading" to the list.
    ASSERT_TRUE(finished.wait(30000));
    // The two scope_loading entries are the rise and the fall of the flag. Listeners thus hear
    // that loading ended, then of the new scope and the emptied view, then of the branch load, and
    // last of the finish.
    EXPECT_EQ(order, QStringList({"scope_loading", "scope_loading", "scope", "branches", "commits", "details",
                                  "files", "branches_loading", "finished"}));
    EXPECT_TRUE(manager.branches_loading());
}

// A start-up probe waits unannounced for the first request: the same scope takes over its outcome, good or
// bad, under its request id; another scope drops it and probes its own.
TEST(Git_log_manager_scope, the_first_request_takes_over_the_start_up_probe_only_for_its_scope)
{
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    const Git_repository_fixture other = committed_repository();
    QTemporaryDir plain;
    // The start-up probe uses up number 1. A request for its scope inherits that number, while one
    // for another scope needs a probe of its own and gets 2.
    const struct {
        const char* name;
        QString read_ahead;
        QString requested;
        quint64 request_id;
        QString error_code;
    } cases[] = {
        {"same scope", repository.path(), repository.path(), 1, ""},
        {"another scope", other.path(), repository.path(), 2, ""},
        {"not a repository", plain.path(), plain.path(), 1, "not_git_repository"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sorvane_git_log_manager manager;
        QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
        QSignalSpy changed(&manager, &Sorvane_git_log_manager::scope_changed);
        manager.begin_start_up_reads(c.read_ahead);
        // Runs the event loop so that an early result has a chance to arrive. Even the failing
        // folder must stay silent here, since nobody has asked for it yet.
        QTest::qWait(300);
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_FALSE(manager.scope_loading());
        EXPECT_EQ(manager.error_text(), "");

        EXPECT_EQ(manager.configure_scope_async(c.requested, {}).value("request_id"), c.request_id);
        const QVariantMap result = wait_for_scope(manager, finished);
        // One finish per case: in "another scope" the dropped probe must not report beside the
        // requested one.
        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(result.value("request_id"), c.request_id);
        EXPECT_EQ(result.value("error_code").toString(), c.error_code);
        // A failed probe leaves no path behind, and so no scope change is announced for it either.
        EXPECT_EQ(manager.repo_path(), c.error_code.isEmpty() ? canonical(c.requested) : QString());
        EXPECT_EQ(changed.size(), c.error_code.isEmpty() ? 1 : 0);
    }
}

// Closing before anything asked for the start-up probe ends it, and the manager goes away without waiting
// on a reader nobody took.
TEST(Git_log_manager_scope, a_close_before_the_first_request_ends_the_start_up_reads)
{
    Isolated_git_environment environment;
    const Git_repository_fixture repository = committed_repository();
    Sorvane_git_log_manager manager;
    QSignalSpy ready(&manager, &Sorvane_git_log_manager::application_close_ready);
    QSignalSpy finished(&manager, &Sorvane_git_log_manager::scope_configuration_finished);
    manager.begin_start_up_reads(repository.path());
    manager.begin_application_close();
    // Readiness may be signalled inside begin_application_close or later from the event loop, so
    // both are accepted.
    ASSERT_TRUE(!ready.isEmpty() || ready.wait(30000));
    EXPECT_TRUE(finished.isEmpty());
}

}
