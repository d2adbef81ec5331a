/*
 * Checks which link targets the message log panel opens and which it refuses with a logged error.
 * The panel is created from QML over a real log list and filter proxy, and is given either the
 * real utilities or null. Url_recorder catches what would go to the desktop, so a test compares
 * three things: the returned flag, the URLs opened and the errors logged. The fixture's two files
 * have the same content; one is executable.
 */
#include "framework/qvx_qml_utils.h"
#include "logging/log_entry.h"
#include "logging/log_filter_proxy.h"
#include "logging/log_list_model.h"
#include "tests/logging/logger_test_support.h"
#include "tests/quick/qml_registrations.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Stands in for the desktop's default applications while alive.
class Url_recorder : public QObject {
    Q_OBJECT

public:
    Url_recorder()
    {
        // The handler is called by slot name, so record() has to stay a slot. The schemes include
        // ftp, which the panel must refuse: if it were opened by mistake, the URL would be
        // recorded here and not reach a real application.
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }
    ~Url_recorder() override
    {
        // Handlers are registered for the whole process, so they are removed before this object
        // goes.
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }
    // URLs in the order they were opened; the tests clear it before each case.
    QList<QUrl> opened;

public Q_SLOTS:
    void record(const QUrl& url) { opened.append(url); }

private:
    static QStringList schemes()
    {
        return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                QStringLiteral("ftp")};
    }
};

bool write(const QString& path, QFile::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n") < 0)
        return false;
    file.close();
    // The permissions are set explicitly, so the executable bit does not depend on the defaults
    // for new files.
    return file.setPermissions(permissions);
}

// The logged errors, one a line.
std::string error_texts(const QList<Log_entry>& entries)
{
    QStringList texts;
    for (const Log_entry& entry : entries) {
        // prefix_length is where the message starts in text, so cutting there leaves the bare
        // message without time and level.
        if (entry.level == Log_entry::error)
            texts.append(entry.text.mid(entry.prefix_length));
    }
    return texts.join(QLatin1Char('\n')).toStdString();
}

