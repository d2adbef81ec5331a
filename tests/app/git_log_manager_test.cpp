/*
 * Checks the parts of the git log manager that can be tried without opening a repository. The
 * first tests cover the free functions that build result maps and stamp them with the scope and
 * request they belong to. Others call the manager's setters directly and count its signals, or
 * reach it as a context property from QML, the way the screens do. The last one starts a manager
 * on a temporary profile, for which it redirects the process-wide persistence folder and later
 * puts it back.
 */
#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager.h"
#include "framework/runtime_paths.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Op = Sorvane_git_log_manager::Error_operation;

// The maps are compared whole, so a surplus key fails as well. With no code given, error_code is
// left out rather than set to empty text, and ok_result overrides an ok that the payload brings
// along: {ok: false, rows: 3} becomes {ok: true, rows: 3}.
TEST(Git_log_results, answers_follow_the_result_conventions)
{
    EXPECT_EQ(
        sorvane::git_log::error_result("No repository is selected.", "no_repo"),
        QVariantMap({{"ok", false}, {"error", "No repository is selected."}, {"error_code", "no_repo"}}));
    EXPECT_EQ(sorvane::git_log::error_result("Something failed."),
              QVariantMap({{"ok", false}, {"error", "Something failed."}}));
    EXPECT_EQ(sorvane::git_log::loading_result(), QVariantMap({{"ok", true}, {"loading", true}}));
    EXPECT_EQ(
        sorvane::git_log::closing_result(),
        QVariantMap({{"ok", false}, {"error", "This Git Log view is closing."}, {"error_code", "closing"}}));
    EXPECT_EQ(sorvane::git_log::ok_result({{"ok", false}, {"rows", 3}}),
              QVariantMap({{"ok", true}, {"rows", 3}}));
}

// A result can arrive after the view has moved on, so it carries the scope and request it was made
// for. The receiver compares those stamps with its current values before applying it.
TEST(Git_log_results, a_result_is_applied_only_for_its_own_scope_and_request)
{
    // Stamps scope generation 4 and request 9. The payload's own repo_path gives way to the stamp,
    // while keys that do not clash, such as rows, pass through.
    const QVariantMap stamped =
        sorvane::git_log::identify_async_result({{"repo_path", "stale"}, {"rows", 1}}, "/repo", "src", 4, 9);
    EXPECT_EQ(stamped.value("repo_path"), "/repo");
    EXPECT_EQ(stamped.value("rows"), 1);

    // Apart from the first row, each differs from the stamped result in a single value, so a
    // failure names the comparison that went missing.
    const struct {
        const char* name;
        QString repo_path;
        QString relative_directory;
        quint64 scope_generation;
        bool matches;
    } cases[] = {
        {"same scope", "/repo", "src", 4, true},
        {"one scope generation behind", "/repo", "src", 5, false},
        {"another repository", "/other", "src", 4, false},
        {"another directory", "/repo", "", 4, false},
        {"paths compared case-sensitively", "/Repo", "src", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sorvane::git_log::result_matches_scope(stamped, c.repo_path, c.relative_directory,
                                                         c.scope_generation),
                  c.matches);
    }
    EXPECT_TRUE(sorvane::git_log::result_matches_request(stamped, 9));
    EXPECT_FALSE(sorvane::git_log::result_matches_request(stamped, 8));

    // Missing stamps read as empty text and 0.
    EXPECT_TRUE(sorvane::git_log::result_matches_scope({}, "", "", 0));
    EXPECT_TRUE(sorvane::git_log::result_matches_request({}, 0));
}

