/*
 * Drives the document manager through the moments when unsaved text could be lost: a file changed
 * on disk, a refused save, a reload and a close. A document is opened, edited and put into one of
 * these states, then the tests poll with wait_until, because drafts are written and verified in
 * the background. Once the draft has settled, its bytes are compared with the text of the session
 * and the file is checked where it matters. The remaining tests cover finding old drafts,
 * directories that are in use, and when a draft counts as current.
 */
#include "tests/text/manager_fixture.h"

#include "logging/user_path.h"
#include "text/recovery_draft_write.h"

#include <QPointer>

#include <sys/stat.h>

namespace text_test {
namespace {

using sorvane::test::wait_until;

class Conflict_draft_test : public Manager_fixture {
protected:
    // A failed ASSERT only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void overwrite(const QString& file, const QByteArray& bytes)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Hidden files are listed too, so a pending file whose name starts with a dot would not be
    // missed.
    QStringList pending_files(const QString& directory) const
    {
        return QDir(directory).entryList({QStringLiteral("*.pending")},
                                         QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// A large document with a byte-order mark: the draft is copied in slices and must hold every byte.
TEST_F(Conflict_draft_test, a_dirty_document_changed_on_disk_gets_a_verified_draft_and_its_close_waits_for_it)
{
    const QByteArray body = QByteArray(200000, 'x');
    const QString file = write(QStringLiteral("big.txt"), QByteArray("\xEF\xBB\xBF") + body);
    // The manager can delete the session when its view closes; the QPointer then turns null
    // instead of dangling.
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    const QString view = first_view(*session);
    append(*session, "mine");
    ASSERT_NO_FATAL_FAILURE(overwrite(file, "theirs\n"));
    // The flag is part of the condition so that a settled state from before the change was noticed
    // cannot end the wait early.
    ASSERT_TRUE(wait_until([&] { return session->changed_on_disk() && draft_settled(*session); }, 60000));
    // The path is copied because the session may be gone by the time the draft is read again at
    // the end.
    const QString draft = session->recovery_draft_path();
    // The draft holds the text of the session, not "theirs", with the three mark bytes back in
    // front: 3 + 200000 + 4 bytes.
    EXPECT_EQ(read(draft), QByteArray("\xEF\xBB\xBF") + body + "mine");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(draft).constData(), &status), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(session->recovery_error_text().isEmpty());

    EXPECT_FALSE(manager->close_text_view(view)) << "the close waits for the draft to be verified";
    EXPECT_TRUE(manager->session_for_view_id(view));
    // No second close is requested here: the one that returned false is carried out later.
    EXPECT_TRUE(wait_until([&] { return !manager->session_for_view_id(view); }, 60000))
        << "the view closes by itself once the draft matched";
    EXPECT_TRUE(pending_files(QFileInfo(draft).path()).isEmpty());
    EXPECT_EQ(read(draft), QByteArray("\xEF\xBB\xBF") + body + "mine") << "closing keeps the draft";
}

TEST_F(Conflict_draft_test, typing_before_the_draft_is_verified_drops_the_close)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    const QString view = first_view(*session);
    append(*session, "first");
    // The file really changed, so an observation check agrees with the flag set here.
    ASSERT_NO_FATAL_FAILURE(overwrite(file, "theirs\n"));
    session->set_changed_on_disk(true);
    ASSERT_TRUE(wait_until([&] { return draft_settled(*session); }, 60000));

    EXPECT_FALSE(manager->close_text_view(view));
    EXPECT_TRUE(session->recovery_draft_pending()) << "the verification runs";
    // The edit follows the close with no wait in between, so it arrives while the draft is still
    // pending.
    append(*session, " second");
    // Being settled is not enough, as the draft could still be the one holding only
    // "original\nfirst". The content is compared too, so the wait ends with the draft that has
    // both edits.
    ASSERT_TRUE(wait_until(
        [&] {
            return draft_settled(*session) &&
                   read(session->recovery_draft_path()) == "original\nfirst second";
        },
        60000));
    EXPECT_TRUE(manager->session_for_view_id(view)) << "the edit dropped the pending close";
    EXPECT_TRUE(manager->conflict_draft_retention_is_current(session, false));

    // A dropped close is not taken up again after the new draft is verified, so it has to be
    // requested once more.
    EXPECT_FALSE(manager->close_text_view(view)) << "a new close waits again";
    EXPECT_TRUE(wait_until([&] { return !manager->session_for_view_id(view); }, 60000));
}

TEST_F(Conflict_draft_test, a_save_refused_by_a_change_on_disk_hands_the_text_to_a_draft)
{
    // Deliveries would take a day: only the save can notice the change here.
    qvx::filesystem_observation::Configuration slow;
    slow.document_interval = std::chrono::hours(24);
    // The slow interval has to be in place before the document is opened.
    ASSERT_NO_FATAL_FAILURE(make_manager(slow));
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    append(*session, "mine");
    // The new text has 15 bytes against 9, so the sizes differ even if both writes get the same
    // time stamp.
    ASSERT_NO_FATAL_FAILURE(overwrite(file, "theirs, longer\n"));
    const QVariantMap result = save(first_view(*session));
    EXPECT_FALSE(result.value(QStringLiteral("saved")).toBool());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->changed_on_disk());
    ASSERT_TRUE(wait_until([&] { return draft_settled(*session); }, 60000));
    EXPECT_EQ(read(session->recovery_draft_path()), "original\nmine");
    // Both versions survive: the refused save left the other text in the file, and the draft has
    // ours.
    EXPECT_EQ(read(file), "theirs, longer\n");
}

TEST_F(Conflict_draft_test, a_reload_keeps_unsaved_text_in_a_draft_before_it_replaces_it)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    append(*session, "unsaved");
    // Nothing has changed on disk in this test, so the draft comes from the reload alone.
    const QVariantMap result = reload(first_view(*session));
    EXPECT_TRUE(result.value(QStringLiteral("success")).toBool())
        << result.value(QStringLiteral("error")).toString().toStdString();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->document_bytes(), "original\n");
    ASSERT_FALSE(session->recovery_draft_path().isEmpty());
    EXPECT_EQ(read(session->recovery_draft_path()), "original\nunsaved");
}

