/*
 * Tests how a document manager saves its open documents to a workspace directory and what it tells
 * those who asked for it. A request returns an id at once, and the outcome comes later in a signal
 * carrying that id; a checkpoint begun by the timer's slot sends no such signal. The tests
 * therefore create a signal spy, make the request, wait in the event loop, and then read the
 * directory back from disk. The timer is judged by its reported delay, where -1 means that it is
 * not running.
 */
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/workspace_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

namespace text_test {
namespace {

using qvx::text::workspace::Record;

// A manager on a fresh workspace; the checkpoint timer is fired by calling its slot.
class Workspace_checkpoint_test : public Session_fixture {
protected:
    // Restoring is what gives the manager a workspace: without one, requests are refused, as the
    // last test shows.
    void SetUp() override
    {
        Session_fixture::SetUp();
        ASSERT_TRUE(manager.restore_workspace(workspace()));
    }

    QString workspace() const { return path(QStringLiteral("workspace")); }

    // Makes one request, waits for its signal and returns the answer map. After a timeout the map
    // is empty, so a caller that checks "checkpointed" fails too instead of crashing.
    QVariantMap checkpoint()
    {
        // The spy must exist before the request, or a signal sent early would be missed.
        QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
        const QVariantMap request = manager.request_text_workspace_checkpoint();
        EXPECT_TRUE(request.value(QStringLiteral("accepted")).toBool());
        EXPECT_TRUE(ready.wait(30000));
        // Ties the answer to this request by its id, the only link between the two.
        EXPECT_EQ(ready.value(0).value(0).toString(), request.value(QStringLiteral("request_id")).toString());
        return ready.value(0).value(1).toMap();
    }

    // Reads the text from disk, not from the manager, so it shows what a later start would find.
    // An id without a record gives empty bytes.
    QByteArray stored_text(const QString& document_id) const
    {
        const auto loaded = qvx::text::workspace::read_workspace(workspace());
        EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
        return loaded.records.value(document_id).current_bytes;
    }

    // Takes the first open document, so it suits tests that have just one.
    QVX_text_document_session* only_session() const
    {
        return manager.session_for_document_id(manager.open_text_document_ids().value(0));
    }

