/*
 * Checks how a manager with a configured workspace closes views and documents: a close is first
 * recorded, and carried out only once a checkpoint has committed a workspace without the closed
 * item. The fixture begins with one dirty document already on disk, and the tests compare what the
 * manager holds in memory with the manifest read back from the directory. Held closes finish from
 * the event loop, so the tests wait on a signal or a condition between asking for a close and
 * checking its result. The last two tests build their own manager, one whose workspace failed to
 * open and one without a workspace, where no commit holds the close back.
 */
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"
#include "text/workspace_store.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

namespace text_test {
namespace {

// Compared in full with both the session's and the manager's error text, so a change of wording in
// the manager has to be made here too.
const QString changed_before_close =
    QStringLiteral("The document changed before its close could be completed. It remains open.");

// A manager on a fresh workspace holding one dirty untitled document that a checkpoint has stored.
class Workspace_close_test : public Session_fixture {
protected:
    // A fatal failure in here keeps the test body from running, so the bodies can rely on one open
    // document that the stored manifest names.
    void SetUp() override
    {
        Session_fixture::SetUp();
        // Ties the manager to the directory; without this step closes would happen at once and
        // there would be no manifest to compare with.
        ASSERT_TRUE(manager.restore_workspace(workspace()));
        manager.open_text_document_from_text(QStringLiteral("kept\n"));
        document = manager.open_text_document_ids().value(0);
        append(session(), "typed\n");
        // The spy must exist before the request, because it records only signals emitted after it
        // is connected.
        QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
        manager.request_text_workspace_checkpoint();
        ASSERT_TRUE(ready.wait(30000));
        // The signal reports the end of a checkpoint, not its success: argument 0 is the request
        // id and argument 1 a map that holds the outcome.
        ASSERT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());
        ASSERT_EQ(stored_document_ids(), QStringList{document});
    }

    QString workspace() const { return path(QStringLiteral("workspace")); }

    // Call this only while the document is open, as the looked-up pointer is dereferenced
    // directly.
    QVX_text_document_session& session() const { return *manager.session_for_document_id(document); }

    // Reads the manifest from disk instead of asking the manager, so it shows what a restart at
    // this moment would find.
    QStringList stored_document_ids() const
    {
        const auto loaded = qvx::text::workspace::read_workspace(workspace());
        EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
        QStringList ids;
        for (const QJsonValue& id : loaded.manifest.value(QStringLiteral("open_document_ids")).toArray())
            ids.append(id.toString());
        return ids;
    }

    // The manifest lists documents as plain ids but views as objects, so the id is picked out of
    // each one. The order is the manifest's.
    QStringList stored_view_ids() const
    {
        const auto loaded = qvx::text::workspace::read_workspace(workspace());
        QStringList ids;
        for (const QJsonValue& view : loaded.manifest.value(QStringLiteral("views")).toArray())
            ids.append(view.toObject().value(QStringLiteral("view_id")).toString());
        return ids;
    }

    // An edit that reaches the editor although the document is read-only, as a racing writer would.
    void force_edit(const char* text)
    {
        // The message goes straight to the editor that owns the buffer, past the manager and the
        // session, which is how the edit escapes the hold that a pending close puts on the
        // document.
        Quillpane_item* editor = session().document_buffer()->document_owner();
        // The former state is put back after the edit, so a later check that the session is
        // editable again tests the manager and not this helper.
        const sptr_t read_only = editor->send(SCI_GETREADONLY);
        editor->send(SCI_SETREADONLY, 0);
        append(session(), text);
        editor->send(SCI_SETREADONLY, static_cast<uptr_t>(read_only));
    }

