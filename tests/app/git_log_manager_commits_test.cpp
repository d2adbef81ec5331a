/*
 * Drives Sorvane_git_log_manager against a real repository of three commits and checks what its
 * requests answer at once, what its properties and signals show later, and which git commands ran
 * for it. A request returns a map immediately; its result arrives through the event loop, so the
 * tests wait on a loading flag or a signal before they read it. A Git_recorder counts git runs by
 * text in their arguments, and its shell hook can hold, fail or replace chosen runs, which fixes
 * the order of tasks that would otherwise race. Release files in scratch directories let held runs
 * go on. The later tests close, reopen and destroy views while their git processes still run.
 */
#include "app/commit_ids.h"
#include "app/pool_threads.h"
#include "app/sorvane_git_log_manager.h"
#include "quillpane/quillpane_item.h"
#include "tests/app/branch_test_support.h"
#include "tests/git/scoped_environment.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_liveness.h"
#include "tests/support/git_repository_fixture.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::test::Git_recorder;
using sorvane::test::Git_repository_fixture;
using sorvane::test::Isolated_git_environment;
using sorvane::test::Script_directory;

// The answer of a request that was accepted and now runs. The tests compare whole maps, so an
// additional key in the answer would fail them as well.
const QVariantMap k_loading{{"ok", true}, {"loading", true}};
const QVariantMap k_closing{
    {"ok", false}, {"error", "This Git Log view is closing."}, {"error_code", "closing"}};
// Stands for an id that is not a full commit id. A view without a repository gives the same answer
// to a details request, even for a valid id.
const QVariantMap k_no_commit{
    {"ok", false}, {"error", "No commit is selected."}, {"error_code", "no_commit"}};

// The process id a fake git wrote into the file: 0 while there is none or it is not written yet. Each look
// opens the file afresh.
qint64 pid_written_to(const QString& path)
{
    QFile file(path);
    // toLongLong gives 0 for text that is no number, so an empty file counts like a missing one;
    // trimmed removes the newline that echo writes after the pid.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Takes the getter as a pointer to member, so that one helper serves every loading flag. A flag
// that is false from the start satisfies it too, which is why load_commits and load_details first
// assert that their request was accepted.
bool wait_for_false(Sorvane_git_log_manager& manager, bool (Sorvane_git_log_manager::*flag)() const)
{
    return sorvane::test::wait_until([&] { return !(manager.*flag)(); }, 60000);
}

// A view configured on a repository of three commits, with its first branch table loaded.
class Git_log_manager_commits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in, so this wrapper is what ends
        // SetUp when the helper fails.
        ASSERT_NO_FATAL_FAILURE(repository.write_file("README", "readme\n"));
        first = repository.commit_all("first");
        ASSERT_NO_FATAL_FAILURE(repository.write_file("src/a.txt", "a\n"));
        second = repository.commit_all("second");
        // Adds one line to the file of the second commit, so the third commit changes exactly one
        // file and its diff against its base contains "+b". Tests below rely on both.
        ASSERT_NO_FATAL_FAILURE(repository.write_file("src/a.txt", "a\nb\n"));
        third = repository.commit_all("third");
        ASSERT_NO_FATAL_FAILURE(configure(*manager));
    }

    void configure(Sorvane_git_log_manager& view)
    {
        QSignalSpy finished(&view, &Sorvane_git_log_manager::scope_configuration_finished);
        view.configure_scope_async(repository.path(), {});
        // The spy is connected before the call, and wait counts only signals that arrive while it
        // runs, so this relies on the result being delivered by the event loop and not from inside
        // configure_scope_async.
        ASSERT_TRUE(finished.wait(30000));
        ASSERT_EQ(finished.first().first().toMap().value("ok"), true);
        // The scope is reported as configured before its branch table has been read, so a second
        // wait is needed for the table.
        ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::branches_loading));
    }

    void load_commits()
    {
        // The arguments are branch, from date, to date and search text. With all four empty the
        // list is the whole history of three commits.
        ASSERT_EQ(manager->request_commits("", "", "", ""), k_loading);
        ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    }

    void load_details(const QString& oid)
    {
        ASSERT_EQ(manager->request_commit_details(oid), k_loading);
        ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::details_loading));
    }

    // Gives an empty string while no details are shown, because a missing key reads as an invalid
    // value. Tests can therefore tell cleared details from those of a commit.
    QString detailed_oid() const { return manager->commit_details().value("oid").toString(); }

    // The fixture's own view may still be reading its first list ahead, which a busy machine can delay until
    // a test's recorder counts it: a test that counts the git runs of views of its own ends that view first.
    void without_the_fixture_view() { manager.reset(); }

    // Members are destroyed in reverse order: the manager goes first, while the repository its git
    // runs read and the environment they run in still exist. A new member that the manager's tasks
    // depend on belongs above it.
    Isolated_git_environment environment;
    Git_repository_fixture repository;
    QString first;
    QString second;
    QString third;
    std::unique_ptr<Sorvane_git_log_manager> manager = std::make_unique<Sorvane_git_log_manager>();
};