TEST_F(Conflict_draft_test, a_reload_that_cannot_keep_a_draft_fails_and_leaves_the_text)
{
    const QString blocker = write(QStringLiteral("blocker"), "a file, not a directory");
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    // The parent of the draft directory is a regular file, so creating the directory fails
    // whatever rights the test runs with.
    QPointer<QVX_text_document_session> session = open_document(
        file, {{QStringLiteral("recovery_draft_directory"), QString(blocker + QStringLiteral("/drafts"))}});
    ASSERT_TRUE(session);
    append(*session, "unsaved");
    const QVariantMap result = reload(first_view(*session));
    EXPECT_FALSE(result.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
              QStringLiteral("Could not create the recovery draft directory. Your draft remains open."));
    ASSERT_TRUE(session);
    // The failure has to come before the text is replaced; otherwise the edits would be neither in
    // the session nor in a draft.
    EXPECT_EQ(session->document_bytes(), "original\nunsaved");
    EXPECT_TRUE(session->dirty());
}

// The document goes away while the reload waits for its draft: the reload must still be answered.
TEST_F(Conflict_draft_test, a_reload_waiting_for_the_draft_of_a_closed_document_completes_as_cancelled)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    const QString document_id = session->document_id();
    append(*session, "unsaved");
    bool close_requested = false;
    // The connection is queued, so the close runs from the event loop and not in the middle of the
    // session's own signal.
    QObject::connect(
        session, &QVX_text_document_session::recovery_draft_changed, manager.get(),
        [&] {
            // The signal can come more than once and the session can be gone when the queued call
            // runs. Only the first call that finds a draft still pending closes the document.
            if (close_requested || !session || !session->recovery_draft_pending())
                return;
            close_requested = true;
            EXPECT_TRUE(manager->close_text_document(document_id));
        },
        Qt::QueuedConnection);
    // The request returns at once with an id; the outcome turns up later in reloads under that id.
    const QVariantMap answer = manager->request_text_view_reload(first_view(*session));
    const QString id = answer.value(QStringLiteral("request_id")).toString();
    ASSERT_TRUE(wait_until(
        [&] {
            // Deferred deletions are run on every poll, so that a closed session is really
            // destroyed while its reload is still waiting.
            run_deferred_deletes();
            return reloads.contains(id);
        },
        60000));
    EXPECT_TRUE(close_requested);
    EXPECT_FALSE(reloads.value(id).value(QStringLiteral("success")).toBool());
    // The cancelled flag tells this outcome apart from a reload that failed with an error.
    EXPECT_TRUE(reloads.value(id).value(QStringLiteral("cancelled")).toBool());
    EXPECT_FALSE(manager->has_pending_text_acquisitions());
}