    QVX_text_document_manager manager;
    QString document;
};

// The document has a single view, so closing that view means closing the document, and both have
// to wait for the commit.
TEST_F(Workspace_close_test, the_last_view_closes_only_after_a_commit_without_its_document)
{
    const QString view = manager.active_view_id();
    // The starting value differs from both an empty list and the document's id, so the final
    // comparison also fails if no row was ever removed.
    QStringList stored_when_closed{QStringLiteral("never closed")};
    // Reads the disk at the very moment the model drops the view. Checking after the wait would
    // not show whether the commit or the removal came first.
    QObject::connect(manager.model(), &QAbstractItemModel::rowsRemoved, &manager,
                     [&] { stored_when_closed = stored_document_ids(); });

    // False here means that the close is held, not that it was refused.
    EXPECT_FALSE(manager.close_text_view(view));
    EXPECT_TRUE(session().read_only()) << "a closing document takes no more edits";
    EXPECT_TRUE(manager.workspace_document_close_pending(&session()));
    // Views with a held close are not counted: one open view less one held leaves 0, which is what
    // makes the whole document pending.
    EXPECT_EQ(manager.workspace_remaining_view_count(&session()), 0);
    EXPECT_TRUE(manager.has_pending_text_acquisitions()) << "an application close waits for it";
    EXPECT_FALSE(manager.close_text_view(view)) << "asked twice, recorded once";
    EXPECT_FALSE(manager.close_text_document(document));
    EXPECT_EQ(stored_document_ids(), QStringList{document}) << "nothing closes before a commit";

    // No checkpoint is requested in this test, so the held close itself has to bring one about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.open_text_document_ids().isEmpty(); }, 30000));
    EXPECT_EQ(stored_when_closed, QStringList()) << "the commit without the document came first";
    EXPECT_FALSE(manager.has_pending_text_workspace_closes());
    EXPECT_FALSE(manager.has_pending_text_acquisitions());
    EXPECT_TRUE(manager.workspace_error_text().isEmpty());
}

// The order is close, capture, edit. The edit must come after the capture, because then the
// checkpoint being written lacks it, and closing on that commit would lose the text.
TEST_F(Workspace_close_test, an_edit_after_the_capture_keeps_the_document_open_with_the_reason)
{
    EXPECT_FALSE(manager.close_text_document(document));
    manager.begin_workspace_checkpoint();
    force_edit("late\n");
    // Created after the close and the edit, so the changes they caused are not recorded and the
    // wait ends on one that follows them.
    QSignalSpy acquisitions(&manager, &QVX_text_document_manager::text_acquisitions_changed);
    ASSERT_TRUE(acquisitions.wait(30000));
    ASSERT_FALSE(manager.has_pending_text_workspace_closes());

    EXPECT_EQ(manager.open_text_document_ids(), QStringList{document});
    EXPECT_EQ(session().error_text(), changed_before_close);
    EXPECT_FALSE(session().read_only()) << "the close was dropped, so editing resumes";
    EXPECT_EQ(manager.workspace_error_text(), changed_before_close);
    EXPECT_EQ(manager.workspace_checkpoint_delay(), 1500) << "the document is stored again";
    QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    // This commit holds the late edit. It also has to clear the error left by the dropped close,
    // which the last check confirms.
    manager.request_text_workspace_checkpoint();
    ASSERT_TRUE(ready.wait(30000));
    EXPECT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());
    EXPECT_EQ(stored_document_ids(), QStringList{document});
    EXPECT_TRUE(manager.workspace_error_text().isEmpty());
}

// Two views less one held close leaves 1, so the document itself is not pending and must stay
// editable.
TEST_F(Workspace_close_test, closing_one_of_two_views_leaves_the_document_editable)
{
    const QString first = manager.active_view_id();
    const QString second = manager.open_text_view(document);
    ASSERT_FALSE(second.isEmpty());

    EXPECT_FALSE(manager.close_text_view(first));
    EXPECT_FALSE(session().read_only());
    EXPECT_TRUE(manager.workspace_view_close_pending(&session(), first));
    EXPECT_FALSE(manager.workspace_view_close_pending(&session(), second));
    EXPECT_EQ(manager.workspace_remaining_view_count(&session()), 1);
    EXPECT_FALSE(manager.workspace_document_close_pending(&session()));

    // The document stays open here, so the wait watches the session's view count instead of the
    // list of open documents.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().view_count() == 1; }, 30000));
    EXPECT_EQ(session().view_ids(), QStringList{second});
    EXPECT_EQ(stored_view_ids(), QStringList{second});
    EXPECT_EQ(stored_document_ids(), QStringList{document});
}

// Were the request answered by the checkpoint that still carries the close, the first signal would
// arrive while two views are open.
TEST_F(Workspace_close_test, a_request_made_while_a_close_is_pending_waits_for_a_checkpoint_without_closes)
{
    const QString second = manager.open_text_view(document);
    QSignalSpy ready(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready);
    EXPECT_FALSE(manager.close_text_view(second));
    // The id comes back at once and the answer follows later in the signal; comparing the two ties
    // the answer to this request.
    const QString request =
        manager.request_text_workspace_checkpoint().value(QStringLiteral("request_id")).toString();
    ASSERT_TRUE(ready.wait(30000));
    EXPECT_EQ(session().view_count(), 1) << "the close was carried out before the request was answered";
    EXPECT_EQ(ready.value(0).value(0).toString(), request);
}

