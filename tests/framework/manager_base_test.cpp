/*
 * Drives the manager base through small concrete subclasses: stored preferences, bootstrap, the
 * properties QML reads, the save-path picker, and the saves, copies, checkpoints and application
 * close it runs for text documents. A text request returns a map with a request id at once, and
 * its result follows by signal. The text fixture therefore connects its recorders before a test
 * makes a request, files each result under its id, and lets the test wait for that id. Its manager
 * answers the picker from a script, so no dialog opens there.
 */
#include "framework/qvx_manager_base.h"

#include "filesystem_observation/service.h"
#include "framework/runtime_paths.h"
#include "tests/logging/logger_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// The smallest concrete manager: it counts calls to the two hooks and makes the picker callable
// from a test through the using line.
class Test_manager : public QVX_manager_base {
public:
    using QVX_manager_base::pick_text_document_save_path;

    void prepare_for_exit() override { ++exits; }
    int bootstraps = 0;
    // Tells how a close ended: the tests expect 1 after a close that became ready and 0 after a
    // cancelled one.
    int exits = 0;

protected:
    void bootstrap_impl() override { ++bootstraps; }
};

// One persisted boolean preference, reached through its property.
struct Flag_preference {
    // The tests also read and write the store under this key directly, so a renamed key shows up
    // as a failure here.
    const char* key;
    bool default_value;
    // Member pointers let one loop run the same checks over the three preferences.
    bool (QVX_manager_base::*get)() const;
    void (QVX_manager_base::*set)(bool);
    void (QVX_manager_base::*changed)();
};

const Flag_preference flag_preferences[] = {
    {"text_document_line_wrap_enabled", false, &QVX_manager_base::text_line_wrap_enabled,
     &QVX_manager_base::set_text_line_wrap_enabled, &QVX_manager_base::text_line_wrap_enabled_changed},
    {"text_document_external_reload_auto_default", false, &QVX_manager_base::text_auto_reload_default_enabled,
     &QVX_manager_base::set_text_auto_reload_default_enabled,
     &QVX_manager_base::text_auto_reload_default_enabled_changed},
    {"text_document/scroller_detailed_view", true, &QVX_manager_base::text_scroller_detailed_view,
     &QVX_manager_base::set_text_scroller_detailed_view,
     &QVX_manager_base::text_scroller_detailed_view_changed},
};

TEST(Manager_base, boolean_preferences_store_only_a_change_as_zero_or_one)
{
    for (const Flag_preference& preference : flag_preferences) {
        SCOPED_TRACE(preference.key);
        // A new manager for each preference: the checks below rely on nothing being stored yet.
        Test_manager manager;
        QSignalSpy changes(&manager, preference.changed);

        EXPECT_EQ((manager.*preference.get)(), preference.default_value);
        (manager.*preference.set)(preference.default_value);
        // Setting the value already in force must leave the store without the key, not write the
        // default into it.
        EXPECT_FALSE(manager.conf_exists(preference.key));
        EXPECT_EQ(changes.count(), 0);

        (manager.*preference.set)(!preference.default_value);
        // The fallback of -1 tells a missing key from a stored 0. For the detailed view, whose
        // default is true, the flipped value is stored as 0.
        EXPECT_EQ(manager.conf_get_int(preference.key, -1), preference.default_value ? 0 : 1);
        EXPECT_EQ((manager.*preference.get)(), !preference.default_value);
        EXPECT_EQ(changes.count(), 1);

        // Any stored number other than 0 reads as true.
        manager.conf_set_int(preference.key, 5);
        // The value goes in behind the setter's back. The detailed view has just been set to
        // false, so reading true here also shows that the getter follows the store.
        EXPECT_TRUE((manager.*preference.get)());
    }
}