TEST_F(Conflict_draft_test, opening_offers_the_newest_draft_or_says_why_it_cannot_look)
{
    const QString drafts_directory = path(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(drafts_directory));
    // Both drafts are empty, so the choice cannot rest on their content. Their names carry the
    // numbers 1 and 2, and the draft with 2 is expected.
    const QString older =
        QDir(drafts_directory).filePath(QStringLiteral("draft-00000000000000000001-aaaaaa.txt"));
    const QString newer =
        QDir(drafts_directory).filePath(QStringLiteral("draft-00000000000000000002-bbbbbb.txt"));
    for (const QString& draft : {older, newer}) {
        QFile out(draft);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
    const QString not_a_directory = write(QStringLiteral("plain"), "x");
    // A missing directory is an ordinary state and gives neither draft nor error. A path that
    // exists but is no directory gives an error naming it.
    const struct {
        const char* name;
        QString directory;
        QString draft;
        QString error;
    } cases[] = {
        {"drafts left by an earlier run", drafts_directory, newer, {}},
        {"no such directory", path(QStringLiteral("none")), {}, {}},
        {"not a directory",
         not_a_directory,
         {},
         QStringLiteral("Could not discover saved recovery drafts in %1.").arg(not_a_directory)},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens a file of its own, doc1.txt to doc3.txt, so it gets a new session with
        // its own draft directory instead of one that is already open.
        const QString file = write(QStringLiteral("doc%1.txt").arg(++serial), "text\n");
        QPointer<QVX_text_document_session> session =
            open_document(file, {{QStringLiteral("recovery_draft_directory"), c.directory}});
        ASSERT_TRUE(session);
        EXPECT_TRUE(wait_until(
            [&] {
                // Path and error are tested together, so a case passes only when both have the
                // expected values at the same moment.
                return session->recovery_draft_path() == c.draft && session->recovery_error_text() == c.error;
            },
            60000))
            << session->recovery_draft_path().toStdString() << " / "
            << session->recovery_error_text().toStdString();
    }
}

TEST_F(Conflict_draft_test, a_draft_directory_is_busy_while_drafts_are_written_used_or_hold_an_open_file)
{
    const QString parent = path(QStringLiteral("tree"));
    const QString open_home = QDir(parent).filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(open_home));
    const QString file = QDir(open_home).filePath(QStringLiteral("doc.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("text\n");
    }
    // This directory is never created by the test; being named as the draft directory of an open
    // session is enough to make it busy.
    const QString used_drafts = QDir(parent).filePath(QStringLiteral("used"));
    ASSERT_TRUE(open_document(file, {{QStringLiteral("recovery_draft_directory"), used_drafts}}));
    const QString writing = QDir(parent).filePath(QStringLiteral("writing"));
    // The lease marks the directory as being written until the test ends, without a draft being
    // written. Its key is the normalized path, the form used for comparing.
    const qvx::text::Recovery_draft_write lease(qvx::normalize_path_for_compare(writing));
    // The open file is tree/b/doc.txt, so both tree/b and tree are busy. The sibling tree/bc
    // starts with the same characters as tree/b, and a comparison that ignored the separator would
    // wrongly report it.
    const struct {
        const char* name;
        QString directory;
        bool busy;
    } cases[] = {
        {"a draft is being written there", writing, true},
        {"a session keeps its drafts there", used_drafts, true},
        {"it holds an open document's file", open_home, true},
        {"a parent of the open file", parent, true},
        {"a sibling sharing the name's start", QDir(parent).filePath(QStringLiteral("bc")), false},
        {"an unrelated directory", path(QStringLiteral("elsewhere")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager->recovery_draft_directory_is_busy(c.directory), c.busy);
    }
}

TEST_F(Conflict_draft_test, without_a_draft_directory_no_retention_is_kept)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session =
        open_document(file, {{QStringLiteral("recovery_directory"), QString()}});
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->recovery_draft_directory().isEmpty());
    append(*session, "mine");
    // The request returns true although no draft is started, so callers cannot take true as proof
    // that the text was kept. The currency check below gives that answer.
    EXPECT_TRUE(manager->request_conflict_draft_retention(session, true));
    EXPECT_FALSE(session->recovery_draft_pending());
    EXPECT_FALSE(manager->conflict_draft_retention_is_current(session, true));
}

// An unconditional draft (a reload) counts only for callers that accept one; a change on disk makes it
// count for everyone.
TEST_F(Conflict_draft_test, an_unconditional_draft_is_current_only_where_that_is_allowed)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QPointer<QVX_text_document_session> session = open_document(file);
    ASSERT_TRUE(session);
    append(*session, "mine");
    // The file is unchanged at this point, so only the unconditional form, requested with true,
    // applies.
    ASSERT_TRUE(manager->request_conflict_draft_retention(session, true));
    ASSERT_TRUE(wait_until([&] { return draft_settled(*session); }, 60000));
    EXPECT_TRUE(manager->conflict_draft_retention_is_current(session, true));
    EXPECT_FALSE(manager->conflict_draft_retention_is_current(session, false));
    // No wait follows, because the draft already written starts to count as soon as the flag is
    // set.
    session->set_changed_on_disk(true);
    EXPECT_TRUE(manager->conflict_draft_retention_is_current(session, false));
}

}
}
