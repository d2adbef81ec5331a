/*
 * Tests QVX_property_provider as a key-value store saved to a JSON file. A setter changes the
 * value in memory and starts a delayed save; the tests then let the timer fire, quit the event
 * loop, move the object, destroy it or call save_properties, and read the file back. Others cover
 * unusable files, failed writes, how the state file is chosen, and conversions on typed reads.
 * Setting the persistence path comes before the changes that are meant to be saved.
 */
#include "framework/qvx_property_provider.h"

#include "tests/logging/logger_test_support.h"
#include "tests/support/event_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

using sorvane::test::read_file;
using sorvane::test::Recorded_entries;

// A short write counts as failure, since the number of bytes written must equal the size given.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Skips the entry's prefix, so the whole message must match whatever was put before it.
bool logged(const QList<Log_entry>& entries, Log_entry::Level level, const QString& text)
{
    for (const Log_entry& entry : entries) {
        if (entry.level == level && entry.text.mid(entry.prefix_length) == text)
            return true;
    }
    return false;
}

bool logged_starting_with(const QList<Log_entry>& entries, Log_entry::Level level, const QString& text)
{
    for (const Log_entry& entry : entries) {
        if (entry.level == level && entry.text.mid(entry.prefix_length).startsWith(text))
            return true;
    }
    return false;
}

// A missing or malformed file ends up as an empty object, so callers fail on a wrong value or
// size.
QJsonObject stored_object(const QString& path)
{
    return QJsonDocument::fromJson(read_file(path)).object();
}

// Ends the application's event loop at once, as quitting does, so that aboutToQuit is emitted.
void run_and_quit_event_loop()
{
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

class Property_provider : public ::testing::Test {
protected:
    QTemporaryDir directory;
    QString state_path() const { return directory.filePath("ui_state.json"); }
};

TEST_F(Property_provider, a_burst_of_changes_restarts_the_debounce_and_is_written_once)
{
    QVX_property_provider provider;
    provider.set_persistence_path(directory.path());
    ASSERT_EQ(provider.persistence_path(), state_path());

    // The four gaps add up to more than the 2000 ms delay, so a delay that a change did not restart would
    // have written the file before the burst ended.
    for (int i = 1; i <= 5; ++i) {
        // Each change uses its own key, so the stored object must end with five entries and a lost
        // change would show in its size.
        provider.conf_set_int(QStringLiteral("burst_%1").arg(i), i);
        auto* timer = provider.findChild<QTimer*>();
        ASSERT_NE(timer, nullptr);
        EXPECT_TRUE(timer->isSingleShot());
        EXPECT_EQ(timer->interval(), 2000);
        EXPECT_TRUE(timer->isActive());
        // No wait after the last change, so the timer is still running when the loop ends.
        if (i < 5)
            sorvane::test::pump_events(550);
        EXPECT_FALSE(QFile::exists(state_path())) << "written before the burst ended, after change " << i;
    }

    // The limit is far above the 2000 ms delay to allow for a slow machine; the wait ends as soon
    // as the file appears.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return QFile::exists(state_path()); }, 20000));
    EXPECT_FALSE(provider.findChild<QTimer*>()->isActive());
    const QJsonObject stored = stored_object(state_path());
    EXPECT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.value("burst_5").toInt(), 5);
}

TEST_F(Property_provider, writes_indented_json_with_sorted_keys_and_float_digits)
{
    {
        QVX_property_provider provider;
        provider.set_persistence_path(directory.path() + "/");
        provider.conf_set_string("zeta", "last");
        // Floats are stored as doubles, so 0.1f is written as 0.10000000149011612. Narrowing that
        // back to float gives exactly 0.1f, as the reload below checks.
        provider.conf_set_float("alpha", 0.1f);
        // The slash is part of a flat key and does not create a nested object. Keys are written in
        // sorted order, so "zeta" comes last although it was set first.
        provider.conf_set_string_vector("text_document/list", {"a", "b"});
        provider.save_properties();
    }
    EXPECT_EQ(read_file(state_path()), QByteArray("{\n"
                                                  "    \"alpha\": 0.10000000149011612,\n"
                                                  "    \"text_document/list\": [\n"
                                                  "        \"a\",\n"
                                                  "        \"b\"\n"
                                                  "    ],\n"
                                                  "    \"zeta\": \"last\"\n"
                                                  "}\n"));

    QVX_property_provider reloaded;
    reloaded.set_persistence_path(directory.path());
    EXPECT_EQ(reloaded.conf_get_float("alpha", 0.0f), 0.1f);
    EXPECT_EQ(reloaded.conf_get_string_vector("text_document/list"), QStringList({"a", "b"}));
}