    // Each test gets its own manager. As a member of the derived class, it is destroyed before the
    // members of Session_fixture.
    QVX_text_document_manager manager;
};

// Follows one document through a cancelled capture, a timed checkpoint and a request that finds
// nothing new to store.
TEST_F(Workspace_checkpoint_test, typing_during_a_capture_cancels_it_and_a_checkpoint_follows_the_last_edit)
{
    // Three slices of 65536 bytes, so the capture cannot finish in one read and the edit below can
    // fall into the middle of it.
    manager.open_text_document_from_text(QString(3 * 65536, QLatin1Char('a')));
    QVX_text_document_session* session = only_session();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(manager.workspace_checkpoint_delay(), 1500);

    QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    manager.request_text_workspace_checkpoint();
    // Calls the timer's slot directly instead of waiting out the 1500 ms.
    manager.begin_workspace_checkpoint();
    EXPECT_EQ(manager.workspace_checkpoint_delay(), -1) << "a running checkpoint stops the timer";
    // Changes the text before the event loop has run again, while the capture is still open.
    append(*session, "typed");
    ASSERT_TRUE(ready.wait(30000));
    const QVariantMap answer = ready.value(0).value(1).toMap();
    // A cancelled checkpoint is neither a success nor an error: both flags are read, and the error
    // text has to stay empty.
    EXPECT_FALSE(answer.value(QStringLiteral("checkpointed")).toBool());
    EXPECT_TRUE(answer.value(QStringLiteral("cancelled")).toBool());
    EXPECT_TRUE(answer.value(QStringLiteral("error")).toString().isEmpty());
    // The manifest must not appear for a capture that was given up, since it would describe text
    // that was never stored whole.
    EXPECT_FALSE(QFileInfo::exists(workspace() + QStringLiteral("/workspace.json")));
    EXPECT_EQ(manager.workspace_checkpoint_delay(), 1500) << "the edit schedules the next checkpoint";

    append(*session, "!");
    EXPECT_EQ(manager.workspace_checkpoint_delay(), 1500) << "every edit restarts the delay";
    // A second spy, because the first already holds the answer to the cancelled request.
    QSignalSpy silent(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    manager.begin_workspace_checkpoint();
    // No signal announces a timed checkpoint, so the test polls for the manifest, which did not
    // exist until now.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(workspace() + QStringLiteral("/workspace.json")); }, 30000));
    EXPECT_TRUE(silent.isEmpty()) << "a timed checkpoint answers no request";
    EXPECT_EQ(stored_text(session->document_id()), QByteArray(3 * 65536, 'a') + QByteArray("typed!"));
    EXPECT_EQ(manager.workspace_checkpoint_delay(), -1);

    // A request with no edit since the last checkpoint must still be answered, and as a success.
    const QVariantMap current = checkpoint();
    EXPECT_TRUE(current.value(QStringLiteral("checkpointed")).toBool());
    EXPECT_FALSE(current.value(QStringLiteral("cancelled")).toBool());
}

// A change of view state alone must not cost a rewrite of the document's text.
TEST_F(Workspace_checkpoint_test, an_idle_checkpoint_rewrites_only_the_manifest)
{
    manager.open_text_document_from_text(QStringLiteral("kept\n"));
    ASSERT_TRUE(checkpoint().value(QStringLiteral("checkpointed")).toBool());
    const QStringList entries = directory_entries(workspace());
    // The inode number tells a file left alone from one replaced under the same name, which the
    // name and the content cannot show.
    const auto inode = [](const QString& file) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0) << file.toStdString();
        return status.st_ino;
    };
    // Remembers the inode of each record file by name, to be compared after the second checkpoint.
    QHash<QString, ino_t> records;
    for (const QString& name : entries)
        if (name.endsWith(QStringLiteral(".qvxtext")))
            records.insert(name, inode(workspace() + QLatin1Char('/') + name));
    ASSERT_EQ(records.size(), 1);
    const ino_t manifest = inode(workspace() + QStringLiteral("/workspace.json"));