TEST_F(Git_log_manager_commits, commits_load_and_a_second_request_is_busy)
{
    QSignalSpy changed(manager.get(), &Sorvane_git_log_manager::commits_changed);
    EXPECT_EQ(manager->request_commits("", "", "", ""), k_loading);
    EXPECT_TRUE(manager->commits_loading());
    EXPECT_TRUE(manager->commits_requested());
    // A list request does not replace one that is running, not even for another branch: the second
    // is refused and the first goes on to deliver its rows. Details requests behave differently,
    // as a later one takes over from an earlier one.
    EXPECT_EQ(
        manager->request_commits("main", "", "", ""),
        QVariantMap(
            {{"ok", false}, {"error", "A commit request is already running."}, {"error_code", "busy"}}));
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    // The list was empty when the request came, so clearing it signalled nothing; the single
    // change is the arrival of the rows.
    ASSERT_EQ(changed.size(), 1);
    QStringList oids;
    for (const QVariant& row : manager->commits())
        oids.append(row.toMap().value("oid").toString());
    // The rows come newest first, and comparing the whole list checks their order as well as their
    // number.
    EXPECT_EQ(oids, QStringList({third, second, first}));
    EXPECT_EQ(manager->commits_searched(), 3);
    EXPECT_FALSE(manager->commits_truncated());
    EXPECT_EQ(manager->commits_branch(), "");
    EXPECT_EQ(manager->error_text(), "");

    // A failing load shows its error and leaves the list empty.
    EXPECT_EQ(manager->request_commits("no-such-branch", "", "", ""), k_loading);
    EXPECT_TRUE(manager->commits().isEmpty()) << "cleared at request time";
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    EXPECT_TRUE(manager->commits().isEmpty());
    // The unknown branch was accepted with a loading answer and found wrong by git inside the
    // task, so the failure shows up here and not in the returned map.
    EXPECT_EQ(manager->error_text(), "Git revision verification exited with code 1");
}

TEST_F(Git_log_manager_commits, a_date_that_is_not_a_day_is_refused_and_the_list_stays)
{
    ASSERT_NO_FATAL_FAILURE(load_commits());
    const QVariantList shown = manager->commits();
    ASSERT_EQ(shown.size(), 3);
    struct Date_case {
        const char* from;
        const char* to;
        const char* named; // the field and the text the refusal names
    };
    // Each refusal names the field at fault and quotes its text without the surrounding blanks: "
    // 2026-13-45 " is reported as "2026-13-45". When one date is good and the other is not, as in
    // "2 weeks ago" with 2026-01-31, the bad one is named. The last case is one day past
    // 2099-12-31, which is accepted further down.
    const Date_case refused[] = {
        {"garbage", "", "From date \"garbage\""},
        {"", " 2026-13-45 ", "To date \"2026-13-45\""},
        {"2026-02-30", "", "From date \"2026-02-30\""},
        {"2 weeks ago", "2026-01-31", "From date \"2 weeks ago\""},
        // Days git would read as other days.
        {"1969-12-31", "", "From date \"1969-12-31\""},
        {"", "2100-01-01", "To date \"2100-01-01\""},
    };
    QSignalSpy changed(manager.get(), &Sorvane_git_log_manager::commits_changed);
    QSignalSpy loading(manager.get(), &Sorvane_git_log_manager::commits_loading_changed);
    for (const Date_case& date : refused) {
        // The std::string in the middle makes both + signs join text; two plain char pointers
        // could not be added.
        SCOPED_TRACE(date.from + std::string(" / ") + date.to);
        const QString error = QStringLiteral("The %1 is not understood. Enter a day as year-month-day, for "
                                             "example 2026-01-31.")
                                  .arg(QLatin1String(date.named));
        EXPECT_EQ(manager->request_commits("", date.from, date.to, ""),
                  QVariantMap({{"ok", false}, {"error", error}, {"error_code", "invalid_date"}}));
        EXPECT_EQ(manager->commits(), shown);
    }
    // Neither signal fired, because the dates are checked before the old list is cleared and
    // before loading is announced. A check made after the clearing would lose the rows the user
    // still sees.
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(loading.size(), 0);

    // A day written with one-digit month and day, with blanks around it, bounds the list.
    EXPECT_EQ(manager->request_commits("", " 2000-1-5 ", "2099-12-31", ""), k_loading);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(manager->commits(), shown);
    EXPECT_EQ(manager->error_text(), "");
}

TEST_F(Git_log_manager_commits, details_asked_for_a_b_and_c_while_a_loads_show_only_c)
{
    Git_recorder recorder;
    QStringList shown;
    // Serves as the receiver of the connection. It is declared after the list the handler writes
    // to, so it is destroyed first and cuts the connection; the manager belongs to the fixture and
    // outlives both.
    QObject context;
    QObject::connect(manager.get(), &Sorvane_git_log_manager::commit_details_changed, &context,
                     [&] { shown.append(detailed_oid()); });
    // The first request starts loading, the second waits behind it and the third takes the
    // second's place. Each is answered with loading, not with busy, and the blanks around the
    // second id are accepted.
    EXPECT_EQ(manager->request_commit_details(first), k_loading);
    EXPECT_EQ(manager->request_commit_details(" " + second + " "), k_loading);
    EXPECT_EQ(manager->request_commit_details(third), k_loading);
    EXPECT_TRUE(manager->details_loading());
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::details_loading));
    EXPECT_EQ(detailed_oid(), third);
    // The files may come before the revision number (two changes on a busy machine): only c is ever shown.
    ASSERT_FALSE(shown.isEmpty());
    // Both numbers are equal only if every recorded id is the third one. An empty id from a
    // clearing signal would break this too, but there were no details to clear at the start.
    EXPECT_EQ(shown.size(), shown.count(third)) << shown.join(", ").toStdString();
    // The format text followed by an id marks the run that reads one commit's details. Nothing is
    // claimed about the first commit, whose run may or may not have started before it was
    // replaced.
    EXPECT_EQ(recorder.count_containing("--format=%P%x00%B --end-of-options " + second), 0)
        << "the replaced request never reached git";
    EXPECT_EQ(recorder.count_containing("--format=%P%x00%B --end-of-options " + third), 1);
    EXPECT_EQ(manager->commit_files().size(), 1);
    EXPECT_EQ(manager->commit_details().value("branch_revno"), "3");
}