TEST_F(Property_provider, a_value_set_on_a_worker_thread_is_saved_through_the_providers_thread)
{
    QVX_property_provider provider;
    provider.set_persistence_path(directory.path());
    // A QTimer can only be started from the thread it lives in, so a change made here depends on
    // the provider's own thread to schedule the save. The value itself can be read as soon as the
    // worker has been joined.
    std::thread worker([&] { provider.conf_set_string("from_worker", "landed"); });
    worker.join();

    EXPECT_EQ(provider.conf_get_string("from_worker", {}), "landed");
    ASSERT_TRUE(sorvane::test::wait_until([&] { return QFile::exists(state_path()); }, 20000));
    EXPECT_EQ(stored_object(state_path()).value("from_worker").toString(), "landed");
}

TEST_F(Property_provider, quitting_right_after_a_change_still_writes_it)
{
    QVX_property_provider provider;
    provider.set_persistence_path(directory.path());
    provider.conf_set_int("window_visibility_mode", 4);
    ASSERT_FALSE(QFile::exists(state_path()));

    // The loop ends long before the 2000 ms delay, so only the quit can have caused the write. The
    // timer must be stopped afterwards, as nothing is pending.
    run_and_quit_event_loop();

    EXPECT_EQ(stored_object(state_path()).value("window_visibility_mode").toInt(), 4);
    EXPECT_FALSE(provider.findChild<QTimer*>()->isActive());
}

TEST_F(Property_provider, destruction_writes_a_pending_change)
{
    {
        // No event loop runs in this scope, so the timer cannot fire and the destructor has to do
        // the save.
        QVX_property_provider provider;
        provider.set_persistence_path(directory.path());
        provider.conf_set_int("pending", 7);
    }
    EXPECT_EQ(stored_object(state_path()).value("pending").toInt(), 7);
}

TEST_F(Property_provider, moving_to_another_thread_flushes_first)
{
    // Allocated on the heap because it must be deleted on the other thread.
    auto* provider = new QVX_property_provider;
    provider->set_persistence_path(directory.path());
    provider->conf_set_int("moved", 1);
    QThread other;
    other.start();
    // The file is read straight after this call, so the save must be complete by the time it
    // returns.
    provider->moveToThread(&other);
    EXPECT_EQ(stored_object(state_path()).value("moved").toInt(), 1);

    // A QObject has to be destroyed in the thread it lives in. The blocking call also makes sure
    // the deletion is finished before quit stops that thread's loop.
    QMetaObject::invokeMethod(
        provider, [provider] { delete provider; }, Qt::BlockingQueuedConnection);
    other.quit();
    other.wait();
}