TEST(Manager_base, editor_key_scheme_accepts_only_known_schemes)
{
    const QString key = "text_document/editor_keybindings";
    // In each row the store is seeded, the scheme is set, and then the value read, the raw stored
    // text and the signal count are checked. A default-constructed set is null and means that the
    // setter isn't called at all. The last two rows separate what is read from what is stored:
    // bogus reads as default but stays stored until a known scheme replaces it.
    const struct {
        const char* name;
        QString stored_before; // empty: nothing stored
        QString set;
        QString read_after;
        QString stored_after; // empty: nothing stored
        int signals_emitted;
    } cases[] = {
        {"empty store reads the default", {}, {}, "default", {}, 0},
        {"setting the default writes nothing", {}, "default", "default", {}, 0},
        {"a known scheme is stored and announced", {}, "vim", "vim", "vim", 1},
        {"an unknown scheme is ignored", "emacs", "notepad", "emacs", "emacs", 0},
        {"a hand-written bogus value reads as the default", "bogus", {}, "default", "bogus", 0},
        {"the default replaces a bogus value", "bogus", "default", "default", "default", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Test_manager manager;
        if (!c.stored_before.isEmpty())
            manager.conf_set_string(key, c.stored_before);
        QSignalSpy changes(&manager, &QVX_manager_base::editor_keybindings_changed);
        if (!c.set.isNull())
            manager.set_editor_keybindings(c.set);
        EXPECT_EQ(manager.editor_keybindings(), c.read_after);
        EXPECT_EQ(manager.conf_exists(key), !c.stored_after.isEmpty());
        EXPECT_EQ(manager.conf_get_string(key, {}), c.stored_after);
        // The count follows the stored text rather than the value read: replacing bogus with
        // default emits once, although both read as default.
        EXPECT_EQ(changes.count(), c.signals_emitted);
    }
}

TEST(Manager_base, the_log_row_limit_is_at_least_one_hundred)
{
    Test_manager manager;
    QSignalSpy changes(&manager, &QVX_manager_base::max_message_log_lines_changed);
    EXPECT_EQ(manager.max_message_log_lines(), 10000);
    // 50 is raised to the minimum of 100 and announced. Setting 100 afterwards is no change, so
    // the count below stays at 1.
    manager.set_max_message_log_lines(50);
    EXPECT_EQ(manager.max_message_log_lines(), 100);
    manager.set_max_message_log_lines(100);
    EXPECT_EQ(changes.count(), 1);
}

TEST(Manager_base, bootstrap_runs_the_concrete_start_once)
{
    Test_manager manager;
    EXPECT_FALSE(manager.is_bootstrapped());
    manager.bootstrap();
    // The second call must return without reaching bootstrap_impl again.
    manager.bootstrap();
    EXPECT_TRUE(manager.is_bootstrapped());
    EXPECT_EQ(manager.bootstraps, 1);
}

TEST(Manager_base, the_current_log_document_without_a_log_file_answers_empty)
{
    Test_manager manager;
    EXPECT_TRUE(manager.request_current_log_document_open().isEmpty());
}

TEST(Manager_base, preferences_and_owned_objects_reach_qml_through_properties)
{
    Test_manager manager;
    // Going through property names checks the declarations QML depends on, not just the C++
    // accessors. Writing the property must end in the store, as the next lines show.
    EXPECT_EQ(manager.property("editor_keybindings").toString(), "default");
    EXPECT_TRUE(manager.setProperty("editor_keybindings", "jetbrains"));
    EXPECT_EQ(manager.conf_get_string("text_document/editor_keybindings", {}), "jetbrains");
    EXPECT_NE(manager.property("text_document_model").value<QAbstractItemModel*>(), nullptr);
    EXPECT_NE(manager.property("log_proxy").value<QAbstractItemModel*>(), nullptr);
    EXPECT_NE(manager.property("log_stream_model").value<QAbstractItemModel*>(), nullptr);
    EXPECT_TRUE(manager.property("dark_mode").toBool());
    EXPECT_FALSE(manager.property("has_dirty_text_documents").toBool());
}

TEST(Manager_base, the_configuration_document_lives_in_the_persistent_directory)
{
    QTemporaryDir directory;
    // The persistent subdirectory is shared by the whole process, so the old value is kept and put
    // back at the end for the tests that follow.
    const QString saved_subdir = get_runtime_persistent_subdir();
    // Must exist before the requests, since the checks search the entries it has recorded.
    sorvane::test::Recorded_entries log;
    Test_manager manager;

    set_runtime_persistent_subdir(directory.path());
    const QString expected = QDir(directory.path()).filePath("main_config.json");
    manager.request_configuration_document_open();
    // Only the end of the entry is compared, which leaves room for a prefix before the message.
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [&](const Log_entry& entry) {
        return entry.level == Log_entry::info &&
               entry.text.endsWith("Opening configuration document. path=" + expected);
    }));

    // A regular file where the directory should be: no persistent storage.
    QFile blocker(directory.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No directory can be created below a regular file, so the persistent directory stays
    // unavailable whatever the user's rights are.
    set_runtime_persistent_subdir(blocker.fileName() + "/sub");
    EXPECT_TRUE(manager.request_configuration_document_open().isEmpty());
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [](const Log_entry& entry) {
        return entry.level == Log_entry::error &&
               entry.text.endsWith("Unable to locate configuration file because the persistent storage "
                                   "directory is unavailable.");
    }));
    set_runtime_persistent_subdir(saved_subdir);
}