// The details task starts before the view hears that details load, so that what the view does then runs
// while git starts. The handler blocks the GUI thread: only a task started before it can reach git.
TEST_F(Git_log_manager_commits, the_details_task_starts_before_the_view_hears_of_it)
{
    ASSERT_NO_FATAL_FAILURE(load_commits());
    // Details must already be on show here. Clearing them is what sends the change signal the
    // handler below waits in; with nothing to clear there would be no signal.
    ASSERT_NO_FATAL_FAILURE(load_details(second));
    Git_recorder recorder;
    bool git_ran_first = false;
    QObject context;
    QObject::connect(manager.get(), &Sorvane_git_log_manager::commit_details_changed, &context, [&] {
        // Only the clearing signal finds empty details. The later signals, which bring the third
        // commit's data, return here and do not block.
        if (!manager->commit_details().isEmpty())
            return;
        QElapsedTimer waited;
        waited.start();
        // The wait has a limit of 20 seconds, so a task that is started too late makes the test
        // fail instead of hanging it: while this handler runs, the GUI thread can start nothing.
        while (!git_ran_first && waited.elapsed() < 20000) {
            git_ran_first = recorder.count_containing("--format=%P%x00%B --end-of-options " + third) > 0;
            QThread::msleep(10);
        }
    });
    QSignalSpy loading(manager.get(), &Sorvane_git_log_manager::details_loading_changed);
    QSignalSpy details_changed(manager.get(), &Sorvane_git_log_manager::commit_details_changed);
    QObject::connect(manager.get(), &Sorvane_git_log_manager::details_loading_changed, &context, [&] {
        if (manager->details_loading()) {
            EXPECT_EQ(details_changed.size(), 1)
                << "the last details are cleared before loading is announced";
        }
    });
    ASSERT_NO_FATAL_FAILURE(load_details(third));
    EXPECT_TRUE(git_ran_first);
    // One change to true at the request and one back to false when the revision number is in.
    EXPECT_EQ(loading.size(), 2);
    EXPECT_EQ(detailed_oid(), third);
    EXPECT_EQ(manager->commit_details().value("branch_revno"), "3");
}

TEST_F(Git_log_manager_commits, a_new_request_clears_what_the_last_one_showed)
{
    ASSERT_NO_FATAL_FAILURE(load_commits());
    ASSERT_NO_FATAL_FAILURE(load_details(second));
    ASSERT_FALSE(manager->commit_files().isEmpty());
    QSignalSpy commits_changed(manager.get(), &Sorvane_git_log_manager::commits_changed);
    QSignalSpy details_changed(manager.get(), &Sorvane_git_log_manager::commit_details_changed);
    QSignalSpy files_changed(manager.get(), &Sorvane_git_log_manager::commit_files_changed);
    // A new list request empties the details and files along with the list, because the commit
    // they describe may not be in the new list. The search text matches the message of one commit,
    // so a single row comes back.
    EXPECT_EQ(manager->request_commits("", "", "", "second"), k_loading);
    EXPECT_TRUE(manager->commits().isEmpty());
    EXPECT_TRUE(manager->commit_details().isEmpty());
    EXPECT_TRUE(manager->commit_files().isEmpty());
    EXPECT_EQ(manager->commits_searched(), 0);
    // Each of the three lists was filled before, so each sends exactly one signal for its
    // clearing, and it does so inside the request call.
    EXPECT_EQ(commits_changed.size(), 1);
    EXPECT_EQ(details_changed.size(), 1);
    EXPECT_EQ(files_changed.size(), 1);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(manager->commits().size(), 1);

    ASSERT_NO_FATAL_FAILURE(load_details(first));
    // Clearing by hand empties the details without starting a load, so the loading flag stays
    // false.
    manager->clear_commit_details();
    EXPECT_TRUE(manager->commit_details().isEmpty());
    EXPECT_FALSE(manager->details_loading());
}

