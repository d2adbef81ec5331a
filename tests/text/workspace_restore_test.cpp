/*
 * Checks what a manager brings back from a stored workspace, and that a workspace it can't accept
 * restores nothing at all. The fixture writes real workspaces through write_workspace, from a
 * manifest that a test may alter first and from records taken from live sessions; a new manager or
 * a text_doc_probe process then reads them. The manifest holds ids, views and counters while the
 * records hold the texts, so a test can make the two disagree without touching a record. The later
 * tests cross process borders: the probe answers in JSON, and a forked child holds the workspace
 * lock.
 */
#include "tests/support/process_signal.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"
#include "text/workspace_store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QLockFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace text_test {
namespace {

using qvx::text::workspace::Record;

// Two stored documents, "doc-a" (edited) and "doc-b", with one view each; tests change the manifest.
class Workspace_restore_test : public Session_fixture {
protected:
    QString workspace() const { return path(QStringLiteral("workspace")); }

    // Builds a record from a short-lived session that loads the file. The edit is made in the
    // session alone and never saved, so the file keeps its old text and the document comes back
    // dirty.
    Record record_for(const QString& id, const QString& file, const char* edit)
    {
        QVX_text_document_session session(id);
        session.set_recovery_draft_directory(drafts());
        QString code;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(session.load_from_path(file, &code)) << code.toStdString();
        if (edit)
            append(session, edit);
        // The order is metadata, current bytes, then the capture of the last saved state, which
        // belongs to the text before the edit.
        return {session.workspace_metadata(), session.encoded_document_bytes(),
                session.save_baseline().capture};
    }

    // The state is the caller's own map; the 7 is there to be recognised when text_view_state
    // returns it after the restore.
    static QJsonObject view(const QString& view_id, const QString& document_id)
    {
        return {{QStringLiteral("view_id"), view_id},
                {QStringLiteral("document_id"), document_id},
                {QStringLiteral("placement_key"), QStringLiteral("main")},
                {QStringLiteral("state"), QJsonObject{{QStringLiteral("first_line"), 7}}}};
    }

    QJsonObject manifest() const
    {
        // The counters are stored as strings, and a number in their place is refused. The values
        // 4, 5 and 6 differ so that a mix-up shows: the next view opened after a restore must get
        // 6.
        return {
            {QStringLiteral("open_document_ids"),
             QJsonArray{QStringLiteral("doc-a"), QStringLiteral("doc-b")}},
            {QStringLiteral("views"), QJsonArray{view(QStringLiteral("view-a"), QStringLiteral("doc-a")),
                                                 view(QStringLiteral("view-b"), QStringLiteral("doc-b"))}},
            {QStringLiteral("active_view"), QStringLiteral("view-b")},
            {QStringLiteral("next_untitled"), QStringLiteral("4")},
            {QStringLiteral("next_document"), QStringLiteral("5")},
            {QStringLiteral("next_view"), QStringLiteral("6")}};
    }

    // Without records it stores the two default documents. It returns void so that it can use
    // ASSERT, which ends only this function; callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void store(const QJsonObject& stored_manifest, QHash<QString, Record> records = {})
    {
        if (records.isEmpty())
            records = {
                {QStringLiteral("doc-a"),
                 record_for(QStringLiteral("doc-a"), write(QStringLiteral("a.txt"), "alpha\n"), "typed\n")},
                {QStringLiteral("doc-b"),
                 record_for(QStringLiteral("doc-b"), write(QStringLiteral("b.txt"), "beta\n"), nullptr)}};
        // The empty arguments are the names of records from an earlier commit and the check made
        // before committing. With no earlier names, the records have to cover both documents in
        // the manifest.
        const auto result =
            qvx::text::workspace::write_workspace(workspace(), stored_manifest, records, {}, {});
        ASSERT_TRUE(result.ok) << result.error.toStdString();
    }