// Acts on the save dialog once it runs modally.
void when_dialog_open(const std::function<void(QFileDialog*)>& action)
{
    // The zero timer fires once an event loop runs, and that is the dialog's own loop. Call this
    // before the picker, which blocks until the dialog closes. The action is captured by copy
    // because the caller's temporary is gone by the time the timer fires.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Inside the lambda a fatal failure leaves only the lambda; the test itself goes on.
        ASSERT_NE(dialog, nullptr);
        action(dialog);
    });
}

TEST(Manager_base, the_save_path_picker_answers_cancel_and_choice)
{
    Test_manager manager;
    when_dialog_open([](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Save As");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->reject();
    });
    // Blocks here until the timer's action has rejected the dialog.
    const QVX_File_picker_result cancelled = manager.pick_text_document_save_path("/tmp/notes.txt");
    EXPECT_EQ(cancelled.status, QVX_File_picker_result::cancelled);
    EXPECT_TRUE(cancelled.path.isEmpty());

    QTemporaryDir directory;
    // The file doesn't exist yet, so the dialog has no overwrite to ask about.
    const QString target = directory.filePath("chosen.txt");
    // QFileDialog::accept is protected, so it is invoked by name as a slot.
    ASSERT_NO_FATAL_FAILURE(
        when_dialog_open([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept"); }));
    const QVX_File_picker_result chosen = manager.pick_text_document_save_path(target);
    EXPECT_EQ(chosen.status, QVX_File_picker_result::chosen);
    EXPECT_EQ(chosen.path, target);
}

// A manager base whose save-path picker answers from a script and records what it was offered.
class Picking_manager : public Test_manager {
public:
    // The paths offered to the picker, in call order. Tests clear the list when only later offers
    // matter.
    QStringList suggestions;
    // Scripted answers, used up from the front. Once the list is empty the picker answers
    // cancelled, which tests use on purpose.
    QList<QVX_File_picker_result> picks;

protected:
    QVX_File_picker_result pick_text_document_save_path(const QString& suggested) override
    {
        suggestions << suggested;
        if (picks.isEmpty())
            return {QVX_File_picker_result::cancelled, {}};
        return picks.takeFirst();
    }
};

// Text documents driven only through the manager base, with its answers recorded per signal.
class Manager_base_text_saves : public text_test::Session_fixture {
protected:
    using Answers = QHash<QString, QVariantMap>;

    void SetUp() override
    {
        // This override replaces the base set-up, so the base has to be called by hand.
        Session_fixture::SetUp();
        manager = std::make_unique<Picking_manager>();
        manager->text_document_manager()->set_default_recovery_directory(path(QStringLiteral("recovery")));
        // The same ten values as application_limits() in
        // tests/filesystem_observation/service_test_support.h; keep the two in step.
        const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                           4096,  67108864, 1,     8388608, false};
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // observation.
        ASSERT_TRUE(manager->bind_document_observation(
            std::make_shared<qvx::filesystem_observation::Service>(limits), {}));
        record(&QVX_manager_base::text_document_open_ready, opens);
        record(&QVX_manager_base::text_view_save_ready, saves);
        record(&QVX_manager_base::text_save_batch_ready, batches);
        record(&QVX_manager_base::text_view_copy_ready, copies);
        record(&QVX_manager_base::text_workspace_checkpoint_ready, checkpoints);
    }

    // The handlers write into the answer maps, which are declared after the manager and would be
    // destroyed before it. Resetting the manager here ends the connections while the maps still
    // exist.
    void TearDown() override { manager.reset(); }

    // The manager is also the context object, so the connection ends with it. A second answer
    // under the same id would replace the first.
    void record(void (QVX_manager_base::*signal)(QString, QVariantMap), Answers& answers)
    {
        QObject::connect(
            manager.get(), signal, manager.get(),
            [&answers](const QString& id, const QVariantMap& result) { answers.insert(id, result); });
    }

    // Returns at once if the answer is already there. On a timeout it records a failure and
    // returns an empty map, so later field checks fail instead of crashing. The answer stays in
    // the map and can be read again.
    static QVariantMap wait_for(const Answers& answers, const QString& request_id)
    {
        EXPECT_FALSE(request_id.isEmpty());
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answers.contains(request_id); }, 60000));
        return answers.value(request_id);
    }

    // Opens a file and waits for its view. The request map holds only the request id; the view id
    // comes with the answer and is empty if the open failed.
    QString open_view(const QString& file_path, const QVariantMap& options = {})
    {
        const QVariantMap request = manager->request_text_document_open(file_path, options);
        return wait_for(opens, request.value("request_id").toString()).value("view_id").toString();
    }

    // Looks the session up anew by view id, so the tests pass ids around and keep no session
    // references.
    QVX_text_document_session& session(const QString& view) const
    {
        auto* found = qobject_cast<QVX_text_document_session*>(manager->text_document_session(view));
        EXPECT_NE(found, nullptr) << view.toStdString();
        return *found;
    }

    // Result maps as compact JSON, so a failed comparison shows both maps.
    static std::string json(const QVariantMap& map)
    {
        // QJsonObject orders its keys, so the order in which an expected map is written doesn't
        // matter, while a missing or extra key does.
        return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact).toStdString();
    }

    // For requests that must be accepted: a refusal is reported with the error text from the map.
    // A refused request gets no later answer to wait for.
    static QString request_id(const QVariantMap& answer)
    {
        EXPECT_TRUE(answer.value("accepted").toBool()) << answer.value("error").toString().toStdString();
        return answer.value("request_id").toString();
    }

    std::unique_ptr<Picking_manager> manager;
    // One map per signal, keyed by request id. Their sizes count too: the close tests use
    // batches.size() to show how many batches ran.
    Answers opens;
    Answers saves;
    Answers batches;
    Answers copies;
    Answers checkpoints;
};