// The system log panel over a log list of its own, with the real utilities or none.
class Message_log_links : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory_.isValid());
        document_ = directory_.filePath(QStringLiteral("notes.txt"));
        program_ = directory_.filePath(QStringLiteral("run.sh"));
        ASSERT_TRUE(write(document_, QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(write(program_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        sorvane::test::register_start_up_qml_types();
        sorvane::test::initialize_engine_qml_runtimes(engine_);
        proxy_.setSourceModel(&list_);
        // The QML text in panel() finds the proxy and the utilities under these names, so they are
        // set before a panel is created.
        engine_.rootContext()->setContextProperty(QStringLiteral("test_proxy"), &proxy_);
        engine_.rootContext()->setContextProperty(QStringLiteral("test_utils"), &utils_);
    }

    std::unique_ptr<QObject> panel(bool with_utils)
    {
        QQmlComponent component(&engine_);
        // conf_get() hands back the fallback and conf_set() stores nothing, so the panel runs with
        // its default settings. Only the last line differs between the two kinds of panel: utils
        // is the context property or null.
        component.setData(QByteArrayLiteral("import QtQuick\nimport QVX_Framework 1.0\n"
                                            "MessageLog {\n"
                                            "    width: 500; height: 300\n"
                                            "    manager: QtObject {\n"
                                            "        property var log_proxy: test_proxy\n"
                                            "        property int current_log_stream_index: 0\n"
                                            "        function conf_get(key, fallback) { return fallback }\n"
                                            "        function conf_set(key, value) {}\n"
                                            "    }\n"
                                            "    utils: ") +
                              (with_utils ? "test_utils" : "null") + "\n}\n",
                          QUrl::fromLocalFile(QStringLiteral("/message_log.qml")));
        std::unique_ptr<QObject> panel(component.create());
        if (!panel)
            ADD_FAILURE() << component.errorString().toStdString();
        return panel;
    }

    static bool open_link_target(QObject* panel, const QVariant& target)
    {
        QVariant opened;
        // If the call itself fails, opened stays an invalid variant and the result is false, next
        // to the recorded failure.
        EXPECT_TRUE(QMetaObject::invokeMethod(panel, "open_link_target", Q_RETURN_ARG(QVariant, opened),
                                              Q_ARG(QVariant, target)));
        return opened.toBool();
    }

    void append_message(const QString& message)
    {
        Log_entry entry;
        entry.text = QStringLiteral("2026-Dec-16 10:00:00: INFO:     ") + message;
        // Taken from the two sizes, so the offset stays right if the fixed text in front is
        // changed.
        entry.prefix_length = static_cast<std::int32_t>(entry.text.size() - message.size());
        entry.level = Log_entry::info;
        list_.append_batch({entry});
    }

    QTemporaryDir directory_;
    QString document_;
    QString program_;
    QVX_log_list_model list_;
    QVX_log_filter_proxy proxy_;
    QVX_qml_utils utils_;
    Url_recorder desktop_;
    // Declared last and so destroyed first: the QML side is gone before the list, proxy and
    // utilities it points to.
    QQmlEngine engine_;
};

TEST_F(Message_log_links, opens_web_links_and_plain_files_and_refuses_the_rest)
{
    const QString document_url = QUrl::fromLocalFile(document_).toString();
    const QString program_url = QUrl::fromLocalFile(program_).toString();
    const QString folder_url = QUrl::fromLocalFile(directory_.path()).toString();
    const QUrl web(QStringLiteral("https://example.com/a"));
    // An empty opened list also means that the panel must return false. refused holds the targets
    // in the order they are tried, href before raw: the program is reported twice, once as URL and
    // once as path. A plain file with both is opened just once, so raw is only tried when href is
    // empty or refused.
    const struct {
        const char* name;
        QVariant target;
        bool with_utils;
        QList<QUrl> opened;
        QStringList refused;
    } cases[] = {
        {"web link", QVariantMap{{"href", web.toString()}, {"raw", web.toString()}}, true, {web}, {}},
        {"web link without utilities", QVariantMap{{"href", web.toString()}}, false, {web}, {}},
        {"plain file",
         QVariantMap{{"href", document_url}, {"raw", document_}},
         true,
         {QUrl::fromLocalFile(document_)},
         {}},
        {"plain file by its raw text",
         QVariantMap{{"href", ""}, {"raw", document_}},
         true,
         {QUrl::fromLocalFile(document_)},
         {}},
        {"program", QVariantMap{{"href", program_url}, {"raw", program_}}, true, {}, {program_url, program_}},
        {"folder",
         QVariantMap{{"href", folder_url}, {"raw", directory_.path()}},
         true,
         {},
         {folder_url, directory_.path()}},
        {"other scheme", QVariantMap{{"href", "ftp://example.com/x"}}, true, {}, {"ftp://example.com/x"}},
        // Nothing can check a local file without the utilities.
        {"plain file without utilities",
         QVariantMap{{"href", document_url}, {"raw", document_}},
         false,
         {},
         {document_url, document_}},
        {"other scheme without utilities",
         QVariantMap{{"href", "ftp://example.com/x"}},
         false,
         {},
         {"ftp://example.com/x"}},
        {"no target", QVariant::fromValue(nullptr), true, {}, {}},
        {"empty target", QVariantMap{{"href", ""}, {"raw", ""}}, false, {}, {}},
    };
    // Both panels serve all the cases, so an earlier refusal must not affect a later target.
    const auto with_utils = panel(true);
    const auto without_utils = panel(false);
    ASSERT_TRUE(with_utils && without_utils);
    for (const auto& c : cases) {
        desktop_.opened.clear();
        // A fresh recorder for each case keeps the errors of earlier cases out of the comparison.
        sorvane::test::Recorded_entries log;
        EXPECT_EQ(open_link_target(c.with_utils ? with_utils.get() : without_utils.get(), c.target),
                  !c.opened.isEmpty())
            << c.name;
        EXPECT_EQ(desktop_.opened, c.opened) << c.name;
        // The panel logs its own refusals through the QML logger, which marks them.
        const QString prefix = c.with_utils ? QString() : QStringLiteral("[qml_app] ");
        QStringList expected_errors;
        for (const QString& refused : c.refused)
            expected_errors.append(prefix + QStringLiteral("Failed to open path: ") + refused);
        // The texts are compared as one joined string, so a missing, extra or reordered error
        // fails. With no refusals expected, the string must be empty.
        EXPECT_EQ(error_texts(log.entries), expected_errors.join(QLatin1Char('\n')).toStdString()) << c.name;
    }
}

TEST_F(Message_log_links, a_row_opens_the_first_link_of_its_message)
{
    const auto log_panel = panel(true);
    ASSERT_TRUE(log_panel);
    // Both files appear in the first two messages, in opposite order. Row 0 must open the document
    // and leave the program alone. Row 1 starts with the program, which is refused, and must not
    // fall back to the document behind it.
    append_message(QStringLiteral("wrote ") + document_ + QStringLiteral(" after ") + program_);
    append_message(QStringLiteral("hook ") + program_ + QStringLiteral(" then ") + document_);
    append_message(QStringLiteral("no link here"));
    const struct {
        int row;
        // Row 2 has no link, and row 3 lies one past the last of the three messages; both must
        // answer false and open nothing.
        QList<QUrl> opened;
    } rows[] = {{0, {QUrl::fromLocalFile(document_)}}, {1, {}}, {2, {}}, {3, {}}};
    for (const auto& r : rows) {
        desktop_.opened.clear();
        QVariant opened;
        ASSERT_TRUE(QMetaObject::invokeMethod(log_panel.get(), "open_link_for_index",
                                              Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, r.row)));
        EXPECT_EQ(opened.toBool(), !r.opened.isEmpty()) << r.row;
        EXPECT_EQ(desktop_.opened, r.opened) << r.row;
    }
}

}

#include "message_log_links_test.moc"