// Each operation has its own error slot with a generation, and error_text shows the one that was
// set last. The generation is compared only within a slot: it decides whether a clear is recent
// enough to remove the error there.
TEST(Git_log_manager, the_newest_standing_error_shows_and_clears_by_generation)
{
    Sorvane_git_log_manager manager;
    QSignalSpy changes(&manager, &Sorvane_git_log_manager::error_text_changed);

    manager.set_operation_error(Op::commits, 3, "Commits failed.");
    // Set after the commits error, so it is shown; the commits error stays in its slot and comes
    // back once this one is cleared.
    manager.set_operation_error(Op::diff, 7, "Diff failed.");
    EXPECT_EQ(manager.error_text(), "Diff failed.");

    // An older request's success leaves a newer error standing.
    manager.clear_operation_error(Op::diff, 6);
    EXPECT_EQ(manager.error_text(), "Diff failed.");

    // Generation 7 equals that of the stored error, so this clear takes effect, unlike the one
    // with 6.
    manager.clear_operation_error(Op::diff, 7);
    EXPECT_EQ(manager.error_text(), "Commits failed.");

    // A later error of an earlier slot shadows the rest.
    manager.set_operation_error(Op::diff, 8, "Diff failed again.");
    // Shown although its generation 1 is far below the 8 of the diff error, because the order of
    // setting counts across slots and not the number.
    manager.set_operation_error(Op::scope, 1, "Scope failed.");
    EXPECT_EQ(manager.error_text(), "Scope failed.");

    // Starting a newer request of an operation drops that operation's old error, and the diff
    // error beneath it becomes visible again.
    manager.begin_operation(Op::scope, 2);
    EXPECT_EQ(manager.error_text(), "Diff failed again.");
    manager.clear_all_operation_errors();
    EXPECT_EQ(manager.error_text(), "");
    // Seven changes of the visible text: three errors set in turn with one clear between them
    // would give four, the scope error makes five, begin_operation six and the full clear seven.
    // The clear with generation 6 altered nothing and sent no signal.
    EXPECT_EQ(changes.count(), 7);

    // The text is already empty, so a second clear must stay silent.
    manager.clear_all_operation_errors();
    EXPECT_EQ(changes.count(), 7);
}

TEST(Git_log_manager, an_empty_error_hides_nothing_and_a_bad_slot_is_refused)
{
    Sorvane_git_log_manager manager;
    manager.set_operation_error(Op::branches, 1, "Branches failed.");
    // Set later than the branches error and so the newest entry, yet an empty text counts as no
    // error and must not blank the message.
    manager.set_operation_error(Op::details, 1, QString());
    EXPECT_EQ(manager.error_text(), "Branches failed.");
    // The cast makes a value that has no slot. The setter answers with std::out_of_range, so the
    // slot index is checked and not taken on faith.
    EXPECT_THROW(manager.set_operation_error(static_cast<Op>(5), 1, "x"), std::out_of_range);
}

TEST(Git_log_manager, loading_flags_signal_only_changes)
{
    using Setter = void (Sorvane_git_log_manager::*)(bool);
    using Signal = void (Sorvane_git_log_manager::*)();
    // Member pointers let one loop run the same steps on five flags; the property name is there
    // for the trace and for reading the flag through Qt's meta-object.
    const struct {
        const char* property;
        Setter set;
        Signal changed;
    } flags[] = {
        {"branches_loading", &Sorvane_git_log_manager::set_branches_loading,
         &Sorvane_git_log_manager::branches_loading_changed},
        {"branch_prune_loading", &Sorvane_git_log_manager::set_branch_prune_loading,
         &Sorvane_git_log_manager::branch_prune_loading_changed},
        {"commits_loading", &Sorvane_git_log_manager::set_commits_loading,
         &Sorvane_git_log_manager::commits_loading_changed},
        {"details_loading", &Sorvane_git_log_manager::set_details_loading,
         &Sorvane_git_log_manager::details_loading_changed},
        {"diff_loading", &Sorvane_git_log_manager::set_diff_loading,
         &Sorvane_git_log_manager::diff_loading_changed},
    };
    for (const auto& flag : flags) {
        SCOPED_TRACE(flag.property);
        Sorvane_git_log_manager manager;
        // A fresh manager has the flag down, so the first false is no change. Of the four calls
        // only the first true and the last false alter it, which gives the 2 expected below.
        QSignalSpy changes(&manager, flag.changed);
        (manager.*flag.set)(false);
        (manager.*flag.set)(true);
        (manager.*flag.set)(true);
        EXPECT_TRUE(manager.property(flag.property).toBool());
        (manager.*flag.set)(false);
        EXPECT_EQ(changes.count(), 2);
    }

    Sorvane_git_log_manager manager;
    QSignalSpy scope_loading(&manager, &Sorvane_git_log_manager::scope_loading_changed);
    // scope_loading is derived from the request state and true only while probing. Entering and
    // leaving that state are the two signals; going from configured to idle keeps it false and
    // adds none.
    manager.set_scope_request_state(Sorvane_git_log_manager::Scope_request_state::probing);
    EXPECT_TRUE(manager.scope_loading());
    manager.set_scope_request_state(Sorvane_git_log_manager::Scope_request_state::configured);
    manager.set_scope_request_state(Sorvane_git_log_manager::Scope_request_state::idle);
    EXPECT_EQ(scope_loading.count(), 2);
}