TEST_F(Manager_base_text_saves, a_save_and_a_copy_write_their_files_and_report_on_the_base)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file);
    append(session(view), "b");
    // Asked from inside the handler, because the save must already count as current when its
    // result is announced.
    bool current_on_ready = false;
    QObject::connect(manager.get(), &QVX_manager_base::text_view_save_ready, manager.get(),
                     [&](const QString& id) { current_on_ready = manager->text_view_save_is_current(id); });

    // QML leaves the path out: the document's own file.
    QVariantMap answer;
    ASSERT_TRUE(QMetaObject::invokeMethod(manager.get(), "request_text_view_save",
                                          Q_RETURN_ARG(QVariantMap, answer), Q_ARG(QString, view)));
    const QString saved_id = request_id(answer);
    EXPECT_EQ(json(wait_for(saves, saved_id)), json({{"saved", true},
                                                     {"current_revision", true},
                                                     {"cancelled", false},
                                                     {"path", file},
                                                     {"error", QString()}}));
    EXPECT_TRUE(current_on_ready);
    EXPECT_EQ(read(file), "a\nb");
    EXPECT_FALSE(session(view).dirty());

    append(session(view), "c");
    // With admission off the refusal comes back in the returned map itself, with no request id, so
    // there is nothing to wait for.
    manager->set_text_save_admission(false);
    EXPECT_FALSE(manager->text_save_admission());
    EXPECT_EQ(json(manager->request_text_view_save(view)),
              json({{"accepted", false}, {"error", "Application close is waiting for editor writes."}}));
    manager->set_text_save_admission(true);
    EXPECT_TRUE(manager->text_save_admission());

    const QString cancelled_id = request_id(manager->request_text_view_save(view));
    // Cancelled before the event loop runs again. The answer still arrives, but the file keeps its
    // old text and the document stays dirty.
    EXPECT_TRUE(manager->cancel_text_view_save(cancelled_id));
    const QVariantMap cancelled = wait_for(saves, cancelled_id);
    EXPECT_FALSE(cancelled.value("saved").toBool());
    EXPECT_TRUE(cancelled.value("cancelled").toBool());
    EXPECT_EQ(read(file), "a\nb");
    EXPECT_TRUE(session(view).dirty());

    const QString copy = path(QStringLiteral("copy.txt"));
    const QVariantMap copied = wait_for(copies, request_id(manager->request_text_view_copy(view, copy)));
    EXPECT_TRUE(copied.value("copied").toBool()) << copied.value("error").toString().toStdString();
    // The copy takes the text as edited, including the c that the document's own file doesn't have
    // yet.
    EXPECT_EQ(read(copy), "a\nbc");
    EXPECT_EQ(session(view).file_path(), file) << "a copy leaves the document on its own file";
    EXPECT_TRUE(session(view).dirty());
}