TEST_F(Property_provider, an_unusable_file_is_reported_and_left_untouched)
{
    struct Case {
        const char* name;
        QByteArray contents;
        QString reason;
    };
    // The second reason stops after the dash because the parser's own wording is not part of the
    // check.
    const QList<Case> cases = {
        {"array root", "[1, 2, 3]\n", " - root element is not a JSON object."},
        {"not json", "{ \"a\": 1,, }", " - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(state_path(), c.contents));
        Recorded_entries log;
        {
            QVX_property_provider provider;
            provider.set_persistence_path(directory.path());
            EXPECT_EQ(provider.persistence_path(), state_path());
            EXPECT_TRUE(logged(log.entries, Log_entry::error, "UI settings could not be loaded."));
            EXPECT_TRUE(logged_starting_with(log.entries, Log_entry::debug_warning,
                                             "Error reading JSON from file: " + state_path() + c.reason));

            // Values still work in memory after a failed load, but quitting, an explicit save and
            // the destructor must all leave the unreadable file alone. The file is therefore
            // compared only after the provider is gone.
            provider.conf_set_int("later", 1);
            EXPECT_EQ(provider.conf_get_int("later", 0), 1);
            run_and_quit_event_loop();
            provider.save_properties();
        }
        EXPECT_EQ(read_file(state_path()), c.contents);
    }
}

// A process file-size limit makes the temporary file's write come up short, even for root.
class File_size_limit {
public:
    explicit File_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error instead, so this has to come before the
        // limit is lowered.
        m_saved_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit changes; an unprivileged process could not raise a lowered hard
        // limit again.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~File_size_limit()
    {
        // The limit is lifted before the old handler returns, so no write can meet the limit while
        // the signal is deadly again.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_saved_handler);
    }

private:
    rlimit m_saved{};
    void (*m_saved_handler)(int) = nullptr;
};

TEST_F(Property_provider, a_failed_write_keeps_the_old_file_and_refuses_a_path_switch)
{
    QVX_property_provider provider;
    provider.set_persistence_path(directory.path());
    provider.conf_set_int("kept", 1);
    provider.save_properties();
    const QByteArray old_contents = read_file(state_path());
    ASSERT_FALSE(old_contents.isEmpty());

    QTemporaryDir other;
    Recorded_entries log;
    {
        // The value set below has 200 characters, so the JSON cannot fit into 64 bytes whatever
        // else it holds.
        File_size_limit limit(64);
        provider.conf_set_string("large", QString(200, QLatin1Char('x')));
        provider.save_properties();
        // Switching would drop the change that could not be saved, so the provider keeps its old
        // path and the value stays in memory.
        provider.set_persistence_path(other.path());
    }
    EXPECT_TRUE(logged_starting_with(log.entries, Log_entry::error,
                                     "Failed to write complete atomic file: " + state_path() + ". Wrote "));
    EXPECT_TRUE(logged(log.entries, Log_entry::error, "Failed to save persisted UI properties."));
    EXPECT_EQ(read_file(state_path()), old_contents);
    EXPECT_EQ(provider.persistence_path(), state_path());
    EXPECT_EQ(provider.conf_get_string("large", {}).size(), 200);

    // Once writing works again the next save carries everything.
    provider.save_properties();
    EXPECT_EQ(stored_object(state_path()).value("large").toString().size(), 200);
}

TEST_F(Property_provider, resolves_the_state_file_from_the_path)
{
    const QString missing = directory.filePath("missing_dir");
    const struct {
        QString given;
        QString expected;
    } cases[] = {
        {directory.path() + "/", state_path()},
        {directory.path(), state_path()},
        {missing, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        QVX_property_provider provider;
        EXPECT_FALSE(provider.has_persistence_path());
        provider.set_persistence_path(c.given);
        EXPECT_TRUE(provider.has_persistence_path());
        EXPECT_EQ(provider.persistence_path(), c.expected);
    }
}

TEST_F(Property_provider, a_missing_file_gives_an_empty_store_and_the_first_save_creates_it)
{
    // The trailing slash marks this as a directory although neither a nor b exists yet; the first
    // save creates both.
    const QString nested = directory.filePath("a/b/");
    QVX_property_provider provider;
    provider.conf_set_int("before_path", 1);
    // Setting the path replaces the contents of the store, so a value set earlier is gone even
    // though there is no file to load.
    provider.set_persistence_path(nested);
    EXPECT_FALSE(provider.conf_exists("before_path"));

    provider.conf_set_int("after_path", 2);
    provider.save_properties();
    EXPECT_EQ(stored_object(nested + "ui_state.json"), QJsonObject({{"after_path", 2}}));
}

TEST_F(Property_provider, typed_reads_fall_back_to_the_default)
{
    QVX_property_provider provider;
    provider.conf_set("fraction", 2.5);
    provider.conf_set("text", "seven");
    provider.conf_set("mixed", QVariantList{1, "a", 3});

    // 2.5 is not a whole number, so the default is returned instead of a truncated 2.
    EXPECT_EQ(provider.conf_get_int("fraction", -1), -1);
    EXPECT_EQ(provider.conf_get_int("text", -1), -1);
    EXPECT_EQ(provider.conf_get_int("absent", -1), -1);
    EXPECT_EQ(provider.conf_get_float("text", 1.5f), 1.5f);
    EXPECT_EQ(provider.conf_get_string("fraction", "fallback"), "fallback");
    EXPECT_TRUE(provider.conf_get_float_vector("text").isEmpty());
    // Inside a list an unsuitable element becomes 0 or an empty string instead of being dropped,
    // so the others keep their index. A value that is no list gives an empty vector.
    EXPECT_EQ(provider.conf_get_float_vector("mixed"), QList<float>({1.0f, 0.0f, 3.0f}));
    EXPECT_EQ(provider.conf_get_string_vector("mixed"), QStringList({"", "a", ""}));
    EXPECT_EQ(provider.conf_get("absent", "default").toString(), "default");
    EXPECT_FALSE(provider.conf_get("absent").isValid());
}

TEST_F(Property_provider, script_values_are_stored_as_plain_json)
{
    QVX_property_provider provider;
    // By default the engine owns an object without a parent that it wraps, and its garbage
    // collector could delete this one, which lives on the stack.
    QJSEngine::setObjectOwnership(&provider, QJSEngine::CppOwnership);
    QJSEngine engine;
    engine.globalObject().setProperty("provider", engine.newQObject(&provider));
    const QJSValue outcome =
        engine.evaluate("provider.conf_set('layout', {split: [0.25, 0.75], open: true, note: null})");
    ASSERT_FALSE(outcome.isError()) << outcome.toString().toStdString();

    const QVariantMap layout = provider.conf_get("layout").toMap();
    EXPECT_EQ(layout.value("split").toList(), QVariantList({0.25, 0.75}));
    EXPECT_EQ(layout.value("open").toBool(), true);
    // A null property keeps its key and is not dropped.
    EXPECT_TRUE(layout.contains("note"));
    // The stored value goes back into the script as an object whose array can be indexed.
    EXPECT_EQ(engine.evaluate("provider.conf_get('layout').split[1]").toNumber(), 0.75);
}

}