// The identity is 32 lowercase hexadecimal digits and differs between two managers alive in one
// process, so it cannot be a constant or a value shared per process.
TEST(Git_log_manager, every_manager_has_its_own_layout_run_identity)
{
    Sorvane_git_log_manager first;
    Sorvane_git_log_manager second;
    const QRegularExpression form("^[0-9a-f]{32}$");
    EXPECT_TRUE(form.match(first.layout_run_identity()).hasMatch())
        << first.layout_run_identity().toStdString();
    EXPECT_TRUE(form.match(second.layout_run_identity()).hasMatch());
    EXPECT_NE(first.layout_run_identity(), second.layout_run_identity());
    // QML reads the property and C++ the getter; both must give the same text.
    EXPECT_EQ(first.property("layout_run_identity").toString(), first.layout_run_identity());
}

// The screens call these setters of the root manager as functions (the theme switch in the title bar, the
// text panel's line wrap and scroller view): a setter that QML cannot call leaves the user's choice unmade.
TEST(Git_log_manager, qml_calls_its_preference_setters_as_functions)
{
    const struct {
        const char* setter;
        const char* property;
    } setters[] = {
        {"set_dark_mode", "dark_mode"},
        {"set_text_line_wrap_enabled", "text_line_wrap_enabled"},
        {"set_text_scroller_detailed_view", "text_scroller_detailed_view"},
    };
    Sorvane_git_log_manager manager;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("manager", &manager);
    for (const auto& s : setters) {
        SCOPED_TRACE(s.setter);
        // Starts from whatever value the manager holds, so the test does not depend on the
        // defaults.
        const bool before = manager.property(s.property).toBool();
        // For the first row the expression reads "manager.set_dark_mode(!manager.dark_mode)". A
        // setter hidden from QML turns up as an expression error below.
        QQmlExpression flip(engine.rootContext(), nullptr,
                            QString("manager.%1(!manager.%2)").arg(s.setter, s.property));
        flip.evaluate();
        EXPECT_FALSE(flip.hasError()) << flip.error().toString().toStdString();
        EXPECT_EQ(manager.property(s.property).toBool(), !before);
    }
}