    const QString active = manager.active_view_id();
    // Changes only the view, which is kept in the manifest, and still starts the timer.
    manager.set_text_view_state(active, {{QStringLiteral("first_line"), 12}});
    EXPECT_EQ(manager.workspace_checkpoint_delay(), 1500);
    const QVariantMap answer = checkpoint();
    EXPECT_TRUE(answer.value(QStringLiteral("checkpointed")).toBool());
    // The same names as before: no record was added or removed, and no temporary file was left
    // behind.
    EXPECT_EQ(directory_entries(workspace()), entries);
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        EXPECT_EQ(inode(workspace() + QLatin1Char('/') + it.key()), it.value()) << "record untouched";
    // Another inode means that a new file took the manifest's place; it was not written over in
    // place.
    EXPECT_NE(inode(workspace() + QStringLiteral("/workspace.json")), manifest);
    const auto loaded = qvx::text::workspace::read_workspace(workspace());
    ASSERT_TRUE(loaded.ok);
    const QJsonObject view = loaded.manifest.value(QStringLiteral("views")).toArray().at(0).toObject();
    EXPECT_EQ(view.value(QStringLiteral("state")).toObject().value(QStringLiteral("first_line")).toInt(), 12);
    EXPECT_EQ(view.value(QStringLiteral("view_id")).toString(), active);
}

TEST_F(Workspace_checkpoint_test, a_large_document_is_read_in_bounded_slices)
{
    // One byte over 1 MiB, so that the last slice holds a single byte and a rounding mistake would
    // show.
    const qint64 size = 1024 * 1024 + 1;
    manager.open_text_document_from_text(QString(size, QLatin1Char('x')));
    quint64 requests = 0;
    quint64 captured = 0;
    // The observer writes to the two locals by reference, so they must outlive the checkpoint. Its
    // last two numbers are not used here.
    manager.set_checkpoint_statistics_observer(
        [&](quint64 range_requests, quint64 captured_bytes, quint64, quint64) {
            requests = range_requests;
            captured = captured_bytes;
        });
    ASSERT_TRUE(checkpoint().value(QStringLiteral("checkpointed")).toBool());
    EXPECT_EQ(captured, quint64(size));
    // Rounds up: (1048577 + 65535) / 65536 = 17, that is 16 full slices and one of a single byte.
    EXPECT_EQ(requests, quint64((size + 65535) / 65536)) << "no slice is larger than 65536 bytes";
    EXPECT_EQ(stored_text(only_session()->document_id()), QByteArray(size, 'x'));
}

// Takes a file with a byte order mark through a record, a restored manager, an edit and a new
// checkpoint.
TEST_F(Workspace_checkpoint_test, a_byte_order_mark_is_stored_before_the_text)
{
    QVX_text_document_session loaded(QStringLiteral("doc-bom"));
    loaded.set_recovery_draft_directory(drafts());
    QString code;
    ASSERT_TRUE(loaded.load_from_path(write(QStringLiteral("bom.txt"), "\xEF\xBB\xBFtext\n"), &code));
    const QString directory = path(QStringLiteral("bom"));
    // The record holds the encoded bytes, mark included, next to the session's metadata and the
    // capture it was last saved as.
    const Record record{loaded.workspace_metadata(), loaded.encoded_document_bytes(),
                        loaded.save_baseline().capture};
    // Writes the workspace without a manager. The ids have to agree: the view names the document,
    // the active view names the view, and the record is filed under the document's id.
    ASSERT_TRUE(qvx::text::workspace::write_workspace(
                    directory,
                    {{QStringLiteral("open_document_ids"), QJsonArray{QStringLiteral("doc-bom")}},
                     {QStringLiteral("views"),
                      QJsonArray{QJsonObject{{QStringLiteral("view_id"), QStringLiteral("view-bom")},
                                             {QStringLiteral("document_id"), QStringLiteral("doc-bom")},
                                             {QStringLiteral("placement_key"), QStringLiteral("main")},
                                             {QStringLiteral("state"), QJsonObject{}}}}},
                     {QStringLiteral("active_view"), QStringLiteral("view-bom")},
                     {QStringLiteral("next_untitled"), QStringLiteral("1")},
                     {QStringLiteral("next_document"), QStringLiteral("1")},
                     {QStringLiteral("next_view"), QStringLiteral("1")}},
                    {{QStringLiteral("doc-bom"), record}}, {}, {})
                    .ok);
    QVX_text_document_manager restored;
    ASSERT_TRUE(restored.restore_workspace(directory)) << restored.workspace_error_text().toStdString();
    QVX_text_document_session* session = restored.session_for_document_id(QStringLiteral("doc-bom"));
    ASSERT_NE(session, nullptr);
    // The edit makes the stored record out of date, so the checkpoint has to build the bytes anew
    // from the restored session.
    append(*session, "more\n");
    QSignalSpy ready(&restored, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    restored.request_text_workspace_checkpoint();
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());
    const auto stored = qvx::text::workspace::read_workspace(directory);
    ASSERT_TRUE(stored.ok) << stored.error.toStdString();
    // The three bytes of the mark must stand once, at the very front, with the added line at the
    // end.
    EXPECT_EQ(stored.records.value(QStringLiteral("doc-bom")).current_bytes,
              QByteArray("\xEF\xBB\xBFtext\nmore\n"));
}

TEST_F(Workspace_checkpoint_test,
       a_checkpoint_stays_current_until_a_change_and_a_released_request_gets_no_answer)
{
    manager.open_text_document_from_text(QStringLiteral("text\n"));
    QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    // Both requests are made before the test waits, so they are pending together.
    const QString released =
        manager.request_text_workspace_checkpoint().value(QStringLiteral("request_id")).toString();
    const QString answered =
        manager.request_text_workspace_checkpoint().value(QStringLiteral("request_id")).toString();
    EXPECT_NE(released, answered);
    // Withdraws the first request only; the second must still be answered.
    manager.release_text_workspace_checkpoint(released);
    ASSERT_TRUE(ready.wait(30000));
    // Exactly one signal: the released request must not be answered along with the other.
    ASSERT_EQ(ready.size(), 1);
    EXPECT_EQ(ready.value(0).value(0).toString(), answered);
    EXPECT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());
    EXPECT_TRUE(manager.text_workspace_checkpoint_is_current(answered));
    // A released id is not current even though the checkpoint itself is.
    EXPECT_FALSE(manager.text_workspace_checkpoint_is_current(released));

