#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/workspace_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <random>

namespace text_test {
namespace {

using Churn_kill_test = Session_fixture;

// The text churn writes: "line 1\n" up to "line N\n".
QByteArray churned_lines(qint64 count)
{
    QByteArray text;
    for (qint64 line = 1; line <= count; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    return text;
}

// Kills the churning probe right after a seeded number of its answers, and a seeded moment later, so that
// the kill lands at different steps of the next checkpoint; every restore must find what was reported.
TEST_F(Churn_kill_test, every_kill_leaves_a_workspace_that_restores_with_all_reported_lines)
{
    const QString directory = path(QStringLiteral("churn"));
    std::mt19937 random(7211);
    qint64 reported = 0;
    for (int moment = 0; moment < 40; ++moment) {
        SCOPED_TRACE(moment);
        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                    {QStringLiteral("workspace"), QStringLiteral("churn"), directory});
        const int answers = 1 + int(random() % 4);
        int seen = 0;
        qint64 printed = 0;
        // Whole lines only: a kill may cut the last one short.
        const auto take_line = [&] {
            const QByteArray line = probe.readLine();
            if (!line.endsWith('\n'))
                return;
            const QJsonObject answer = QJsonDocument::fromJson(line).object();
            ++seen;
            printed = answer.value(QStringLiteral("lines")).toInteger();
            if (answer.value(QStringLiteral("checkpointed")).toBool())
                reported = printed;
        };
        while (seen < answers && probe.waitForReadyRead(60000))
            while (seen < answers && probe.canReadLine())
                take_line();
        ASSERT_EQ(seen, answers) << probe.readAllStandardError().toStdString();
        volatile quint64 spin = 0;
        for (quint32 i = random() % 4000000; i > 0; --i)
            spin = spin + i;
        probe.kill();
        ASSERT_TRUE(probe.waitForFinished(60000));
        ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << "the probe ended on its own";
        // What the probe printed while the kill was on its way counts too.
        while (probe.canReadLine())
            take_line();

        QVX_text_document_manager restored;
        ASSERT_TRUE(restored.restore_workspace(directory)) << restored.workspace_error_text().toStdString();
        ASSERT_EQ(restored.open_text_document_ids().size(), 1);
        const QByteArray text =
            restored.session_for_document_id(restored.open_text_document_ids().value(0))->document_bytes();
        const qint64 kept = text.count('\n');
        EXPECT_EQ(text, churned_lines(kept)) << "whole lines in order";
        EXPECT_GE(kept, reported) << "a reported checkpoint is never lost";
        EXPECT_LE(kept, printed + 1) << "at most the checkpoint in flight";
        for (const QString& name : QDir(directory).entryList({QStringLiteral("*.qvxtext")}, QDir::Files)) {
            QString error;
            EXPECT_TRUE(qvx::text::workspace::read_record(directory, name, nullptr, error, nullptr))
                << name.toStdString() << ": " << error.toStdString();
        }
        reported = kept;
    }
}

}
}