TEST_F(Git_log_manager_commits, ids_that_are_no_full_commit_id_never_reach_git)
{
    QTemporaryDir scratch;
    const QString target = scratch.filePath("pwn");
    // An id in the form of a git option. If it reached a git command as an argument, git could
    // take it as the name of an output file and create the target; the last line checks that no
    // such file appeared.
    const QString option = "--output=" + target;
    EXPECT_EQ(manager->request_commit_details(option), k_no_commit);
    EXPECT_EQ(manager->request_commit_details(""), k_no_commit);
    EXPECT_EQ(manager->request_file_diff(option, "README", "base"), k_no_commit);
    EXPECT_EQ(manager->request_commit_remote_containment(option), k_no_commit);
    // A full id in capitals is refused as well: the check accepts the lowercase form and does not
    // convert it.
    EXPECT_EQ(manager->request_commit_remote_containment(third.toUpper()), k_no_commit);
    EXPECT_FALSE(manager->details_loading());
    EXPECT_FALSE(manager->diff_loading());

    QSignalSpy containment(manager.get(), &Sorvane_git_log_manager::commit_remote_containment_ready);
    // Surrounding blanks and a newline are dropped before the check, so an id pasted with them is
    // accepted.
    EXPECT_EQ(manager->request_commit_remote_containment(" " + third + "\n"), k_loading);
    ASSERT_TRUE(containment.wait(60000));
    EXPECT_EQ(containment.first().first().toMap().value("contained"), false);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(Git_log_manager_commits, a_file_diff_reports_success_and_failure_alike)
{
    QSignalSpy ready(manager.get(), &Sorvane_git_log_manager::file_diff_ready);
    EXPECT_EQ(manager->request_file_diff(third, "src/a.txt", "base"), k_loading);
    // One comparison runs at a time. Even a repeat of the same one is refused until
    // file_diff_ready has been sent.
    EXPECT_EQ(
        manager->request_file_diff(third, "src/a.txt", "base"),
        QVariantMap(
            {{"ok", false}, {"error", "A file comparison is already running."}, {"error_code", "busy"}}));
    ASSERT_TRUE(ready.wait(60000));
    const QVariantMap diff = ready.first().first().toMap();
    // The title shortens the commit id to its first eight characters and names the mode after
    // "vs".
    EXPECT_EQ(diff.value("title"), QString("src/a.txt @ " + third.left(8) + " vs base"));
    EXPECT_TRUE(diff.value("unified_diff").toString().contains("+b"));
    EXPECT_FALSE(manager->diff_loading());

    // The mode is not checked when the request is made: the answer is loading, and the failure
    // arrives through the same signal as a success. A caller therefore has to look at the error
    // code in the signal's map.
    EXPECT_EQ(manager->request_file_diff(third, "src/a.txt", "sideways"), k_loading);
    ASSERT_TRUE(ready.wait(60000));
    EXPECT_EQ(ready.last().first().toMap().value("error_code"), "invalid_mode");
    EXPECT_EQ(manager->error_text(), "Unsupported comparison mode.");
}

// The failed comparison's error leaves error_text once its file is out of view; an older error of another
// request comes back, and clearing twice changes nothing.
TEST_F(Git_log_manager_commits, a_file_diff_error_goes_when_its_file_is_left)
{
    EXPECT_EQ(manager->request_commits("no-such-branch", "", "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::commits_loading));
    // Kept for the comparison below: the comparison's error covers this one in error_text but does
    // not overwrite it, so clearing the later error brings this text back.
    const QString commits_error = manager->error_text();
    ASSERT_FALSE(commits_error.isEmpty());

    QSignalSpy ready(manager.get(), &Sorvane_git_log_manager::file_diff_ready);
    EXPECT_EQ(manager->request_file_diff(third, "src/a.txt", "sideways"), k_loading);
    ASSERT_TRUE(ready.wait(60000));
    EXPECT_EQ(manager->error_text(), "Unsupported comparison mode.");

    // Connected after the comparison failed, so it counts only what the two clears do. The first
    // restores the older error and signals; the second finds nothing to remove and stays silent.
    QSignalSpy changed(manager.get(), &Sorvane_git_log_manager::error_text_changed);
    manager->clear_file_diff_error();
    EXPECT_EQ(manager->error_text(), commits_error);
    manager->clear_file_diff_error();
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(Git_log_manager_commits, requests_wait_for_a_configured_scope)
{
    Sorvane_git_log_manager idle;
    const QVariantMap no_repo{
        {"ok", false}, {"error", "No repository is selected."}, {"error_code", "no_repo"}};
    EXPECT_EQ(idle.request_commits("", "", "", ""), no_repo);
    EXPECT_EQ(idle.request_file_diff(third, "README", "base"), no_repo);
    // Without a scope a valid id gets the no_commit answer, while the list and the comparison
    // above answer no_repo. Code that tells the cases apart by error_code has to expect both.
    EXPECT_EQ(idle.request_commit_details(third), k_no_commit);
    EXPECT_EQ(idle.full_file_path("README"), "");
    EXPECT_EQ(manager->full_file_path(""), "");
    // The path is cleaned before it is joined to the repository: "src/../README" becomes "README"
    // at the top. An empty path gives an empty result, not the repository folder.
    EXPECT_EQ(manager->full_file_path("src/../README"), QDir(manager->repo_path()).filePath("README"));
    EXPECT_EQ(idle.default_to_date(), "");
    // The default range starts one calendar month before today and is open at its end. addMonths
    // falls back to the last day of a shorter month, so 31 March gives 28 or 29 February.
    EXPECT_EQ(idle.default_from_date(), QDate::currentDate().addMonths(-1).toString("yyyy-MM-dd"));
}

QStringList oids_of(const QVariantList& rows)
{
    QStringList oids;
    for (const QVariant& row : rows)
        oids.append(row.toMap().value("oid").toString());
    return oids;
}

// A recorder hook that holds every git run whose arguments match the shell pattern until the file exists.
QByteArray held_until(const char* pattern, const QString& release)
{
    // The shell joins the arguments with blanks in "$*", so a pattern can match text across
    // several arguments; runs that do not match pass straight through. With "*iso-strict*" and
    // /tmp/x/release the hook loops every 0.05 seconds until /tmp/x/release exists. The path
    // stands in single quotes and so must not contain one.
    return "case \"$*\" in " + QByteArray(pattern) + ") while [ ! -e '" + release.toUtf8() +
           "' ]; do sleep 0.05; done;; esac";
}

// The first list, HEAD's history from the default date, is read while the branch table loads and handed to
// the request for it when its branch names the commit that was read; the working tree is read at the
// request. Later requests read their own.
TEST_F(Git_log_manager_commits, the_first_list_is_read_ahead_and_handed_to_its_request)
{
    without_the_fixture_view();
    Git_recorder recorder;
    Sorvane_git_log_manager view;
    ASSERT_NO_FATAL_FAILURE(configure(view));
    // Written after the view was configured, so a row for it shows that the working tree is looked
    // at when the list is requested and not taken from the earlier reading.
    ASSERT_NO_FATAL_FAILURE(repository.write_file("untracked.txt", "new\n"));
    const QString from = view.default_from_date();
    ASSERT_EQ(view.request_commits("main", from, "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(view.error_text(), "");
    EXPECT_EQ(oids_of(view.commits()),
              QStringList({QString::fromLatin1(sorvane::git_log::k_working_tree_oid), third, second, first}));
    EXPECT_EQ(view.commits_branch(), "main");
    // The list has four rows but three were searched: the working tree's row is not a commit and
    // is not counted.
    EXPECT_EQ(view.commits_searched(), 3);
    EXPECT_FALSE(view.commits_truncated());
    // The text iso-strict occurs in the log command, so this counts logs. The one run is the
    // reading ahead; a log made for the request would name the branch, which the next check rules
    // out.
    EXPECT_EQ(recorder.count_containing("iso-strict"), 1);
    EXPECT_EQ(recorder.count_containing("--end-of-options main --"), 0)
        << "the request ran no log of its own";
    EXPECT_EQ(recorder.count_containing("HEAD^{commit}"), 1);
    EXPECT_EQ(recorder.count_containing(third + "^{commit}"), 0) << "the commit read ahead is verified once";

    // The same request once more. The list read ahead has been handed out already, so this time
    // the view runs a log of its own, and the count for main goes from 0 to 1.
    ASSERT_EQ(view.request_commits("main", from, "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(oids_of(view.commits()).size(), 4);
    EXPECT_EQ(recorder.count_containing("--end-of-options main --"), 1);
}

// Begun before the bootstrap, the scope's probe and its first list's reads run while nothing has asked
// for them; the first request for that scope takes them over: one probe, one log, the same rows.
TEST_F(Git_log_manager_commits, the_start_up_reads_run_before_the_first_request_and_serve_it)
{
    without_the_fixture_view();
    Git_recorder recorder;
    Sorvane_git_log_manager view;
    QSignalSpy finished(&view, &Sorvane_git_log_manager::scope_configuration_finished);
    QSignalSpy scope_loading(&view, &Sorvane_git_log_manager::scope_loading_changed);
    view.begin_start_up_reads(repository.path());
    // Waits until the log has started, although no scope was configured and no list requested. The
    // checks that follow show the view stays silent meanwhile: no signal is sent and the
    // repository path is still empty.
    ASSERT_TRUE(
        sorvane::test::wait_until([&] { return recorder.count_containing("iso-strict") == 1; }, 60000));
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(scope_loading.isEmpty());
    EXPECT_EQ(view.repo_path(), "");

    // The early reads take no request number, so the first real configuration still gets number 1.
    EXPECT_EQ(view.configure_scope_async(repository.path(), {}),
              QVariantMap({{"ok", true}, {"pending", true}, {"request_id", 1ull}}));
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.first().first().toMap().value("ok"), true);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !view.head_branch().isEmpty(); }, 60000));
    EXPECT_EQ(view.head_branch(), "main");
    ASSERT_EQ(view.request_commits("main", view.default_from_date(), "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(oids_of(view.commits()), QStringList({third, second, first}));
    // The scope probe is the run with --show-toplevel. A second one would mean that the
    // configuration started over instead of taking the early probe.
    EXPECT_EQ(recorder.count_containing("--show-toplevel"), 1);
    EXPECT_EQ(recorder.count_containing("iso-strict"), 1);
}

// The name the branch table will give the checked-out row is known while the table still loads, and the list
// of that branch from the default date comes from the reading ahead without waiting for the table.
TEST_F(Git_log_manager_commits, the_checked_out_branch_is_named_before_the_branch_table)
{
    without_the_fixture_view();
    // As on a machine of one core, whose pool Qt gives one thread, sized as the viewer's start sizes it.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The guard notes the present size when it is made, before the next statement changes it. The
    // pool is shared by the whole process, so later tests need the old size back.
    const auto restored =
        qScopeGuard([pool, size = pool->maxThreadCount()] { pool->setMaxThreadCount(size); });
    pool->setMaxThreadCount(1);
    sorvane::reserve_pool_threads_for_waiting_tasks();
    QTemporaryDir scratch;
    const QString release = scratch.filePath("release");
    Git_recorder recorder({}, held_until("*for-each-ref*", release));
    Sorvane_git_log_manager view;
    // Opening the file for writing creates it, which is all the hook waits for. The guard is
    // declared after the view and so runs before the view is destroyed: an assertion that ends the
    // test early still lets the held git run go on.
    const auto released = qScopeGuard([&release] { QFile(release).open(QIODevice::WriteOnly); });
    QSignalSpy named(&view, &Sorvane_git_log_manager::head_branch_changed);
    QSignalSpy finished(&view, &Sorvane_git_log_manager::scope_configuration_finished);
    view.configure_scope_async(repository.path(), {});
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !view.head_branch().isEmpty(); }, 60000));
    EXPECT_EQ(view.head_branch(), "main");
    EXPECT_EQ(named.size(), 1);

    ASSERT_EQ(view.request_commits(view.head_branch(), view.default_from_date(), "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(oids_of(view.commits()), QStringList({third, second, first}));
    EXPECT_EQ(view.commits_branch(), "main");
    EXPECT_EQ(recorder.count_containing("--end-of-options main --"), 0) << "the list was read ahead";
    // The table's git run is still held here, so the list and the branch name cannot have come
    // from it.
    EXPECT_TRUE(view.branches_loading());
    EXPECT_TRUE(view.branches().isEmpty());

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for_false(view, &Sorvane_git_log_manager::branches_loading));
    EXPECT_EQ(view.head_branch(), "main");
    // The table confirms the same name, and an unchanged name sends no second signal.
    EXPECT_EQ(named.size(), 1);
}

// A branch that moved after the reading ahead, or another request first, reads its own list.
TEST_F(Git_log_manager_commits, a_list_read_ahead_for_another_commit_or_request_is_not_used)
{
    without_the_fixture_view();
    QTemporaryDir scratch;
    const QString release = scratch.filePath("release");
    Git_recorder recorder({}, held_until("*iso-strict*", release));
    Sorvane_git_log_manager moved;
    QSignalSpy finished(&moved, &Sorvane_git_log_manager::scope_configuration_finished);
    moved.configure_scope_async(repository.path(), {});
    ASSERT_TRUE(finished.wait(30000));
    // The log read ahead has begun and is held, so it belongs to the third commit. Only then is
    // the fourth made, which moves main away from the commit that was read.
    ASSERT_TRUE(
        sorvane::test::wait_until([&] { return recorder.count_containing("iso-strict") == 1; }, 60000));
    ASSERT_NO_FATAL_FAILURE(repository.write_file("README", "changed\n"));
    const QString fourth = repository.commit_all("fourth");
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_EQ(moved.request_commits("main", moved.default_from_date(), "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(moved, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(oids_of(moved.commits()), QStringList({fourth, third, second, first}));
    // The early list starts at the third commit while main now names the fourth, so it is dropped
    // and the request runs its own log. Handing it out would have hidden the newest commit.
    EXPECT_EQ(recorder.count_containing("--end-of-options main --"), 1);

    Sorvane_git_log_manager other;
    ASSERT_NO_FATAL_FAILURE(configure(other));
    // Here the branch has not moved, but the empty from date differs from the default date used
    // for the reading ahead. The request therefore reads its own list, and the shared recorder
    // counts a second log for main.
    ASSERT_EQ(other.request_commits("main", "", "", ""), k_loading);
    ASSERT_TRUE(wait_for_false(other, &Sorvane_git_log_manager::commits_loading));
    EXPECT_EQ(oids_of(other.commits()), QStringList({fourth, third, second, first}));
    EXPECT_EQ(recorder.count_containing("--end-of-options main --"), 2);
}

// A commit's changed files are shown while its revision number is still counted; the number follows
// without rebuilding the files. A count that fails leaves what a failed load always left.
TEST_F(Git_log_manager_commits, changed_files_show_before_the_revision_number)
{
    QTemporaryDir scratch;
    const QString release = scratch.filePath("release");
    // The hook holds the revision count until the release file exists, then ends with code 3 if a
    // file of the same name with "-fail" is there too. One hook thus serves both halves of the
    // test.
    Git_recorder recorder({}, "case \"$*\" in *rev-list*--count*) while [ ! -e '" + release.toUtf8() +
                                  "' ]; do sleep 0.05; done; [ -e '" + release.toUtf8() +
                                  "-fail' ] && exit 3;; esac");
    ASSERT_NO_FATAL_FAILURE(load_commits());
    QSignalSpy files(manager.get(), &Sorvane_git_log_manager::commit_files_changed);
    QSignalSpy details(manager.get(), &Sorvane_git_log_manager::commit_details_changed);
    ASSERT_EQ(manager->request_commit_details(third), k_loading);
    // Waits for the files and not for the loading flag, which stays true as long as the count is
    // held.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->commit_files().isEmpty(); }, 60000));
    EXPECT_TRUE(manager->details_loading());
    EXPECT_EQ(detailed_oid(), third);
    EXPECT_EQ(manager->commit_details().value("branch_revno"), "");
    EXPECT_EQ(files.size(), 1);
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::details_loading));
    EXPECT_EQ(manager->commit_details().value("branch_revno"), "3");
    EXPECT_EQ(manager->commit_details().value("full_message"), "third");
    EXPECT_EQ(files.size(), 1);
    // Two changes: one when the files arrive with an empty revision number, one when the number
    // follows. The file list itself was signalled once, so a view bound to it is not rebuilt.
    EXPECT_EQ(details.size(), 2);
    EXPECT_EQ(manager->error_text(), "");

    // Removing the release file holds the next count again. The "-fail" file has to exist before
    // release is created anew, because the hook looks for it as soon as its loop ends.
    QFile::remove(release);
    QFile(release + "-fail").open(QIODevice::WriteOnly);
    ASSERT_EQ(manager->request_commit_details(second), k_loading);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->commit_files().isEmpty(); }, 60000));
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::details_loading));
    // The second commit's files were already on show; the failed count takes them away again
    // together with the details. The code 3 in the error text is the one the hook exits with.
    EXPECT_TRUE(manager->commit_details().isEmpty());
    EXPECT_TRUE(manager->commit_files().isEmpty());
    EXPECT_EQ(manager->error_text(), "Git revision count exited with code 3");
}

