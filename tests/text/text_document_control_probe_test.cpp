/*
 * Drives a separate probe process over its standard input and output, one compact JSON object per
 * line. The test starts the probe on a real file, then sends requests strictly one after another,
 * each waiting for its answer. The handle and content tokens taken from earlier answers feed the
 * later requests, so the steps cannot be reordered.
 */
#include "tests/text/session_fixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace text_test {
namespace {

// The probe answers one line per request line, in order, until its input closes.
class Control_probe_test : public Session_fixture {
protected:
    void start(const QStringList& files)
    {
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                    QStringList{QStringLiteral("control")} + files);
        ASSERT_TRUE(probe.waitForStarted(60000));
    }

    QJsonObject ask(const QJsonObject& request)
    {
        // Compact JSON holds no raw line breaks, so the added newline alone marks the end of the
        // request.
        probe.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        // Output may arrive in pieces, so this waits until a whole line is buffered. The 120
        // seconds apply to each wait; a timeout or a dead probe records a failure and returns an
        // empty object.
        while (!probe.canReadLine()) {
            if (!probe.waitForReadyRead(120000)) {
                ADD_FAILURE() << "no answer to " << QJsonDocument(request).toJson().toStdString();
                return {};
            }
        }
        const QByteArray line = probe.readLine();
        lines.append(line);
        return QJsonDocument::fromJson(line).object();
    }

    QProcess probe;
    QByteArrayList lines;
};

TEST_F(Control_probe_test, routed_reads_see_typing_and_go_stale_while_execute_reaches_replace_source)
{
    const QString file = write(QStringLiteral("notes.txt"), "\xe2\x82\xac\xc3\xa9 line\nsecond\n");
    ASSERT_NO_FATAL_FAILURE(start({file}));

    const QJsonObject listed = ask({{"action", "list_documents"}, {"args", QJsonObject()}});
    ASSERT_TRUE(listed.value("ok").toBool()) << lines.last().toStdString();
    const QJsonObject row = listed.value("payload").toObject().value("documents").toArray().at(0).toObject();
    const QString handle = row.value("document_handle").toString();
    ASSERT_FALSE(handle.isEmpty());

    // The file opens with a 3-byte and a 2-byte scalar. Both need 5 bytes, so a 4-byte window
    // returns only the first and continues at offset 3.
    const QJsonObject first = ask(
        {{"action", "read_source"}, {"args", QJsonObject{{"document_handle", handle}, {"max_bytes", 4}}}});
    ASSERT_TRUE(first.value("ok").toBool()) << lines.last().toStdString();
    const QJsonObject page = first.value("payload").toObject();
    EXPECT_EQ(page.value("source").toString(), QString::fromUtf8("\xe2\x82\xac"));
    EXPECT_EQ(page.value("next_byte_offset").toString(), "3");
    const QJsonObject token = page.value("content_token").toObject();

    EXPECT_EQ(lines.last().trimmed(), QJsonDocument(first).toJson(QJsonDocument::Compact));
    const QJsonObject typed = ask({{"type", QJsonObject{{"path", file}, {"text", "typed"}}}});
    EXPECT_EQ(typed, QJsonObject({{"ok", true}}));

    // The token dates from before the typing, so the second page is refused although the handle
    // itself is still good.
    const QJsonObject stale = ask({{"action", "read_source"},
                                   {"args", QJsonObject{{"document_handle", handle},
                                                        {"byte_offset", "3"},
                                                        {"expected_content_token", token}}}});
    EXPECT_EQ(stale.value("error_code").toString(), "stale");

    const QJsonObject fresh =
        ask({{"action", "read_source"}, {"args", QJsonObject{{"document_handle", handle}}}});
    ASSERT_TRUE(fresh.value("ok").toBool());
    EXPECT_TRUE(fresh.value("payload").toObject().value("source").toString().endsWith("second\ntyped"));
    const QJsonObject current = fresh.value("payload").toObject().value("content_token").toObject();

    const QJsonObject edit{
        {"document_handle", handle}, {"expected_content_token", current}, {"source", "whole"}};
    // The same edit is sent both ways. The refused attempt changes nothing, so its token still
    // matches when `execute` applies it.
    EXPECT_EQ(ask({{"action", "replace_source"}, {"args", edit}}).value("error_code").toString(),
              "unknown_action");
    const QJsonObject replaced = ask({{"execute", "replace_source"}, {"args", edit}});
    EXPECT_TRUE(replaced.value("ok").toBool()) << lines.last().toStdString();
    const QJsonObject after =
        ask({{"action", "read_source"}, {"args", QJsonObject{{"document_handle", handle}}}});
    EXPECT_EQ(after.value("payload").toObject().value("source").toString(), "whole");

    // End of input is what tells the probe to finish; without it the wait below would run out.
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
}

}
}