TEST_F(Manager_base_text_saves, save_as_and_save_all_take_their_paths_from_the_base_picker)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file);
    append(session(view), "b");
    const QString moved = path(QStringLiteral("moved.txt"));
    // One answer for one save-as. The script is empty again afterwards, which makes the first
    // save-all below end as cancelled.
    manager->picks = {{QVX_File_picker_result::chosen, moved}};
    const QVariantMap saved_as = wait_for(saves, request_id(manager->request_text_view_save_as(view)));
    EXPECT_TRUE(saved_as.value("saved").toBool()) << saved_as.value("error").toString().toStdString();
    // Save-as offers the document's present file as the starting point.
    EXPECT_EQ(manager->suggestions, QStringList{file});
    EXPECT_EQ(read(moved), "a\nb");
    EXPECT_EQ(session(view).file_path(), moved);

    // This document has no file, so a save-all has to ask where to put it.
    const QString untitled = manager->open_text_document_from_text(QStringLiteral("draft"));
    append(session(untitled), "!");
    manager->suggestions.clear();
    const QVariantMap refused = wait_for(batches, request_id(manager->request_save_all_text_documents()));
    EXPECT_EQ(json(refused), json({{"saved", false}, {"cancelled", true}, {"error", QString()}}))
        << "the picker cancelled";
    // Only the untitled document was offered: the other one has a path and was saved just before.
    EXPECT_EQ(manager->suggestions, QStringList{session(untitled).suggested_file_name()});

    const QString chosen = path(QStringLiteral("chosen.txt"));
    manager->picks = {{QVX_File_picker_result::chosen, chosen}};
    const QString batch = request_id(manager->request_save_all_text_documents());
    EXPECT_EQ(json(wait_for(batches, batch)),
              json({{"saved", true}, {"cancelled", false}, {"error", QString()}}));
    EXPECT_EQ(read(chosen), "draft!");
    EXPECT_EQ(session(untitled).file_path(), chosen);
    EXPECT_TRUE(manager->text_save_batch_is_current(batch));
    // The edit is in a document that was already clean when the batch ran, yet the batch stops
    // being current: it answers for all open documents.
    append(session(view), "c");
    EXPECT_FALSE(manager->text_save_batch_is_current(batch));
}