// A commit asked for while another's revision count still walks does not wait for that count: the
// superseded count is stopped (here it would otherwise run into its 6-second deadline).
TEST_F(Git_log_manager_commits, a_newer_commit_does_not_wait_for_an_older_revision_count)
{
    QTemporaryDir scratch;
    const QString release = scratch.filePath("release");
    // The pattern contains the third commit's id, so its count alone is held and the count for the
    // second commit runs freely.
    Git_recorder recorder({}, "case \"$*\" in *rev-list*--count*" + third.toUtf8() + "*) while [ ! -e '" +
                                  release.toUtf8() + "' ]; do sleep 0.05; done;; esac");
    ASSERT_NO_FATAL_FAILURE(load_commits());
    ASSERT_EQ(manager->request_commit_details(third), k_loading);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->commit_files().isEmpty(); }, 60000));
    QElapsedTimer waited;
    waited.start();
    ASSERT_EQ(manager->request_commit_details(second), k_loading);
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::details_loading));
    // The limit lies below the 6-second deadline on purpose: a view that merely waited for the old
    // count to time out would need longer and fail here.
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_EQ(detailed_oid(), second);
    EXPECT_EQ(manager->commit_details().value("branch_revno"), "2");
    EXPECT_EQ(manager->error_text(), "");
    QFile(release).open(QIODevice::WriteOnly);
}

