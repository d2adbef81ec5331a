/*
 * Checks the QML singleton Logger from outside: small QML objects are compiled from strings, their
 * calls run, and what reaches the process-wide QVX_logger is compared. An engine must pass through
 * qvx_init_logger_qml_runtime() first, since that adds the import path the generated QML needs.
 * Entry_capture listens on the shared logger meanwhile. One test takes the compiled-in resources
 * away from the whole process and has to put them back for the tests after it.
 */
#include "logging/qvx_logger.h"
#include "qvx_logger/qvx_logger_qml_runtime.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Declared outside the unnamed namespace, because inside it they would name new internal functions
// instead of the ones the resource code defines.
int qInitResources_qvx_logger_qmldir();
int qCleanupResources_qvx_logger_qmldir();

namespace {

struct Captured_entry {
    int level;
    QString message;
    unsigned long long stream_id;
};

// Every entry the process logger records while it lives, with the time stamp and level tag cut off.
class Entry_capture {
public:
    Entry_capture()
    {
        // A direct connection runs the lambda inside the emit, so an entry is in the vector by the
        // time the logging call returns. The lambda holds this while the logger is the context
        // object, so the destructor has to disconnect.
        connection_ = QObject::connect(
            QVX_logger::instance(), &QVX_logger::entry_recorded, QVX_logger::instance(),
            [this](const Log_entry& entry) {
                entries.push_back({int(entry.level), entry.text.mid(entry.prefix_length), entry.stream_id});
            },
            Qt::DirectConnection);
    }
    ~Entry_capture() { QObject::disconnect(connection_); }

    std::vector<Captured_entry> entries;

private:
    QMetaObject::Connection connection_;
};

// Component.onCompleted has run by the time this returns, so its log entries can be read at once.
// A compile error is reported here and yields null, which callers must check before they use the
// object.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& body)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport QVX_Logger 1.0\nQtObject {\n" + body + "\n}\n", QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

struct Logger_call {
    const char* call;
    int level;
    const char* message;
};

TEST(Logger_facade, each_call_logs_one_prefixed_entry_at_its_level_on_the_main_stream)
{
    // The doubled backslashes leave the escapes for the QML parser to resolve. In the last call
    // the inner line feed stays while the closing CR LF is cut; an empty string still gives an
    // entry, made of the prefix alone.
    const Logger_call calls[] = {
        {"Logger.info(\"x\")", 4, "[qml_app] x"},
        {"Logger.warning(undefined)", 2, "[qml_app] undefined"},
        {"Logger.error(\"\")", 1, "[qml_app] "},
        {"Logger.debug_info(2.5)", 16, "[qml_app] 2.5"},
        {"Logger.info(\"two\\nlines\\r\\n\")", 4, "[qml_app] two\nlines"},
    };
    QQmlEngine engine;
    ASSERT_TRUE(qvx_init_logger_qml_runtime(engine));
    for (const Logger_call& call : calls) {
        SCOPED_TRACE(call.call);
        // Made afresh for each call and after the engine is ready, so the expected count of one
        // covers this call alone.
        Entry_capture capture;
        const auto object = create(engine, QByteArray("Component.onCompleted: ") + call.call);
        ASSERT_EQ(capture.entries.size(), 1u);
        EXPECT_EQ(capture.entries[0].level, call.level);
        EXPECT_EQ(capture.entries[0].message, QString::fromUtf8(call.message));
        EXPECT_EQ(capture.entries[0].stream_id, 0u);
    }
}

TEST(Logger_facade, level_constants_are_the_log_levels_and_read_only)
{
    QQmlEngine engine;
    ASSERT_TRUE(qvx_init_logger_qml_runtime(engine));
    // Assigning to a read-only property throws in QML, and the catch turns that into a flag the
    // test can read.
    const auto object = create(engine, "property var levels: [Logger.error_level, Logger.warning_level, "
                                       "Logger.info_level, Logger.external_level, Logger.debug_info_level, "
                                       "Logger.debug_warning_level]\n"
                                       "property bool write_refused: false\n"
                                       "Component.onCompleted: { try { Logger.error_level = 7 } "
                                       "catch (failure) { write_refused = true } }");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("levels").toList(), (QVariantList{1, 2, 4, 8, 16, 32}));
    EXPECT_TRUE(object->property("write_refused").toBool());
}

TEST(Logger_facade, preparing_one_engine_twice_adds_the_import_path_once)
{
    QQmlEngine engine;
    EXPECT_TRUE(qvx_init_logger_qml_runtime(engine));
    EXPECT_TRUE(qvx_init_logger_qml_runtime(engine));
    EXPECT_EQ(engine.importPathList().count(QStringLiteral("qrc:/qvx_logger/qml")), 1);
}

TEST(Logger_facade, without_the_module_resources_each_call_fails_with_one_error_line)
{
    qCleanupResources_qvx_logger_qmldir();
    QQmlEngine engine;
    Entry_capture capture;
    const bool first = qvx_init_logger_qml_runtime(engine);
    const bool second = qvx_init_logger_qml_runtime(engine);
    // Comes before the first check, so the resources are back however the checks end; an ASSERT
    // returning earlier would leave later tests without the module.
    qInitResources_qvx_logger_qmldir();
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(engine.importPathList().contains(QStringLiteral("qrc:/qvx_logger/qml")));
    ASSERT_EQ(capture.entries.size(), 2u);
    for (const Captured_entry& entry : capture.entries) {
        EXPECT_EQ(entry.level, 1);
        EXPECT_EQ(entry.message, QStringLiteral("qvx_logger resources are unavailable. Missing resource: "
                                                ":/qvx_logger/qml/QVX_Logger/qmldir"));
    }
}

TEST(Logger_facade, module_description_lists_exactly_the_singleton_and_the_list_view)
{
    QFile qmldir(QStringLiteral(":/qvx_logger/qml/QVX_Logger/qmldir"));
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    EXPECT_EQ(qmldir.readAll(), QByteArray("module QVX_Logger\n\nsingleton Logger 1.0 Logger.qml\n"
                                           "LoggerLogListView 1.0 LoggerLogListView.qml\n"));
}

}