TEST_F(Manager_base_text_saves, an_autosave_flush_saves_only_autosaving_documents_unless_cancelled)
{
    const QString plain = write(QStringLiteral("plain.txt"), "p\n");
    const QString automatic = write(QStringLiteral("auto.txt"), "a\n");
    append(session(open_view(plain)), "1");
    // Both documents are dirty, and only this one is opened with autosave on.
    append(session(open_view(automatic, {{"autosave", true}})), "2");

    const QString cancelled = request_id(manager->request_text_autosave_flush());
    EXPECT_TRUE(manager->cancel_text_save_batch(cancelled));
    EXPECT_EQ(json(wait_for(batches, cancelled)),
              json({{"saved", false}, {"cancelled", true}, {"error", QString()}}));

    const QString flush = request_id(manager->request_text_autosave_flush());
    // Released while still running: the batch must finish its write and announce its result, and
    // only then be forgotten.
    manager->release_text_save_batch(flush);
    EXPECT_TRUE(wait_for(batches, flush).value("saved").toBool());
    EXPECT_EQ(read(automatic), "a\n2");
    EXPECT_EQ(read(plain), "p\n");
    EXPECT_FALSE(manager->text_save_batch_is_current(flush)) << "released once it settled";
}

// How one application close ended, as the manager base announced it.
struct Close_outcome {
    // The handlers hold this object's address and live as long as the manager, so the object must
    // stay in place and the manager must not announce a close after it is gone.
    explicit Close_outcome(QVX_manager_base* manager)
    {
        QObject::connect(manager, &QVX_manager_base::application_close_ready, manager, [this] { ++ready; });
        QObject::connect(manager, &QVX_manager_base::application_close_cancelled, manager,
                         [this] { ++cancelled; });
    }
    // True after the first announcement of either kind. Both are counted, so tests can check that
    // exactly one came.
    bool settled() const { return ready + cancelled > 0; }
    int ready = 0;
    int cancelled = 0;
};

TEST_F(Manager_base_text_saves,
       a_close_waits_for_acquisitions_and_a_dirty_document_without_workspace_cancels_it)
{
    const QString dirty = open_view(write(QStringLiteral("dirty.txt"), "d\n"));
    append(session(dirty), "!");
    Close_outcome outcome(manager.get());

    // Still loading when the close begins: the close stops admissions and waits for it.
    const QString loading = manager->request_text_document_open(write(QStringLiteral("late.txt"), "l\n"))
                                .value("request_id")
                                .toString();
    // If the load had already finished, the waiting checked below would prove nothing.
    ASSERT_TRUE(manager->has_pending_text_acquisitions());
    manager->begin_application_close();
    EXPECT_FALSE(manager->text_save_admission());
    EXPECT_FALSE(manager->text_acquisition_admission());
    EXPECT_TRUE(batches.isEmpty()) << "no save batch while an acquisition is pending";
    EXPECT_FALSE(outcome.settled());

    // Waiting runs the event loop: the load completes, and the close can go on from there to its
    // save batch.
    wait_for(opens, loading);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return outcome.settled(); }, 60000));
    EXPECT_EQ(outcome.cancelled, 1);
    EXPECT_EQ(outcome.ready, 0);
    // The batch ran but left the dirty document alone, since that one isn't autosaving; so the
    // close is refused.
    EXPECT_EQ(batches.size(), 1);
    EXPECT_TRUE(manager->application_close_error().isEmpty()) << "no workspace: the dirty document speaks";
    EXPECT_TRUE(manager->text_save_admission()) << "restored to what it was before the close";
    EXPECT_TRUE(manager->text_acquisition_admission());
    EXPECT_EQ(manager->exits, 0);
    EXPECT_TRUE(session(dirty).dirty());
}