TEST_F(Git_log_manager_commits, a_close_waits_for_a_blocked_git_and_applies_nothing)
{
    QTemporaryDir scratch;
    // Every log blocks until released; only the close's cancel can end it.
    Git_recorder recorder({}, "case \"$*\" in *iso-strict*) while [ ! -e '" +
                                  scratch.filePath("release").toUtf8() + "' ]; do sleep 0.05; done;; esac");
    QSignalSpy ready(manager.get(), &Sorvane_git_log_manager::application_close_ready);
    QSignalSpy commits_changed(manager.get(), &Sorvane_git_log_manager::commits_changed);
    ASSERT_EQ(manager->request_commits("", "", "", ""), k_loading);
    // The close has to meet a git process that is really running, so the test waits until the log
    // has been recorded as started.
    ASSERT_TRUE(
        sorvane::test::wait_until([&] { return recorder.count_containing("iso-strict") > 0; }, 60000));

    manager->begin_application_close();
    // A running task keeps the close from completing inside the call. New requests are refused
    // from this moment on, before application_close_ready is sent.
    EXPECT_EQ(ready.size(), 0);
    EXPECT_EQ(manager->request_commits("", "", "", ""), k_closing);
    EXPECT_EQ(manager->request_commit_details(third), k_closing);
    EXPECT_EQ(manager->request_commit_remote_containment(third), k_closing);
    EXPECT_EQ(manager->request_file_diff(third, "README", "base"), k_closing);
    EXPECT_EQ(manager->prune_branch("topic", "", "local", "x"), k_closing);
    ASSERT_TRUE(ready.wait(60000));
    EXPECT_FALSE(manager->commits_loading());
    EXPECT_FALSE(manager->commits_requested());
    EXPECT_TRUE(manager->commits().isEmpty());
    // The list was empty at the request and the cancelled log brought nothing in, so no change was
    // signalled in between.
    EXPECT_EQ(commits_changed.size(), 0);

    // A second close changes nothing.
    manager->prepare_for_exit();
    manager->begin_application_close();
    EXPECT_EQ(ready.size(), 1);
}