// The flag and a pending document close each make a session read-only. Only one of the two views
// is held here, so clearing the flag is enough to make the document editable again.
TEST_F(Workspace_close_test, the_application_close_flag_makes_every_document_read_only_until_cleared)
{
    const QString second = manager.open_text_view(document);
    EXPECT_FALSE(manager.close_text_view(second));
    manager.set_text_workspace_close_pending(true);
    EXPECT_TRUE(session().read_only());
    EXPECT_FALSE(manager.close_text_document(document)) << "only the checkpoint closes meanwhile";
    manager.set_text_workspace_close_pending(false);
    EXPECT_FALSE(session().read_only()) << "one view remains open";
}

// The checkpoint carries out held closes even while the application closes; the active view must not be
// left naming the view it removed.
TEST_F(Workspace_close_test, a_close_carried_out_during_the_application_close_moves_the_active_view)
{
    const QString first = manager.active_view_id();
    // Opening a view makes it the active one, so the close below removes exactly the view that the
    // manager calls active.
    const QString second = manager.open_text_view(document);
    ASSERT_EQ(manager.active_view_id(), second);
    EXPECT_FALSE(manager.close_text_view(second));
    manager.set_text_workspace_close_pending(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().view_count() == 1; }, 30000));
    EXPECT_EQ(manager.active_view_id(), first);
    EXPECT_EQ(manager.active_document_id(), document);
    // The active id must still lead to a session; an id left over from the removed view would not.
    EXPECT_TRUE(manager.session_for_view_id(manager.active_view_id()));
}

// An unusable workspace stores nothing, so a dirty document is kept in a draft before it closes.
TEST(Workspace_close, an_unavailable_workspace_closes_at_once_but_keeps_unsaved_text_in_a_draft)
{
    // Declared before the manager, so it is destroyed after it and the directory still exists
    // while the manager shuts down.
    QTemporaryDir root;
    QVX_text_document_manager manager;
    const QString drafts = root.filePath(QStringLiteral("drafts"));
    manager.set_default_recovery_directory(drafts);
    // A regular file stands where the workspace directory should be, which makes the restore fail.
    QFile blocked(root.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocked.open(QIODevice::WriteOnly));
    blocked.close();
    ASSERT_FALSE(manager.restore_workspace(blocked.fileName()));
    // The failure still leaves the workspace configured, which sets this case apart from a manager
    // that never had one.
    ASSERT_TRUE(manager.workspace_configured());
    // An untitled document has a draft home only when its options name one.
    manager.open_text_document_from_text(QString(), {{QStringLiteral("recovery_draft_directory"),
                                                      QDir(drafts).filePath(QStringLiteral("untitled"))}});
    const QString document = manager.open_text_document_ids().value(0);
    // The length is passed apart from the text and must match it: "unsaved" is 7 bytes.
    manager.session_for_document_id(document)->document_buffer()->document_owner()->send(
        SCI_APPENDTEXT, 7, reinterpret_cast<sptr_t>("unsaved"));
    // A close may be turned down at first, so it is asked for again on each poll. The second
    // condition covers a document that went away between two polls.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return manager.close_text_document(document) || manager.open_text_document_ids().isEmpty(); },
        30000));
    EXPECT_TRUE(manager.open_text_document_ids().isEmpty());
    // The search goes into subdirectories because the document's draft directory lies below the
    // drafts directory.
    QDirIterator files(drafts, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(files.hasNext()) << "the unsaved text went to a draft, not nowhere";
}

// The document is opened from empty text and never edited, so there is neither a commit to wait
// for nor text to keep.
TEST(Workspace_close, without_a_workspace_a_close_happens_at_once)
{
    QTemporaryDir root;
    QVX_text_document_manager manager;
    manager.set_default_recovery_directory(root.filePath(QStringLiteral("drafts")));
    manager.open_text_document_from_text(QString());
    const QString document = manager.open_text_document_ids().value(0);
    EXPECT_TRUE(manager.workspace_close_is_ready(manager.session_for_document_id(document), QString()));
    EXPECT_TRUE(manager.close_text_document(document));
    EXPECT_TRUE(manager.open_text_document_ids().isEmpty());
    EXPECT_FALSE(manager.has_pending_text_workspace_closes());
    // Directories are listed as well as files, so even an empty drafts directory would fail the
    // check.
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty())
        << "nothing is written";
}

}
}