TEST_F(Manager_base_text_saves, beginning_a_close_twice_runs_one_batch_and_a_clean_close_becomes_ready)
{
    const QString automatic = write(QStringLiteral("auto.txt"), "a\n");
    append(session(open_view(automatic, {{"autosave", true}})), "2");
    Close_outcome outcome(manager.get());
    // Turned off only after the document is open, since opening needs it. The close must still go
    // through.
    manager->set_text_acquisition_admission(false);

    manager->begin_application_close();
    // The second call finds a close under way and must not start another batch or announce a
    // second result.
    manager->begin_application_close();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return outcome.settled(); }, 60000));
    EXPECT_EQ(outcome.ready, 1);
    EXPECT_EQ(outcome.cancelled, 0);
    EXPECT_EQ(batches.size(), 1);
    EXPECT_EQ(read(automatic), "a\n2") << "the autosave flush ran before the close";
    EXPECT_EQ(manager->exits, 1);
    EXPECT_FALSE(manager->text_save_admission()) << "the application is about to quit";
    EXPECT_FALSE(manager->has_unwritten_text_documents());

    // A second close after a refusal starts afresh and remembers the admissions it then finds.
    Close_outcome again(manager.get());
    manager->set_text_acquisition_admission(true);
    const QString dirty = open_view(write(QStringLiteral("dirty.txt"), "d\n"));
    append(session(dirty), "!");
    // The close that became ready left saves off, so they are switched on again. The two
    // admissions now differ, and each must return to its own value after the refusal.
    manager->set_text_save_admission(true);
    manager->set_text_acquisition_admission(false);
    manager->begin_application_close();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return again.settled(); }, 60000));
    EXPECT_EQ(again.cancelled, 1);
    EXPECT_TRUE(manager->text_save_admission());
    EXPECT_FALSE(manager->text_acquisition_admission()) << "it was off before the close began";
}

// With a recovery workspace unsaved text no longer holds the close: a checkpoint keeps it instead.
TEST_F(Manager_base_text_saves, with_a_workspace_a_dirty_document_is_checkpointed_and_the_close_becomes_ready)
{
    const QString workspace = path(QStringLiteral("workspace"));
    QSignalSpy enabled(manager.get(), &QVX_manager_base::text_workspace_enabled_changed);
    // Enabling the workspace must be announced exactly once.
    ASSERT_TRUE(manager->restore_text_workspace(workspace));
    EXPECT_TRUE(manager->text_workspace_enabled());
    EXPECT_EQ(enabled.size(), 1);
    const QString dirty = open_view(write(QStringLiteral("dirty.txt"), "d\n"));
    append(session(dirty), "unsaved");
    Close_outcome outcome(manager.get());

    manager->begin_application_close();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return outcome.settled(); }, 60000));
    EXPECT_EQ(outcome.ready, 1) << manager->application_close_error().toStdString();
    EXPECT_EQ(manager->exits, 1);
    EXPECT_TRUE(session(dirty).read_only()) << "nothing changes once the checkpoint holds the text";
    EXPECT_EQ(read(path(QStringLiteral("dirty.txt"))), "d\n") << "the file itself is left alone";
    QVX_text_document_manager restored;
    // The first manager is destroyed before the workspace is restored, so the text checked below
    // can come only from what was written to disk. The reset in TearDown then does nothing.
    manager.reset();
    ASSERT_TRUE(restored.restore_workspace(workspace)) << restored.workspace_error_text().toStdString();
    ASSERT_EQ(restored.open_text_document_ids().size(), 1);
    // The file's d and newline, followed by the edit that was never saved to the file.
    EXPECT_EQ(restored.session_for_document_id(restored.open_text_document_ids().value(0))->document_bytes(),
              "d\nunsaved");
}