TEST_F(Git_log_manager_commits, an_idle_view_is_ready_to_close_at_once_and_can_reopen)
{
    // The view reads its head branch beside its branches, and a busy machine can finish that read last.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->head_branch().isEmpty(); }, 60000));
    QSignalSpy ready(manager.get(), &Sorvane_git_log_manager::application_close_ready);
    manager->begin_application_close();
    // With no task running, the signal is sent inside the call itself, so no wait is needed here.
    EXPECT_EQ(ready.size(), 1);
    EXPECT_EQ(manager->request_commits("", "", "", ""), k_closing);

    EXPECT_TRUE(manager->resume_after_application_close_cancelled());
    EXPECT_TRUE(manager->branches_loading()) << "a reopened view reloads its branches";
    ASSERT_TRUE(wait_for_false(*manager, &Sorvane_git_log_manager::branches_loading));
    ASSERT_NO_FATAL_FAILURE(load_commits());
    EXPECT_EQ(manager->commits().size(), 3);
}

TEST_F(Git_log_manager_commits, unsaved_text_refuses_the_close_and_leaves_the_view_working)
{
    const QString view = manager->open_text_document_from_text("draft");
    auto* session = qobject_cast<QVX_text_document_session*>(manager->text_document_session(view));
    ASSERT_NE(session, nullptr);
    const char edit[] = "!";
    // Edits the document through its buffer, with no editor widget involved. The Scintilla message
    // takes the length first and a pointer to the text second, hence the cast to its parameter
    // type.
    session->document_buffer()->document_owner()->send(SCI_APPENDTEXT, qstrlen(edit),
                                                       reinterpret_cast<sptr_t>(edit));
    ASSERT_TRUE(manager->has_dirty_text_documents());

    QSignalSpy cancelled(manager.get(), &Sorvane_git_log_manager::application_close_cancelled);
    QSignalSpy ready(manager.get(), &Sorvane_git_log_manager::application_close_ready);
    manager->begin_application_close();
    // The refusal is decided inside the call, and the view does not enter the closing state: the
    // list request below is accepted as usual.
    EXPECT_EQ(cancelled.size(), 1);
    EXPECT_EQ(ready.size(), 0);
    ASSERT_NO_FATAL_FAILURE(load_commits());
    EXPECT_EQ(manager->commits().size(), 3);
}

TEST_F(Git_log_manager_commits, disposal_deletes_the_view_once_its_close_is_complete)
{
    // The view deletes itself after request_disposal, so the unique_ptr has to give up ownership
    // first, or the object would be deleted twice. The QPointer turns null at the deletion, which
    // is how the test sees it.
    QPointer<Sorvane_git_log_manager> view = manager.release();
    QSignalSpy ready(view.data(), &Sorvane_git_log_manager::application_close_ready);
    ASSERT_EQ(view->request_commits("", "", "", ""), k_loading);
    view->request_disposal();
    EXPECT_FALSE(view.isNull()) << "a running task delays the deletion";
    ASSERT_TRUE(sorvane::test::wait_until([&] { return view.isNull(); }, 60000));
    EXPECT_EQ(ready.size(), 1);

    auto* closed = new Sorvane_git_log_manager;
    QPointer<Sorvane_git_log_manager> later = closed;
    closed->begin_application_close();
    closed->request_disposal();
    EXPECT_FALSE(later.isNull()) << "deleted on the next pass of the event loop";
    // Delivers the pending deferred deletions directly. Without a running event loop they would
    // otherwise stay queued and the pointer would not turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(later.isNull());
}

TEST_F(Git_log_manager_commits, destroying_a_view_with_tasks_in_flight_ends_its_git)
{
    QTemporaryDir scratch;
    const QString pids = scratch.filePath("pids");
    // The shell writes its own pid and then turns into sleep through exec, which keeps that pid,
    // so the recorded number is that of the process that has to end. The four patterns cover the
    // log, the details, the branch table and the comparison.
    Git_recorder recorder({}, "case \"$*\" in *iso-strict*|*%x00%B*|*for-each-ref*|*no-color*) echo $$ >> '" +
                                  pids.toUtf8() + "'; exec sleep 600;; esac");
    ASSERT_EQ(manager->request_commits("", "", "", ""), k_loading);
    ASSERT_EQ(manager->request_commit_details(third), k_loading);
    ASSERT_EQ(manager->request_file_diff(third, "src/a.txt", "working_tree"), k_loading);
    ASSERT_EQ(manager->request_commit_remote_containment(third), k_loading);
    manager->request_branches();
    // Makes sure that at least one task has a live process. The others may still be starting, so
    // the loop below checks whichever pids were written.
    ASSERT_TRUE(
        sorvane::test::wait_until([&] { return recorder.count_containing("iso-strict") > 0; }, 60000));
    manager.reset();
    QFile file(pids);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> started = file.readAll().split('\n');
    for (const QByteArray& pid : started) {
        // Each pid ends with a newline, so the split leaves an empty last piece.
        if (pid.isEmpty())
            continue;
        EXPECT_TRUE(
            sorvane::test::wait_until([&] { return !sorvane::test::process_alive(pid.toLongLong()); }, 30000))
            << pid.toStdString();
    }
}