    // A failed restore must leave the manager empty yet configured, with the reason in its error
    // text. The second call on the same manager shows that the failure sticks.
    void expect_failed_restore(const QString& error)
    {
        QVX_text_document_manager manager;
        EXPECT_FALSE(manager.restore_workspace(workspace()));
        EXPECT_TRUE(manager.workspace_configured());
        EXPECT_EQ(manager.workspace_error_text(), error);
        EXPECT_TRUE(manager.open_text_document_ids().isEmpty()) << "all or nothing";
        EXPECT_EQ(manager.model()->count(), 0);
        EXPECT_TRUE(manager.active_view_id().isEmpty());
        EXPECT_FALSE(manager.restore_workspace(workspace())) << "a failed workspace stays failed";
    }
};

TEST_F(Workspace_restore_test, stored_documents_views_and_counters_come_back)
{
    ASSERT_NO_FATAL_FAILURE(store(manifest()));
    QVX_text_document_manager manager;
    ASSERT_TRUE(manager.restore_workspace(workspace())) << manager.workspace_error_text().toStdString();
    EXPECT_TRUE(manager.workspace_error_text().isEmpty());
    // Sorted because the order of the open documents is not part of what this test checks.
    QStringList ids = manager.open_text_document_ids();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("doc-a"), QStringLiteral("doc-b")}));
    // Only doc-a was edited before it was stored; doc-b matches its file and must come back
    // unmodified.
    EXPECT_EQ(manager.dirty_text_document_ids(), QStringList{QStringLiteral("doc-a")});
    EXPECT_EQ(manager.session_for_document_id(QStringLiteral("doc-a"))->encoded_document_bytes(),
              QByteArray("alpha\ntyped\n"));
    EXPECT_EQ(manager.active_view_id(), QStringLiteral("view-b"));
    EXPECT_EQ(manager.model()->count(), 2);
    EXPECT_EQ(manager.text_view_state(QStringLiteral("view-a")),
              (QVariantMap{{QStringLiteral("first_line"), 7}}));
    // The stored next_view is "6", so the first view opened after the restore gets serial 6.
    // Starting again from 1 could hand out an id that a restored view already has.
    EXPECT_EQ(manager.open_text_view(QStringLiteral("doc-a")),
              QVX_text_document_manager::make_view_id(QStringLiteral("doc-a"), 6))
        << "the view counter continues";
    EXPECT_FALSE(manager.restore_workspace(workspace())) << "a second restore is refused";

    // A directory that does not exist yet is an empty workspace, not an error.
    QVX_text_document_manager empty;
    EXPECT_TRUE(empty.restore_workspace(path(QStringLiteral("new/workspace"))));
    EXPECT_TRUE(empty.open_text_document_ids().isEmpty());
}