    append(*only_session(), "more");
    EXPECT_FALSE(manager.text_workspace_checkpoint_is_current(answered)) << "an edit outdates it";
    // Releasing an id that was already answered and outdated must not make it current again.
    manager.release_text_workspace_checkpoint(answered);
    EXPECT_FALSE(manager.text_workspace_checkpoint_is_current(answered));
}

// A killed churning process leaves a workspace holding every line it reported checkpointed.
TEST_F(Workspace_checkpoint_test, churn_survives_a_kill_and_continues_its_lines)
{
    const QString directory = path(QStringLiteral("churn"));
    // Starts the probe on the directory, collects the given number of JSON answers and kills it.
    // Fewer lines come back if the probe stays silent for 30 seconds, so callers check the size
    // first.
    const auto churn = [&](int answers) {
        QProcess probe;
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                    {QStringLiteral("workspace"), QStringLiteral("churn"), directory});
        QList<QJsonObject> lines;
        // One wake-up can bring several lines or only part of one, hence the inner loop over
        // complete lines.
        while (lines.size() < answers && probe.waitForReadyRead(30000))
            while (probe.canReadLine() && lines.size() < answers)
                lines.append(QJsonDocument::fromJson(probe.readLine()).object());
        // Ends the process without a chance to finish its writing; waiting for its end then keeps
        // it from writing while the test reads the directory.
        probe.kill();
        probe.waitForFinished(30000);
        return lines;
    };
    // Counts the line breaks in the one stored document; -1 stands for no record at all.
    const auto stored_lines = [&] {
        const auto loaded = qvx::text::workspace::read_workspace(directory);
        EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
        EXPECT_EQ(loaded.records.size(), 1);
        return loaded.records.isEmpty() ? -1 : loaded.records.cbegin()->current_bytes.count('\n');
    };
    const QList<QJsonObject> first = churn(5);
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first.constFirst().value(QStringLiteral("lines")).toInt(), 1);
    qint64 reported = 0;
    // Keeps the line count of the last answer that was really checkpointed and passes over the
    // others.
    for (const QJsonObject& answer : first)
        if (answer.value(QStringLiteral("checkpointed")).toBool())
            reported = answer.value(QStringLiteral("lines")).toInt();
    ASSERT_GT(reported, 0);
    const qint64 kept = stored_lines();
    // No reported line may be lost. The upper bound leaves room for one line that the probe added
    // and stored after its last answer was read: if that answer said 5, then 6 is allowed.
    EXPECT_GE(kept, reported);
    EXPECT_LE(kept, first.constLast().value(QStringLiteral("lines")).toInt() + 1);

    const QList<QJsonObject> second = churn(1);
    ASSERT_EQ(second.size(), 1);
    // The restarted probe must build on the stored text: with 6 lines kept, its first answer says
    // 7.
    EXPECT_EQ(second.constFirst().value(QStringLiteral("lines")).toInt(), kept + 1);
}