TEST_F(Git_log_manager_commits, destroying_a_view_during_its_scope_probe_ends_the_probe_first)
{
    QTemporaryDir scratch;
    const QString pid_file = scratch.filePath("pid");
    // The pid file is there, empty, a moment before the pid is in it, as with any shell redirection; the
    // moment is made long here.
    Git_recorder recorder({}, "case \"$*\" in *show-toplevel*) exec 3> '" + pid_file.toUtf8() +
                                  "'; sleep 0.2; echo $$ >&3; exec 3>&-; exec sleep 600;; esac");
    auto view = std::make_unique<Sorvane_git_log_manager>();
    view->configure_scope_async(repository.path(), {});
    qint64 pid = 0;
    // The assignment inside the condition keeps the pid for the check below. The file is empty for
    // about 0.2 seconds, which reads as 0, so the wait goes on until the number is there.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return (pid = pid_written_to(pid_file)) > 0; }, 60000));
    view.reset();
    // Checked once, without waiting: the destructor itself has to stay until the process has
    // ended.
    EXPECT_FALSE(sorvane::test::process_alive(pid)) << "the probe's git ended before the view was gone";
}

TEST_F(Git_log_manager_commits, a_close_during_the_scope_probe_cancels_it_and_keeps_the_request)
{
    Git_recorder recorder({}, "case \"$*\" in *show-toplevel*) exec sleep 600;; esac");
    Sorvane_git_log_manager view;
    QSignalSpy finished(&view, &Sorvane_git_log_manager::scope_configuration_finished);
    QSignalSpy ready(&view, &Sorvane_git_log_manager::application_close_ready);
    view.configure_scope_async(repository.path(), {});
    ASSERT_TRUE(
        sorvane::test::wait_until([&] { return recorder.count_containing("show-toplevel") > 0; }, 60000));

    view.begin_application_close();
    // The cancelled configuration is reported inside the close call, although its thread is still
    // ending. For that reason the resume below is refused until application_close_ready has
    // arrived.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toMap().value("error_code"), "scope_cancelled");
    EXPECT_FALSE(view.scope_loading());
    EXPECT_FALSE(view.resume_after_application_close_cancelled()) << "the probe thread still runs";
    ASSERT_TRUE(ready.wait(60000));

    // Reopened, the view asks again for the scope the close interrupted.
    EXPECT_TRUE(view.resume_after_application_close_cancelled());
    EXPECT_TRUE(view.scope_loading());
    // The repeated probe runs into the same hook and would sleep for 600 seconds, so it is
    // cancelled before the view goes out of scope.
    view.cancel_scope_configuration();
}

// The desktop's opener, first on PATH before the fixture's view is made: it writes down each folder it is
// given and exits with the code in its exit file, 0 while there is none.
class Git_log_manager_file_manager : public Git_log_manager_commits {
protected:
    Git_log_manager_file_manager()
    {
        // The code is read before the folder is written down: a run seen in the record keeps its code.
        scripts.write_script("xdg-open", "code=$(cat '" + mark("exit") + "' 2>/dev/null || echo 0)\n" +
                                             "printf '%s\\n' \"$@\" >> '" + mark("opened") + "'\nexit $code");
    }
    // Sets the code for later runs of the opener. Truncating replaces an earlier code, and the
    // file is closed, and with that written out, when the function returns.
    void exit_with(const QByteArray& code) const
    {
        QFile file(QString::fromUtf8(mark("exit")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(code);
    }
    QByteArray opened() const
    {
        // A record that does not exist yet reads as empty, the same as no folder opened, so
        // callers can poll from the start.
        QFile record(QString::fromUtf8(mark("opened")));
        return record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    }

private:
    QByteArray mark(const char* name) const { return QFile::encodeName(QDir(marks.path()).filePath(name)); }

    // The order matters: the search path needs the script folder, and the variable needs the
    // search path. The old PATH is kept behind the script folder so that git and the shell tools
    // are still found. Destruction runs in reverse, so the folders outlast the changed variable.
    QTemporaryDir marks;
    Script_directory scripts;
    const QByteArray search = (scripts.path() + ":" + qgetenv("PATH")).toUtf8();
    sorvane::test::Scoped_environment_variable path{"PATH", search};
};

TEST_F(Git_log_manager_file_manager, the_file_manager_opens_the_folder_of_a_repository_file)
{
    QSignalSpy failures(manager.get(), &Sorvane_git_log_manager::file_manager_failed);
    const QString top = manager->repo_path();
    const QVariantMap existing = manager->open_file_in_explorer("src/a.txt");
    EXPECT_EQ(existing,
              QVariantMap({{"ok", true}, {"path", QString(top + "/src/a.txt")}, {"selected", true}}));
    // Neither the file nor its folder src/gone exists, so the nearest existing folder above, src,
    // is opened and nothing is selected.
    const QVariantMap deleted = manager->open_file_in_explorer("src/gone/deleted.txt");
    EXPECT_EQ(deleted, QVariantMap({{"ok", true}, {"path", QString(top + "/src")}, {"selected", false}}));
    const QByteArray folder = QFile::encodeName(top + "/src") + "\n";
    // Both calls open the same folder, so two equal lines are expected and it does not matter
    // which opener run finishes first.
    EXPECT_TRUE(sorvane::test::wait_until([&] { return opened() == folder + folder; }, 60000))
        << opened().toStdString();

    // A path that leads out of the repository and an empty one are both refused with the same
    // code.
    EXPECT_EQ(manager->open_file_in_explorer("../elsewhere").value("error_code"), "invalid_target");
    EXPECT_EQ(manager->open_file_in_explorer("").value("error_code"), "invalid_target");

    // An opener that fails once started: the answer could not know it, the signal tells it with the text of
    // a missing one.
    ASSERT_NO_FATAL_FAILURE(exit_with("3"));
    EXPECT_EQ(manager->open_file_in_explorer("src/a.txt").value("ok"), true);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !failures.isEmpty(); }, 60000));
    EXPECT_EQ(failures.first().first().toMap(),
              QVariantMap({{"ok", false},
                           {"error", "Could not open the file location in the file manager."},
                           {"error_code", "finder_open_failed"}}));
    // Three lines for the three accepted calls: the two refused targets started no opener.
    // Likewise the single failure belongs to the last run, as the earlier ones had read code 0
    // before the file was written.
    EXPECT_EQ(opened(), folder + folder + folder);
    EXPECT_EQ(failures.size(), 1);
}

}