// Each case spoils one thing in an otherwise valid manifest, so the error it gives can be traced
// to that one change.
TEST_F(Workspace_restore_test, a_bad_manifest_restores_nothing)
{
    const QString metadata = QStringLiteral("The document recovery workspace has invalid view metadata.");
    const QString invalid_view = QStringLiteral("The document recovery workspace contains an invalid view.");
    // An undefined value removes the key and any other value replaces it, so a single helper
    // covers both missing and wrong members.
    const auto with = [this](const QString& key, const QJsonValue& value) {
        QJsonObject changed = manifest();
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return changed;
    };
    // Leaves view-a intact and changes view-b alone. Setting its view_id to view-a gives a
    // repeated view, and setting its document_id to doc-z gives a view of a document that isn't
    // stored.
    const auto with_view_b = [&](const QString& key, const QJsonValue& value) {
        QJsonObject changed = view(QStringLiteral("view-b"), QStringLiteral("doc-b"));
        if (value.isUndefined())
            changed.remove(key);
        else
            changed.insert(key, value);
        return with(QStringLiteral("views"),
                    QJsonArray{view(QStringLiteral("view-a"), QStringLiteral("doc-a")), changed});
    };
    // Both ends of the serial range are refused: 0, and 18446744073709551615, which is 2^64-1,
    // where counting on by one would wrap round to 0.
    const struct {
        const char* what;
        QJsonObject manifest;
        QString error;
    } cases[] = {
        {"serial 0", with(QStringLiteral("next_view"), QStringLiteral("0")), metadata},
        {"serial 2^64-1", with(QStringLiteral("next_view"), QStringLiteral("18446744073709551615")),
         metadata},
        {"serial as a number", with(QStringLiteral("next_untitled"), 4), metadata},
        {"serial missing", with(QStringLiteral("next_document"), QJsonValue::Undefined), metadata},
        {"views not a list", with(QStringLiteral("views"), QJsonObject()), metadata},
        {"placement missing", with_view_b(QStringLiteral("placement_key"), QJsonValue::Undefined),
         invalid_view},
        {"placement a number", with_view_b(QStringLiteral("placement_key"), 3), invalid_view},
        {"state an array", with_view_b(QStringLiteral("state"), QJsonArray()), invalid_view},
        {"a repeated view", with_view_b(QStringLiteral("view_id"), QStringLiteral("view-a")), invalid_view},
        {"a dangling view", with_view_b(QStringLiteral("document_id"), QStringLiteral("doc-z")),
         invalid_view},
        {"a document without a view",
         with(QStringLiteral("views"), QJsonArray{view(QStringLiteral("view-a"), QStringLiteral("doc-a"))}),
         QStringLiteral("The document recovery workspace contains a document without a view.")},
        {"an unknown active view", with(QStringLiteral("active_view"), QStringLiteral("view-z")),
         QStringLiteral("The document recovery workspace has an invalid active view.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty directory, so nothing stored by the case before can
        // affect the result.
        QDir(workspace()).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(store(c.manifest));
        expect_failed_restore(c.error);
    }

    QDir(workspace()).removeRecursively();
    // The manifest is valid here. The clash lies in the records, where two document ids name the
    // same file, and it must be found although their texts differ.
    const QString same_file = write(QStringLiteral("same.txt"), "same\n");
    store(manifest(), {{QStringLiteral("doc-a"), record_for(QStringLiteral("doc-a"), same_file, nullptr)},
                       {QStringLiteral("doc-b"), record_for(QStringLiteral("doc-b"), same_file, "other\n")}});
    expect_failed_restore(QStringLiteral("The document recovery workspace contains a duplicate file."));

    // Overwrites the manifest by hand, since the store writes only its own version. The empty
    // manifest inside would be invalid too, so the expected error shows that the version is judged
    // first.
    QFile manifest_file(QDir(workspace()).filePath(QStringLiteral("workspace.json")));
    ASSERT_TRUE(manifest_file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    manifest_file.write(R"({"schema_version":2,"manifest":{},"records":{}})");
    manifest_file.close();
    expect_failed_restore(QStringLiteral("The document recovery format is unsupported."));
}

// The callback sees the metadata and bytes of a stored document, and false leaves that document
// out. This is no failure: the restore succeeds with the rest, and since view-b went with doc-b,
// view-a becomes active.
TEST_F(Workspace_restore_test, the_admission_may_refuse_the_active_document)
{
    ASSERT_NO_FATAL_FAILURE(store(manifest()));
    QVX_text_document_manager manager;
    manager.set_text_workspace_restore_admission([](const QJsonObject& metadata, const QByteArray&) {
        return metadata.value(QStringLiteral("document_id")).toString() != QStringLiteral("doc-b");
    });
    ASSERT_TRUE(manager.restore_workspace(workspace()));
    EXPECT_EQ(manager.open_text_document_ids(), QStringList{QStringLiteral("doc-a")});
    EXPECT_EQ(manager.active_view_id(), QStringLiteral("view-a"));
}

// Compares the raw output because parsed objects would compare equal in any member order.
TEST_F(Workspace_restore_test, the_probe_prints_the_restored_documents_in_its_own_member_order)
{
    ASSERT_NO_FATAL_FAILURE(store(manifest()));
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                {QStringLiteral("workspace"), QStringLiteral("restore"), workspace()});
    ASSERT_TRUE(probe.waitForFinished(120000));
    EXPECT_EQ(probe.exitCode(), 0);
    const auto digest = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    };
    // The paths are put in without JSON escaping, so this works for directories whose names need
    // none.
    const QByteArray expected =
        R"({"ok":true,"error":"","documents":[{"document_id":"doc-a","path":")" +
        path(QStringLiteral("a.txt")).toUtf8() + R"(","dirty":true,"current_sha256":")" +
        digest("alpha\ntyped\n") + R"(","bookmarks":[]},{"document_id":"doc-b","path":")" +
        path(QStringLiteral("b.txt")).toUtf8() + R"(","dirty":false,"current_sha256":")" + digest("beta\n") +
        R"(","bookmarks":[]}],"active_view":"view-b","closed_bookmarks":[]})" + '\n';
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), expected.toStdString());
}