// What the viewer's screens use of their manager, seen from QML: a function they call that QML cannot see
// fails as "is not a function" (or, behind a typeof test, is silently skipped), and a signal their
// Connections await that is missing is silently ignored.
TEST(Git_log_manager, qml_sees_every_member_the_viewer_uses)
{
    // Signals are listed with the functions because QML exposes a signal as a callable member, for
    // which typeof also yields 'function'.
    const char* const functions[] = {
        "request_commits", "request_commit_details", "clear_commit_details", "request_commit_remote_containment",
        "request_file_diff", "clear_file_diff_error", "prune_branch", "full_file_path", "open_file_in_explorer",
        "default_from_date", "default_to_date", "conf_get", "conf_set", "conf_exists",
        // signals of the viewer's Connections
        "branches_changed", "head_branch_changed", "branch_prune_finished", "commits_changed",
        "commits_loading_changed", "branches_loading_changed", "commit_details_changed", "error_text_changed",
        "file_diff_ready", "commit_remote_containment_ready", "file_manager_failed"};
    const char* const properties[] = {
        "layout_run_identity", "repo_path", "relative_directory", "jj_repository", "scope_loading",
        "branches_loading", "branch_prune_loading", "commits_loading", "commits_requested", "details_loading",
        "branches", "head_branch", "commits", "commits_branch", "commits_truncated", "commit_details",
        "commit_files", "error_text"};
    Sorvane_git_log_manager manager;
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("manager", &manager);
    // A missing member makes the typeof and undefined tests come out false without any error, so
    // the result and hasError are checked separately.
    const auto evaluate = [&](const QString& expression) {
        QQmlExpression check(engine.rootContext(), nullptr, expression);
        const bool seen = check.evaluate().toBool();
        EXPECT_FALSE(check.hasError()) << check.error().toString().toStdString();
        return seen;
    };
    for (const char* name : functions)
        EXPECT_TRUE(evaluate(QString("typeof manager.%1 === 'function'").arg(name))) << name;
    for (const char* name : properties)
        EXPECT_TRUE(evaluate(QString("manager.%1 !== undefined").arg(name))) << name;
    // Goes past mere visibility: the call must accept four strings and return a map whose fields
    // QML can read. With no scope configured, its answer is ok false.
    EXPECT_EQ(evaluate("manager.request_commits('', '', '', '').ok"), false);
}

// A profile whose interface state was edited by hand: the manager started on that profile reads it, and
// writes its own changes back into the same file.
TEST(Git_log_manager, reads_the_hand_edited_state_of_its_profile)
{
    QTemporaryDir profile;
    const QString config = QDir(profile.path()).filePath("config");
    ASSERT_TRUE(QDir().mkpath(config));
    const QString state_file = QDir(config).filePath("ui_state.json");
    QFile file(state_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line wrap is written as the number 1 instead of true, as a person might do, and the auto
    // reload key is absent; the reads below cover both.
    file.write("{\n"
               "  \"text_document/editor_keybindings\": \"emacs\",\n"
               "  \"text_document_line_wrap_enabled\": 1,\n"
               "  \"window_visibility_mode\": 4\n"
               "}\n");
    file.close();

    // A profile given on the command line is the framework's persistence identity, as an absolute path.
    const QString saved_subdir = get_runtime_persistent_subdir();
    set_runtime_persistent_subdir(config);
    {
        // The inner block destroys the manager before the folder is switched back and the file is
        // read again.
        Sorvane_git_log_manager manager;
        // The manager may already have a path of its own; only when it has none is it given the
        // redirected directory.
        if (!manager.has_persistence_path())
            manager.set_persistence_path(get_persistent_directory_path());
        EXPECT_EQ(manager.persistence_path(), state_file);
        EXPECT_EQ(manager.property("editor_keybindings").toString(), "emacs");
        EXPECT_TRUE(manager.property("text_line_wrap_enabled").toBool());
        EXPECT_FALSE(manager.property("text_auto_reload_default_enabled").toBool());
        // The fallback 2 differs from the stored 4, so a key that was not found cannot pass
        // unnoticed.
        EXPECT_EQ(manager.conf_get_int("window_visibility_mode", 2), 4);

        manager.set_editor_keybindings("vim");
    }
    set_runtime_persistent_subdir(saved_subdir);

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(written.contains("\"text_document/editor_keybindings\": \"vim\"")) << written.toStdString();
    // Changing one setting must rewrite the file without losing the values that were not touched.
    EXPECT_TRUE(written.contains("\"window_visibility_mode\": 4"));
}

}