TEST_F(Manager_base_text_saves, a_views_editor_state_is_kept_with_the_workspace_for_open_views_only)
{
    ASSERT_TRUE(manager->restore_text_workspace(path(QStringLiteral("workspace"))));
    const QString view = open_view(write(QStringLiteral("kept.txt"), "k\n"));
    const QVariantMap state{{"caret", 3}, {"anchor", 1}, {"first_visible_line", 0}, {"x_offset", 0}};
    EXPECT_TRUE(manager->text_view_state(view).isEmpty());
    manager->set_text_view_state(view, state);
    EXPECT_EQ(manager->text_view_state(view), state);
    // State for a view that isn't open is dropped: nothing is kept under its id, and reading it
    // gives an empty map.
    manager->set_text_view_state(QStringLiteral("no-such-view"), state);
    EXPECT_TRUE(manager->text_view_state(QStringLiteral("no-such-view")).isEmpty());
}

// QML reaches the checkpoint calls by name, as it does every other text request.
TEST_F(Manager_base_text_saves, qml_checkpoints_the_workspace_and_asks_whether_the_checkpoint_still_holds)
{
    ASSERT_TRUE(manager->restore_text_workspace(path(QStringLiteral("workspace"))));
    const QString view = open_view(write(QStringLiteral("kept.txt"), "k\n"));
    append(session(view), "!");
    const auto checkpoint = [&] {
        QVariantMap answer;
        // invokeMethod returns false if the method isn't registered under this name, which would
        // break QML without any compile error.
        EXPECT_TRUE(QMetaObject::invokeMethod(manager.get(), "request_text_workspace_checkpoint",
                                              Q_RETURN_ARG(QVariantMap, answer)));
        const QString id = request_id(answer);
        EXPECT_TRUE(wait_for(checkpoints, id).value("checkpointed").toBool()) << json(checkpoints.value(id));
        return id;
    };
    const auto is_current = [&](const QString& id) {
        bool current = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(manager.get(), "text_workspace_checkpoint_is_current",
                                              Q_RETURN_ARG(bool, current), Q_ARG(QString, id)));
        return current;
    };

    const QString edited = checkpoint();
    EXPECT_TRUE(is_current(edited));
    append(session(view), "?");
    EXPECT_FALSE(is_current(edited)) << "an edit since the checkpoint";

    // Taken after the edit, so it is current again; what ends it this time is the release, not a
    // change of text.
    const QString released = checkpoint();
    EXPECT_TRUE(is_current(released));
    ASSERT_TRUE(QMetaObject::invokeMethod(manager.get(), "release_text_workspace_checkpoint",
                                          Q_ARG(QString, released)));
    EXPECT_FALSE(is_current(released)) << "a released checkpoint is forgotten";
}

TEST_F(Manager_base_text_saves, a_checkpoint_that_cannot_keep_the_text_cancels_the_close_with_its_reason)
{
    // A regular file stands where the workspace directory should be, so the restore fails. The
    // workspace still counts as enabled, which sends the close through the checkpoint instead of
    // the path without a workspace.
    ASSERT_FALSE(manager->restore_text_workspace(write(QStringLiteral("blocked"), "not a directory")));
    ASSERT_TRUE(manager->text_workspace_enabled());
    // Read before the close, so that the close error can be compared with the workspace's own
    // reason.
    const QString reason = manager->text_workspace_error();
    ASSERT_FALSE(reason.isEmpty());
    const QString dirty = open_view(write(QStringLiteral("dirty.txt"), "d\n"));
    append(session(dirty), "!");
    Close_outcome outcome(manager.get());

    manager->begin_application_close();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return outcome.settled(); }, 60000));
    EXPECT_EQ(outcome.cancelled, 1);
    EXPECT_EQ(manager->application_close_error(), reason);
    EXPECT_EQ(manager->exits, 0);
    EXPECT_FALSE(session(dirty).read_only()) << "editing resumes after the refusal";
    EXPECT_TRUE(manager->text_save_admission());
    EXPECT_TRUE(manager->text_acquisition_admission());
}

}