// A probe fills a workspace and ends without releasing anything; a fresh probe brings it all back.
TEST_F(Workspace_restore_test, a_crashed_fill_restores_texts_bookmarks_and_the_closed_file_in_a_fresh_process)
{
    const QString probe = QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe");
    // The file begins with a UTF-8 byte order mark. The digest expected below is taken without it,
    // while the file itself must still have it at the end.
    const QString marked = write(QStringLiteral("marked.txt"), "\xEF\xBB\xBFone\ntwo\nthree\nfour\nfive\n");
    const QString plain = write(QStringLiteral("plain.txt"), "alpha\nbeta\n");
    const QString closed = write(QStringLiteral("closed.txt"), "a\nb\nc\nd\ne\n");
    QProcess fill;
    // Bookmarks are given as path:line and appended text as path:text. The closed file gets a
    // bookmark before it is closed, so that its mark has to outlive the document.
    fill.start(probe,
               {QStringLiteral("workspace"), QStringLiteral("fill"), workspace(), marked, plain, closed,
                QStringLiteral("--bookmark"), marked + QStringLiteral(":2"), QStringLiteral("--bookmark"),
                marked + QStringLiteral(":5"), QStringLiteral("--bookmark"), closed + QStringLiteral(":4"),
                QStringLiteral("--append"), marked + QStringLiteral(":six\n"), QStringLiteral("--append"),
                plain + QStringLiteral(":gamma"), QStringLiteral("--close"), closed});
    ASSERT_TRUE(fill.waitForFinished(120000));
    ASSERT_EQ(fill.exitCode(), 0) << fill.readAllStandardError().toStdString();
    EXPECT_EQ(fill.readAllStandardOutput().trimmed(),
              QByteArray(R"({"cancelled":false,"checkpointed":true,"error":""})"));

    QProcess restore;
    restore.start(probe, {QStringLiteral("workspace"), QStringLiteral("restore"), workspace()});
    ASSERT_TRUE(restore.waitForFinished(120000));
    // The message is evaluated only if the check fails, so on success the output is still unread
    // for the next line.
    ASSERT_EQ(restore.exitCode(), 0) << restore.readAllStandardOutput().toStdString();
    const QJsonObject restored = QJsonDocument::fromJson(restore.readAllStandardOutput()).object();
    const auto digest = [](const QByteArray& text) {
        return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    };
    // Keyed by path, because the fill process made the document ids and this test doesn't know
    // them.
    QHash<QString, QJsonObject> documents;
    for (const QJsonValue& value : restored.value(QStringLiteral("documents")).toArray())
        documents.insert(value.toObject().value(QStringLiteral("path")).toString(), value.toObject());
    // The closed file must not come back as a document; it appears only under closed_bookmarks.
    ASSERT_EQ(documents.size(), 2);
    EXPECT_EQ(documents.value(marked).value(QStringLiteral("current_sha256")).toString(),
              digest("one\ntwo\nthree\nfour\nfive\nsix\n"));
    EXPECT_EQ(documents.value(marked).value(QStringLiteral("bookmarks")).toArray(), (QJsonArray{2, 5}));
    EXPECT_TRUE(documents.value(marked).value(QStringLiteral("dirty")).toBool());
    // The last line of this text has no line end, and none may be added on the way through the
    // workspace.
    EXPECT_EQ(documents.value(plain).value(QStringLiteral("current_sha256")).toString(),
              digest("alpha\nbeta\ngamma"));
    EXPECT_EQ(documents.value(plain).value(QStringLiteral("bookmarks")).toArray(), QJsonArray());
    EXPECT_FALSE(restored.value(QStringLiteral("active_view")).toString().isEmpty());
    EXPECT_EQ(restored.value(QStringLiteral("closed_bookmarks")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("identity"), QString(QStringLiteral("file:") + closed)},
                                      {QStringLiteral("path"), closed},
                                      {QStringLiteral("lines"), QJsonArray{4}}}}));
    // The appended line lives only in the workspace, as nothing saved the document.
    EXPECT_EQ(read(marked), QByteArray("\xEF\xBB\xBFone\ntwo\nthree\nfour\nfive\n"))
        << "files stay untouched";
}

// A child holds the workspace lock until the parent kills it.
TEST_F(Workspace_restore_test, a_live_lock_holder_keeps_the_workspace_and_a_killed_one_is_taken_over)
{
    // Stored before the fork, because the lock file needs an existing directory.
    store(manifest());
    // The child sends one byte after it has tried the lock. The parent blocks until then, so its
    // restore can't run before the lock is held.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child leaves through _exit, so it runs neither the rest of the tests nor the parent's
    // cleanup, such as removing the fixture's files.
    if (holder == 0) {
        QLockFile lock(QDir(workspace()).filePath(QStringLiteral("workspace.lock")));
        // A timeout of 0 tries once without waiting; the result goes to the parent, since an
        // assertion in the child would not reach the test's report.
        const char locked = lock.tryLock(0) ? 'y' : 'n';
        if (::write(ready[1], &locked, 1) != 1)
            _exit(1);
        ::pause();
        _exit(0);
    }
    ::close(ready[1]);
    char locked = 0;
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(locked, 'y');

    expect_failed_restore(QStringLiteral("The document recovery workspace is in use."));

    // SIGKILL gives the child no chance to remove its lock file, so the manager finds a lock whose
    // holder is gone and has to take it over.
    ASSERT_EQ(sorvane::test::signal_process(holder, SIGKILL), 0);
    int status = 0;
    // The child must be reaped before the restore. Until then its process id still exists, and the
    // holder could pass for a live process.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    QVX_text_document_manager manager;
    EXPECT_TRUE(manager.restore_workspace(workspace())) << manager.workspace_error_text().toStdString();
    EXPECT_EQ(manager.open_text_document_ids().size(), 2);
}

}
}