TEST_F(Workspace_checkpoint_test, a_lost_unchanged_record_is_written_afresh_once)
{
    manager.open_text_document_from_text(QStringLiteral("kept\n"));
    append(*only_session(), "typed\n");
    ASSERT_TRUE(checkpoint().value(QStringLiteral("checkpointed")).toBool());
    // Deletes the record files behind the manager's back, while it still takes the text as stored.
    for (const QString& name : directory_entries(workspace()))
        if (name.endsWith(QStringLiteral(".qvxtext"))) {
            ASSERT_TRUE(QFile::remove(workspace() + QLatin1Char('/') + name));
        }
    // Gives the checkpoint something to save without touching the text, so the record would
    // normally be reused.
    manager.set_text_view_state(manager.active_view_id(), {{QStringLiteral("first_line"), 3}});
    const QVariantMap answer = checkpoint();
    EXPECT_TRUE(answer.value(QStringLiteral("checkpointed")).toBool())
        << answer.value("error").toString().toStdString();
    // The text comes back complete from the open session, the only place that still holds it.
    EXPECT_EQ(stored_text(only_session()->document_id()), QByteArray("kept\ntyped\n"));
}

// An unusable workspace writes nothing; requests say whether any text would be lost.
TEST_F(Workspace_checkpoint_test, an_unavailable_workspace_answers_by_dirty_state_alone)
{
    // A plain file stands where the workspace directory should be, so restoring must fail.
    const QString blocked = write(QStringLiteral("blocked"), "a file, not a directory");
    QVX_text_document_manager failed;
    EXPECT_FALSE(failed.restore_workspace(blocked));
    // A workspace that failed still counts as configured, so requests are accepted and answered,
    // not refused.
    ASSERT_TRUE(failed.workspace_configured());
    const QString error = failed.workspace_error_text();
    ASSERT_FALSE(error.isEmpty());
    const auto answer = [&] {
        QSignalSpy ready(&failed, &QVX_text_document_manager::text_workspace_checkpoint_ready);
        failed.request_text_workspace_checkpoint();
        EXPECT_TRUE(ready.wait(30000));
        return ready.value(0).value(1).toMap();
    };
    // With no unsaved text there is nothing to lose, so the answer is a success although nothing
    // was written.
    EXPECT_EQ(answer(), (QVariantMap{{QStringLiteral("checkpointed"), true},
                                     {QStringLiteral("cancelled"), false},
                                     {QStringLiteral("error"), QString()}}));
    failed.open_text_document_from_text(QStringLiteral("unsaved"));
    append(*failed.session_for_document_id(failed.open_text_document_ids().value(0)), "typed");
    ASSERT_FALSE(failed.dirty_text_document_ids().isEmpty());
    EXPECT_EQ(failed.workspace_checkpoint_delay(), -1) << "no timer runs for an unusable workspace";
    // Now that there is unsaved text, the answer fails and passes on the error that restoring
    // reported.
    EXPECT_EQ(answer(), (QVariantMap{{QStringLiteral("checkpointed"), false},
                                     {QStringLiteral("cancelled"), false},
                                     {QStringLiteral("error"), error}}));
    // The file in the way must come through both requests unchanged.
    EXPECT_EQ(read(blocked), QByteArray("a file, not a directory"));
}

// Uses no fixture, since the fixture would set up a workspace.
TEST(Workspace_checkpoint, requests_without_a_workspace_are_refused)
{
    QVX_text_document_manager manager;
    // The refusal comes in the return value itself and carries no request id, so there is no
    // signal to wait for.
    EXPECT_EQ(
        manager.request_text_workspace_checkpoint(),
        (QVariantMap{{QStringLiteral("accepted"), false},
                     {QStringLiteral("error"), QStringLiteral("Document recovery is not configured.")}}));
    // This manager never gave out an id, so even one that looks valid is not current.
    EXPECT_FALSE(manager.text_workspace_checkpoint_is_current(QStringLiteral("text-workspace-1")));
}

}
}
