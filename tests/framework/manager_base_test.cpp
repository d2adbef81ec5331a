#include "framework/qvx_manager_base.h"

#include "framework/runtime_paths.h"
#include "tests/logging/logger_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

class Test_manager : public QVX_manager_base {
public:
    using QVX_manager_base::pick_text_document_save_path;

    void prepare_for_exit() override {}
    int bootstraps = 0;

protected:
    void bootstrap_impl() override { ++bootstraps; }
};

// One persisted boolean preference, reached through its property.
struct Flag_preference {
    const char* key;
    bool default_value;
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
        Test_manager manager;
        QSignalSpy changes(&manager, preference.changed);

        EXPECT_EQ((manager.*preference.get)(), preference.default_value);
        (manager.*preference.set)(preference.default_value);
        EXPECT_FALSE(manager.conf_exists(preference.key));
        EXPECT_EQ(changes.count(), 0);

        (manager.*preference.set)(!preference.default_value);
        EXPECT_EQ(manager.conf_get_int(preference.key, -1), preference.default_value ? 0 : 1);
        EXPECT_EQ((manager.*preference.get)(), !preference.default_value);
        EXPECT_EQ(changes.count(), 1);

        // Any stored number other than 0 reads as true.
        manager.conf_set_int(preference.key, 5);
        EXPECT_TRUE((manager.*preference.get)());
    }
}

TEST(Manager_base, editor_key_scheme_accepts_only_known_schemes)
{
    const QString key = "text_document/editor_keybindings";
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
        EXPECT_EQ(changes.count(), c.signals_emitted);
    }
}

TEST(Manager_base, the_log_row_limit_is_at_least_one_hundred)
{
    Test_manager manager;
    QSignalSpy changes(&manager, &QVX_manager_base::max_message_log_lines_changed);
    EXPECT_EQ(manager.max_message_log_lines(), 10000);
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
    const QString saved_subdir = get_runtime_persistent_subdir();
    sorvane::test::Recorded_entries log;
    Test_manager manager;

    set_runtime_persistent_subdir(directory.path());
    const QString expected = QDir(directory.path()).filePath("main_config.json");
    manager.request_configuration_document_open();
    EXPECT_TRUE(std::any_of(log.entries.begin(), log.entries.end(), [&](const Log_entry& entry) {
        return entry.level == Log_entry::info &&
               entry.text.endsWith("Opening configuration document. path=" + expected);
    }));

    // A regular file where the directory should be: no persistent storage.
    QFile blocker(directory.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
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
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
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
    const QVX_File_picker_result cancelled = manager.pick_text_document_save_path("/tmp/notes.txt");
    EXPECT_EQ(cancelled.status, QVX_File_picker_result::cancelled);
    EXPECT_TRUE(cancelled.path.isEmpty());

    QTemporaryDir directory;
    const QString target = directory.filePath("chosen.txt");
    when_dialog_open([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept"); });
    const QVX_File_picker_result chosen = manager.pick_text_document_save_path(target);
    EXPECT_EQ(chosen.status, QVX_File_picker_result::chosen);
    EXPECT_EQ(chosen.path, target);
}

}
