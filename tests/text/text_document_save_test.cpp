/*
 * Runs document saves against real files and checks the bytes on disk, the state of the session
 * and the answer that each request gets. A test opens a file, edits its session, requests a save
 * and waits for the signal that carries the request id. Saves run on workers, and a hook at named
 * stages lets a latch hold a worker while the test edits, cancels or rewrites the file, so the
 * races come out the same on each run. A separate probe program serves where a second process is
 * needed. Temporary files beside the target are checked as closely as the target itself.
 */
#include "filesystem_observation/service.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"
#include "text/save_workers.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <future>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace text_test {
namespace {

using Stage = QVX_text_document_manager::Save_stage;

// A new service for each call, so each fixture's manager is bound to its own.
std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

// Holds one save worker at a stage until the test lets it go.
class Stage_latch {
public:
    // m_released is built from the future of m_release, so it must stay declared after it: members
    // are initialized in the order of their declaration.
    explicit Stage_latch(Stage stage) : m_stage(stage), m_released(m_release.get_future().share()) {}

    // The hook runs on a save worker and keeps a pointer to this latch, so the latch must outlive
    // any save that can still call it. Clear or replace the hook before the latch leaves scope.
    QVX_text_document_manager::Save_stage_hook hook()
    {
        return [this](Stage stage) {
            // The exchange lets one arrival at the stage stop and sends later ones through. A
            // stage can be reached again, by another chunk or another save, and a second set_value
            // on the same promise would throw.
            if (stage != m_stage || m_taken.exchange(true))
                return;
            // Entry is reported before the wait, so once wait_entered() returns true the worker
            // cannot pass this stage until release().
            m_entered.set_value();
            m_released.wait();
        };
    }
    // Usable once for each latch, since get_future() throws on a second call. It polls instead of
    // blocking on the future, because this thread may still have work to do before the worker
    // reaches the stage.
    bool wait_entered()
    {
        auto entered = m_entered.get_future();
        return sorvane::test::wait_until(
            [&] { return entered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
    }
    // Also usable once; a second set_value would throw.
    void release() { m_release.set_value(); }

private:
    Stage m_stage;
    // Atomic because the hook can be called from more than one worker thread.
    std::atomic_bool m_taken{false};
    std::promise<void> m_entered;
    std::promise<void> m_release;
    std::shared_future<void> m_released;
};

// Owns a manager and records its answers for opens, saves, batches and copies, so a test can turn
// a request into a wait for its id.
class Save_test : public Session_fixture {
protected:
    void SetUp() override
    {
        Session_fixture::SetUp();
        manager = std::make_unique<QVX_text_document_manager>();
        // The folder lies inside the test directory and counts as managed storage: the copy test
        // is refused there, and the save-as test computes a draft folder below it.
        manager->set_default_recovery_directory(path(QStringLiteral("recovery")));
        ASSERT_TRUE(manager->bind_document_observation(observation_service(), {}));
        // The four signals carry the same pair of request id and result, so one recorder serves
        // them and a test finds its answer by id.
        const auto record = [this](const QString& id, const QVariantMap& result) {
            answers.append({id, result});
        };
        // These connections have no context object and last as long as the manager, while the
        // lambda writes into the fixture. TearDown() therefore destroys the manager first.
        QObject::connect(manager.get(), &QVX_text_document_manager::text_document_open_ready, record);
        QObject::connect(manager.get(), &QVX_text_document_manager::text_view_save_ready, record);
        QObject::connect(manager.get(), &QVX_text_document_manager::text_save_batch_ready, record);
        QObject::connect(manager.get(), &QVX_text_document_manager::text_view_copy_ready, record);
    }

    // Members are destroyed in reverse order, so answers would go before manager. Resetting here
    // means that a signal sent during the manager's destruction still finds a live list.
    void TearDown() override { manager.reset(); }

    // Makes the asynchronous open look like a plain call. An answer without a view id gives an
    // empty string.
    QString open_view(const QString& file_path, const QVariantMap& options = {})
    {
        const QVariantMap request = manager->request_text_document_open(file_path, options);
        return wait_for(request.value(QStringLiteral("request_id")).toString()).value("view_id").toString();
    }

    // Returns at once if the answer has already been recorded, so it may be called late. After a
    // timeout it reports a failure and returns an empty map, in which each flag reads as false.
    QVariantMap wait_for(const QString& request_id)
    {
        EXPECT_FALSE(request_id.isEmpty());
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answer_count(request_id) > 0; }, 60000));
        for (const auto& answer : answers)
            if (answer.first == request_id)
                return answer.second;
        return {};
    }

    // Counting, rather than searching, lets a test show that an answer has not come yet or that it
    // came exactly once.
    int answer_count(const QString& request_id) const
    {
        return static_cast<int>(std::count_if(
            answers.begin(), answers.end(), [&](const auto& answer) { return answer.first == request_id; }));
    }

    // Checks that the request was accepted and no more. A save that fails later, for instance on a
    // path owned by another document, passes here and reports its error in the answer.
    QString save(const QString& view, const QString& target = {})
    {
        const QVariantMap answer = manager->request_text_view_save(view, target);
        EXPECT_TRUE(answer.value("accepted").toBool()) << answer.value("error").toString().toStdString();
        return answer.value("request_id").toString();
    }

    // Looked up anew on each call, so a closed view gives null instead of a stale pointer; the
    // close tests wait for exactly that.
    QVX_text_document_session* session(const QString& view) const
    {
        return manager->session_for_view_id(view);
    }

    // An edit that reaches the document while a save holds it read-only.
    static void edit_locked(QVX_text_document_session& target, const QByteArray& tail)
    {
        // Replaces the whole text with itself plus the tail, directly in the buffer. It counts as
        // an edit, so a running save has to notice it.
        target.document_buffer()->replace_text(QByteArray(target.document_bytes() + tail));
    }

    std::unique_ptr<QVX_text_document_manager> manager;
    // Kept in order of arrival, so last() is the newest answer of any kind.
    QList<QPair<QString, QVariantMap>> answers;
};

// Exactly `size` bytes of text in one line-end style; the tail holds no partial line end.
QByteArray text_of_size(qsizetype size, const QByteArray& line_end)
{
    QByteArray text;
    const QByteArray line = QByteArray("0123456789abcd") + line_end;
    // A line takes 15 bytes with LF or CR and 16 with CRLF. For a size of 65537, LF gives 4369
    // lines, or 65535 bytes, and two x; CRLF gives 4096 lines, or 65536 bytes, and one x.
    while (text.size() + line.size() <= size)
        text += line;
    return text + QByteArray(size - text.size(), 'x');
}

TEST_F(Save_test, a_save_writes_the_exact_bytes_across_the_slice_edges)
{
    const struct {
        const char* name;
        QByteArray line_end;
    } styles[] = {{"lf", "\n"}, {"crlf", "\r\n"}, {"cr", "\r"}};
    int serial = 0;
    for (const bool bom : {false, true}) {
        for (const auto& style : styles) {
            // The middle three sizes step over 65536 one byte at a time. A byte-order mark adds
            // three bytes, so the same sizes then give files of 65538, 65539 and 65540 bytes, and
            // size 0 gives a file with nothing but the mark.
            for (const qsizetype size : {0, 65535, 65536, 65537, 200000}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(bom).arg(style.name).arg(size).toStdString());
                const QByteArray bytes =
                    (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text_of_size(size, style.line_end);
                const QString file = write(QStringLiteral("f%1.txt").arg(serial++), bytes);
                const QString view = open_view(file);
                ASSERT_TRUE(session(view));
                bool current_on_ready = false;
                QString id;
                // The context object for the connection below. It is declared after the locals
                // that the lambda uses, so it is destroyed before them at the end of each pass and
                // takes the connection with it.
                QObject ready;
                // The question is asked inside the signal, since the answer is true during that
                // turn and must be false after the next round of events.
                QObject::connect(manager.get(), &QVX_text_document_manager::text_view_save_ready, &ready,
                                 [&](const QString& request_id) {
                                     current_on_ready = manager->text_view_save_is_current(request_id);
                                 });
                id = save(view);
                const QVariantMap result = wait_for(id);
                EXPECT_TRUE(result.value("saved").toBool()) << result.value("error").toString().toStdString();
                EXPECT_TRUE(result.value("current_revision").toBool());
                EXPECT_TRUE(current_on_ready);
                // Nothing was edited, so the save has to give back the same bytes, with the mark
                // and the line ends as they were.
                EXPECT_EQ(read(file), bytes);
                EXPECT_FALSE(session(view)->dirty());
                EXPECT_FALSE(session(view)->write_pending());
                // The baseline is the hash of the whole file, byte-order mark included, and not of
                // the text alone.
                EXPECT_EQ(session(view)->save_baseline().fingerprint,
                          QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
                QCoreApplication::processEvents();
                EXPECT_FALSE(manager->text_view_save_is_current(id)) << "only on the ready turn";
                EXPECT_TRUE(manager->close_text_view(view));
            }
        }
    }
    // An unknown view is refused in the returned map itself, so there is no answer to wait for.
    EXPECT_EQ(manager->request_text_view_save(QStringLiteral("nothing")).value("error").toString(),
              QStringLiteral("A writable current document and save path are required."));
}

TEST_F(Save_test, an_edit_racing_a_save_keeps_the_file_and_the_edit)
{
    const struct {
        const char* name;
        // Without a stage the edit follows the request directly, before this thread returns to its
        // event loop, while the text is still being captured. With a stage the worker is held
        // there first.
        std::optional<Stage> stage;
        const char* error;
    } cases[] = {
        {"during capture", std::nullopt,
         "The save was cancelled or the original draft changed during capture."},
        {"after prepare", Stage::prepared,
         "The save was cancelled or the original draft changed before writing."},
        {"between verification and commit", Stage::verified,
         "The editor changed before commit. Your current draft remains open."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("a.txt"), "on disk\n");
        const QString view = open_view(file);
        append(*session(view), "typed");
        // The latch needs some stage to be built; in the case without one the hook is not
        // installed, so the fallback value has no effect.
        Stage_latch latch(c.stage.value_or(Stage::prepared));
        if (c.stage)
            manager->set_text_save_stage_hook(latch.hook());
        const QString id = save(view);
        if (c.stage) {
            ASSERT_TRUE(latch.wait_entered());
            edit_locked(*session(view), "!");
            latch.release();
        } else {
            edit_locked(*session(view), "!");
        }
        const QVariantMap result = wait_for(id);
        // Cleared before the latch of this pass goes out of scope, because the hook points into
        // it.
        manager->set_text_save_stage_hook({});
        EXPECT_FALSE(result.value("saved").toBool());
        EXPECT_EQ(result.value("error").toString(), QString::fromLatin1(c.error));
        EXPECT_EQ(read(file), "on disk\n");
        EXPECT_EQ(directory_entries(QFileInfo(file).path()), QStringList{QStringLiteral("a.txt")})
            << "no temporary file";
        // Both the edit made before the save and the one that raced it are still in the document.
        EXPECT_EQ(session(view)->document_bytes(), "on disk\ntyped!");
        EXPECT_TRUE(session(view)->dirty());
        EXPECT_FALSE(session(view)->write_pending());
        // The document is still dirty, so its edit is dropped before the view closes. The next
        // pass writes a.txt again and needs to open it afresh.
        ASSERT_TRUE(manager->discard_text_document(session(view)->document_id()));
        ASSERT_TRUE(manager->close_text_view(view));
    }
}

TEST_F(Save_test, a_save_refuses_a_changed_file_an_owned_path_and_a_linked_directory)
{
    const QString a = write(QStringLiteral("a.txt"), "a\n");
    const QString b = write(QStringLiteral("b.txt"), "b\n");
    const QString view = open_view(a);
    // Opened so that b.txt has an owner; nothing is typed into it.
    const QString other = open_view(b);
    append(*session(view), "mine");

    Stage_latch latch(Stage::prepared);
    manager->set_text_save_stage_hook(latch.hook());
    const QString id = save(view);
    ASSERT_TRUE(latch.wait_entered());
    // The foreign write lands after the save was prepared and before it commits, so the check made
    // ahead of the commit has to find it.
    write(QStringLiteral("a.txt"), "the other writer\n");
    latch.release();
    const QVariantMap conflict = wait_for(id);
    manager->set_text_save_stage_hook({});
    EXPECT_FALSE(conflict.value("saved").toBool());
    EXPECT_EQ(conflict.value("error").toString(),
              QStringLiteral("File changed on disk. Reload before saving."));
    EXPECT_EQ(read(a), "the other writer\n");
    // A conflict marks the session as changed on disk and leaves it dirty, so the user's text can
    // still be saved or discarded.
    EXPECT_TRUE(session(view)->changed_on_disk());
    EXPECT_TRUE(session(view)->dirty());

    const QVariantMap owned = wait_for(save(view, b));
    EXPECT_EQ(owned.value("error").toString(), QStringLiteral("Another open document owns this save path."));
    EXPECT_EQ(read(b), "b\n");
    EXPECT_TRUE(session(other));

    // The target name itself is new; it is the folder in its path that is a link. A save that
    // followed the link would create the file in real, which is why the last check looks there.
    ASSERT_TRUE(QDir(directory.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link"))));
    const QString linked = path(QStringLiteral("link/new.txt"));
    const QVariantMap refused = wait_for(save(view, linked));
    EXPECT_EQ(refused.value("error").toString(),
              QStringLiteral("The save path is no longer a regular, unlinked file: %1").arg(linked));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("real/new.txt"))));
}

TEST_F(Save_test, cancels_race_the_commit_and_never_leave_a_partial_file)
{
    const QString file = write(QStringLiteral("a.txt"), text_of_size(200000, "\n"));
    const QString view = open_view(file);
    append(*session(view), "tail");

    // From the claim on, the commit goes through: the cancel returns false, and the answer says
    // saved and not cancelled.
    Stage_latch claimed(Stage::commit_claimed);
    manager->set_text_save_stage_hook(claimed.hook());
    const QString first = save(view);
    ASSERT_TRUE(claimed.wait_entered());
    EXPECT_FALSE(manager->cancel_text_view_save(first)) << "the commit was claimed";
    claimed.release();
    const QVariantMap committed = wait_for(first);
    EXPECT_TRUE(committed.value("saved").toBool());
    EXPECT_FALSE(committed.value("cancelled").toBool());
    EXPECT_EQ(read(file), text_of_size(200000, "\n") + "tail");

    // The first save left the document clean, so this edit gives the second one bytes that differ
    // from those on disk.
    append(*session(view), "more");
    // Held after a chunk was written, so the cancel arrives when part of the new text has already
    // gone to the temporary file.
    Stage_latch writing(Stage::chunk_written);
    manager->set_text_save_stage_hook(writing.hook());
    const QString second = save(view);
    ASSERT_TRUE(writing.wait_entered());
    EXPECT_TRUE(manager->cancel_text_view_save(second));
    writing.release();
    const QVariantMap cancelled = wait_for(second);
    manager->set_text_save_stage_hook({});
    EXPECT_FALSE(cancelled.value("saved").toBool());
    EXPECT_TRUE(cancelled.value("cancelled").toBool());
    EXPECT_EQ(cancelled.value("error").toString(), QStringLiteral("The save was cancelled before commit."));
    // The file still has the result of the first save; neither the new tail nor a cut-off text
    // reached it.
    EXPECT_EQ(read(file), text_of_size(200000, "\n") + "tail");
    EXPECT_EQ(directory_entries(QFileInfo(file).path()), QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(session(view)->dirty());
    // No save with this id was started, and cancelling it returns false.
    EXPECT_FALSE(manager->cancel_text_view_save(QStringLiteral("text-save-99")));
}

TEST_F(Save_test, closing_a_dirty_autosaving_document_saves_first)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file, {{"autosave", true}});
    append(*session(view), "b");
    // False here means not closed yet. The view goes away later, when its save has succeeded.
    EXPECT_FALSE(manager->close_text_view(view)) << "the close waits for its save";
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !session(view); }, 60000));
    EXPECT_EQ(read(file), "a\nb");

    // The first document is gone, so the same path opens as a new session with a new baseline.
    const QString again = open_view(file, {{"autosave", true}});
    append(*session(again), "c");
    // Makes the save that the close starts run into a conflict.
    write(QStringLiteral("a.txt"), "rewritten\n");
    EXPECT_FALSE(manager->close_text_view(again));
    // The close hands out no request id, so the save is recognized by the prefix of its id. The
    // newest answer at this point is that of the open, so the save from the first half cannot end
    // the wait early.
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return !answers.isEmpty() && answers.last().first.startsWith("text-save"); }, 60000));
    EXPECT_FALSE(answers.last().second.value("saved").toBool());
    // Gives a close that might still follow the failed save one turn to happen, so that the next
    // check is not made too early.
    QCoreApplication::processEvents();
    ASSERT_TRUE(session(again)) << "a failed save keeps the document open";
    EXPECT_TRUE(session(again)->dirty());
    EXPECT_TRUE(session(again)->autosave_blocked());
    EXPECT_EQ(read(file), "rewritten\n");
}

TEST_F(Save_test, the_autosave_signal_saves_through_the_asynchronous_save)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file, {{"autosave", true}});
    append(*session(view), "b");
    // The signal is sent by hand, so the test does not depend on the autosave delay.
    Q_EMIT session(view)->autosave_due();
    // The signal returns no request id, so the end of the save is read from the session, which
    // turns clean when it succeeds.
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !session(view)->dirty(); }, 60000));
    EXPECT_EQ(read(file), "a\nb");
}

TEST_F(Save_test, save_all_answers_once_for_every_document)
{
    const QString a = write(QStringLiteral("a.txt"), "a\n");
    const QString b = write(QStringLiteral("b.txt"), "b\n");
    const QString view_a = open_view(a);
    const QString view_b = open_view(b);
    append(*session(view_a), "1");
    append(*session(view_b), "2");
    const QVariantMap all = manager->request_save_all_text_documents();
    // Batches have their own prefix and their own count, which starts at one for a new manager.
    EXPECT_EQ(all.value("request_id").toString(), QStringLiteral("text-save-batch-1"));
    const QVariantMap saved = wait_for(all.value("request_id").toString());
    EXPECT_TRUE(saved.value("saved").toBool()) << saved.value("error").toString().toStdString();
    EXPECT_EQ(read(a), "a\n1");
    EXPECT_EQ(read(b), "b\n2");
    // Unlike a single save, a batch stays current after its ready signal. It stops being so when a
    // document is edited, as the next lines show, or when the batch is released.
    EXPECT_TRUE(manager->text_save_batch_is_current(all.value("request_id").toString()));
    append(*session(view_a), "!");
    EXPECT_FALSE(manager->text_save_batch_is_current(all.value("request_id").toString()));

    // A document opened from text has no path, so a batch can save it only if a picker supplies
    // one.
    const QString untitled = manager->open_text_document_from_text(QStringLiteral("draft"));
    append(*session(untitled), "!");
    // With no picker, the document without a path makes the whole batch report a failure.
    const QVariantMap no_picker =
        wait_for(manager->request_save_all_text_documents().value("request_id").toString());
    EXPECT_FALSE(no_picker.value("saved").toBool());
    EXPECT_EQ(no_picker.value("error").toString(),
              QStringLiteral("A writable current document and save path are required."));

    // Counts the calls to show that the picker is asked once: a.txt and b.txt have paths, so the
    // untitled document is the one that needs it.
    int asked = 0;
    const QVariantMap cancelled = wait_for(manager
                                               ->request_save_all_text_documents([&](const QString&) {
                                                   ++asked;
                                                   // A result of 1 without a path ends the batch as
                                                   // cancelled, and the document stays untitled. The
                                                   // next request returns 0 with a path, and its save
                                                   // goes on.
                                                   return QVX_File_picker_result{1, {}};
                                               })
                                               .value("request_id")
                                               .toString());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cancelled.value("saved").toBool());
    EXPECT_TRUE(cancelled.value("cancelled").toBool());
    EXPECT_TRUE(session(untitled)->file_path().isEmpty());

    const QString chosen = path(QStringLiteral("chosen.txt"));
    const QVariantMap picked = wait_for(manager
                                            ->request_save_all_text_documents([&](const QString&) {
                                                return QVX_File_picker_result{0, chosen};
                                            })
                                            .value("request_id")
                                            .toString());
    EXPECT_TRUE(picked.value("saved").toBool()) << picked.value("error").toString().toStdString();
    EXPECT_EQ(read(chosen), "draft!");
    EXPECT_EQ(session(untitled)->file_path(), chosen);
    EXPECT_EQ(session(untitled)->title(), QStringLiteral("chosen.txt"));
    // a.txt was edited again after the first batch, so this also shows that one of the later
    // batches wrote it.
    EXPECT_FALSE(manager->has_dirty_documents());
}

TEST_F(Save_test, save_copy_writes_only_new_files_and_leaves_the_document_alone)
{
    // The literal is split after the byte-order mark because a hex escape takes in as many hex
    // digits as follow it: without the split, the letter a would become part of the last escape.
    const QString file = write(QStringLiteral("a.txt"), "\xEF\xBB\xBF"
                                                        "a\r\n");
    const QString existing = write(QStringLiteral("b.txt"), "b\n");
    const QString view = open_view(file);
    append(*session(view), "copied");
    const QString needs_new =
        QStringLiteral("Save Copy needs a new file path. The original file remains unchanged.");
    // Each refusal arrives as an answer to the request and is also kept on the session as its copy
    // error.
    const struct {
        const char* name;
        QString target;
        QString error;
    } refusals[] = {
        {"an existing file", existing, needs_new},
        {"its own file", file, needs_new},
        {"the recovery directory", path(QStringLiteral("recovery/x.txt")),
         QStringLiteral("Save Copy needs a path outside managed storage. Choose another folder.")}};
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        const QVariantMap answer = manager->request_text_view_copy(view, c.target);
        const QVariantMap result = wait_for(answer.value("request_id").toString());
        EXPECT_FALSE(result.value("copied").toBool());
        EXPECT_FALSE(result.value("created").toBool());
        EXPECT_EQ(result.value("error").toString(), c.error);
        EXPECT_EQ(session(view)->copy_error_text(), c.error);
    }
    // Both targets that existed must come through the refusals unchanged, including the document's
    // own file.
    EXPECT_EQ(read(existing), "b\n");
    EXPECT_EQ(read(file), "\xEF\xBB\xBF"
                          "a\r\n");

    const QString target = path(QStringLiteral("copy.txt"));
    const QVariantMap answer = manager->request_text_view_copy(view, target);
    // The first copy cannot have been answered yet, since no events ran in between, so a second
    // copy of the same document is turned away in the returned map.
    EXPECT_EQ(
        manager->request_text_view_copy(view, path(QStringLiteral("other.txt"))).value("error").toString(),
        QStringLiteral("A copy of this document is still settling."));
    const QVariantMap copied = wait_for(answer.value("request_id").toString());
    EXPECT_TRUE(copied.value("copied").toBool());
    EXPECT_TRUE(copied.value("current_revision").toBool());
    // The copy holds the unsaved edit as well as the mark and the CRLF of the original.
    EXPECT_EQ(read(target), "\xEF\xBB\xBF"
                            "a\r\ncopied");
    // Unlike a save to another path, a copy moves nothing: the document keeps its path and its
    // unsaved state.
    EXPECT_EQ(session(view)->file_path(), file);
    EXPECT_TRUE(session(view)->dirty());
    // A copy that succeeds clears the error left by the refusals above.
    EXPECT_TRUE(session(view)->copy_error_text().isEmpty());
    // A target made of spaces counts as no path.
    EXPECT_EQ(manager->request_text_view_copy(view, QStringLiteral("  ")).value("error").toString(),
              QStringLiteral("A current editor and new copy path are required."));
}

// The probe: unchanged saves leave every file as it was, and an append lands in the file's own style.
TEST_F(Session_fixture, the_probe_saves_files_byte_for_byte)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // Null means a save without a change; the result is then compared with bytes, and expected
        // is not used.
        const char* append;
        QByteArray expected;
    } cases[] = {
        {"crlf with a byte-order mark",
         "\xEF\xBB\xBF"
         "one\r\ntwo\r\n",
         nullptr,
         {}},
        {"cr only", "one\rtwo\r", nullptr, {}},
        {"empty", "", nullptr, {}},
        {"lf without a final line end", "one\ntwo", nullptr, {}},
        {"unicode",
         "gr\xC3\xBC\xC3\x9F"
         "e\n\xE2\x82\xAC\n",
         nullptr,
         {}},
        {"long crlf", text_of_size(70000, "\r\n"), nullptr, {}},
        {"appended in crlf", "a\r\n", "b\n", "a\r\nb\r\n"},
        {"appended in cr", "a\r", "b\n", "a\rb\r"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("p%1.txt").arg(serial++), c.bytes);
        QStringList arguments{QStringLiteral("save"), file};
        // The text is passed with a plain LF. In a file of CRLF lines b must end in CRLF, and in a
        // file of CR lines in CR.
        if (c.append)
            arguments << QStringLiteral("--append") << QString::fromUtf8(c.append);
        QProcess probe;
        // The probe is expected in the same directory as this test program.
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"), arguments);
        // A bound only against a hang.
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), 0);
        // The probe must print one line of JSON and nothing else. The final line end is trimmed
        // first, since splitting would otherwise yield an empty second entry.
        const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 1);
        const QJsonObject result = QJsonDocument::fromJson(lines[0]).object();
        EXPECT_TRUE(result.value(QStringLiteral("saved")).toBool());
        EXPECT_EQ(read(file), c.append ? c.expected : c.bytes);
    }
}

}
}

namespace text_test {
namespace {

// Another process rewrites the file after the probe read it: the probe is stopped on the inotify event
// of its read, so the rewrite lands before its save can verify the disk.
TEST_F(Session_fixture, the_probe_keeps_another_writers_bytes)
{
    // Eight million bytes keep the probe busy for a while after its read, which leaves time for
    // the stop signal to arrive before the save gets to its check.
    const QString file = write(QStringLiteral("a.txt"), text_of_size(8 * 1000 * 1000, "\n"));
    const int watch_fd = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch_fd, 0);
    // This event comes when a descriptor that was opened for reading is closed. The watch is set
    // after the file was written and before the probe starts, so the first event belongs to the
    // probe's read.
    ASSERT_GE(::inotify_add_watch(watch_fd, QFile::encodeName(file).constData(), IN_CLOSE_NOWRITE), 0);
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                {QStringLiteral("save"), file, QStringLiteral("--append"), QStringLiteral("mine")});
    ASSERT_TRUE(probe.waitForStarted(60000));
    pollfd read_done{watch_fd, POLLIN, 0};
    // A bound only against a hang.
    ASSERT_EQ(::poll(&read_done, 1, 60000), 1);
    // The probe is frozen with the old content in memory, so the rewrite below is complete before
    // it can go on.
    ASSERT_EQ(sorvane::test::signal_process(static_cast<pid_t>(probe.processId()), SIGSTOP), 0);
    ::close(watch_fd);
    QProcess writer;
    // The shell receives the file as $0, so its path needs no quoting inside the command. The
    // doubled backslash leaves the line end for printf to produce.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf 'theirs\\n' > \"$0\""), file});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(sorvane::test::signal_process(static_cast<pid_t>(probe.processId()), SIGCONT), 0);
    ASSERT_TRUE(probe.waitForFinished(60000));
    // A save that was refused shows in the exit code as well as in the JSON, and the rewritten
    // bytes stay.
    EXPECT_EQ(probe.exitCode(), 1);
    const QJsonObject result = QJsonDocument::fromJson(probe.readAllStandardOutput().trimmed()).object();
    EXPECT_FALSE(result.value(QStringLiteral("saved")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("error")).toString(),
              QStringLiteral("File changed on disk. Reload before saving."));
    EXPECT_EQ(read(file), "theirs\n");
    EXPECT_EQ(directory_entries(QFileInfo(file).path()), QStringList{QStringLiteral("a.txt")});
}

}
}

namespace text_test {
namespace {

TEST_F(Save_test, save_as_moves_the_document_or_refuses_when_the_editor_changed_meanwhile)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file);
    append(*session(view), "b");
    // The picker runs inside the request, so this edit falls between the start of the request and
    // the moment the path is known. The request then has to be refused, and the chosen file must
    // not appear.
    const QVariantMap edited = manager->request_text_view_save_as(view, [&](const QString& suggested) {
        EXPECT_EQ(suggested, file);
        append(*session(view), "c");
        return QVX_File_picker_result{0, path(QStringLiteral("never.txt"))};
    });
    EXPECT_EQ(edited.value("error").toString(),
              QStringLiteral("The editor changed while choosing the save path. The save did not start."));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("never.txt"))));
    // The whole map is compared, so a cancelled picker must give these two entries and no request
    // id.
    EXPECT_EQ(manager->request_text_view_save_as(view,
                                                 [](const QString&) {
                                                     return QVX_File_picker_result{1, {}};
                                                 }),
              (QVariantMap{{"accepted", false}, {"cancelled", true}}));

    const QString target = path(QStringLiteral("moved.txt"));
    const QVariantMap answer = manager->request_text_view_save_as(view, [&](const QString&) {
        return QVX_File_picker_result{0, target};
    });
    const QVariantMap result = wait_for(answer.value("request_id").toString());
    EXPECT_TRUE(result.value("saved").toBool()) << result.value("error").toString().toStdString();
    EXPECT_EQ(result.value("path").toString(), target);
    // The c typed during the refused attempt is still part of the document and is saved now.
    EXPECT_EQ(read(target), "a\nbc");
    EXPECT_EQ(read(file), "a\n") << "the old file stays as it was";
    EXPECT_EQ(session(view)->file_path(), target);
    EXPECT_EQ(session(view)->title(), QStringLiteral("moved.txt"));
    EXPECT_FALSE(session(view)->dirty());
    // The draft folder is named after the SHA-256 of the file path in hex, so moving the document
    // to a new path also moves it to another draft folder.
    EXPECT_EQ(session(view)->recovery_draft_directory(),
              path(QStringLiteral("recovery/")) +
                  QString::fromLatin1(
                      QCryptographicHash::hash(target.toUtf8(), QCryptographicHash::Sha256).toHex()));
    // If the moved document still owned a.txt, this would lead back to the same session.
    const QString reopened = open_view(file);
    EXPECT_NE(session(reopened), session(view)) << "the old path is free for another document";
}

TEST_F(Save_test, destroying_the_manager_with_a_save_in_flight_is_quiet)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_view(file);
    append(*session(view), "b");
    // Holds the worker in the middle of its write, with part of the text in the temporary file.
    Stage_latch latch(Stage::chunk_written);
    manager->set_text_save_stage_hook(latch.hook());
    save(view);
    ASSERT_TRUE(latch.wait_entered());
    const int before = static_cast<int>(answers.size());
    // The worker is still blocked here and is let go on the next line, so a destructor that waited
    // for it would hang.
    manager.reset();
    latch.release();
    // The worker has to finish before the file is read, and also before the latch that it uses
    // goes out of scope.
    qvx::text::save_workers()->waitForDone();
    // Delivers whatever the worker may have posted, so that an answer arriving after the manager's
    // end would be counted.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.size(), before);
    EXPECT_EQ(read(file), "a\n") << "the destructor cancelled the write";
    // Filtering by the name lets other entries of the folder pass but would count a temporary
    // file, since its name begins with that of the target.
    EXPECT_EQ(directory_entries(QFileInfo(file).path()).filter(QStringLiteral("a.txt")).size(), 1);
}

}
}

namespace text_test {
namespace {

TEST_F(Save_test, a_batch_waits_for_running_saves_and_an_autosave_flush_counts_only_autosaving_documents)
{
    const QString plain = write(QStringLiteral("plain.txt"), "p\n");
    const QString auto_file = write(QStringLiteral("auto.txt"), "a\n");
    const QString plain_view = open_view(plain);
    const QString auto_view = open_view(auto_file, {{"autosave", true}});
    append(*session(plain_view), "1");
    append(*session(auto_view), "2");
    const QString flush = manager->request_text_autosave_flush().value("request_id").toString();
    // The release comes before the batch has settled. It must not swallow the answer, and it takes
    // effect once the answer has been given.
    manager->release_text_save_batch(flush);
    EXPECT_TRUE(wait_for(flush).value("saved").toBool());
    EXPECT_EQ(read(auto_file), "a\n2");
    EXPECT_EQ(read(plain), "p\n") << "not an autosaving document";
    EXPECT_FALSE(manager->text_save_batch_is_current(flush)) << "released once it settled";

    // Keeps the save of plain.txt running while the batch is requested.
    Stage_latch latch(Stage::prepared);
    manager->set_text_save_stage_hook(latch.hook());
    const QString running = save(plain_view);
    ASSERT_TRUE(latch.wait_entered());
    const QString batch = manager->request_save_all_text_documents().value("request_id").toString();
    // Two rounds of events give the batch a chance to answer too early, which the next check would
    // then catch.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer_count(batch), 0) << "a running save holds the batch";
    latch.release();
    EXPECT_TRUE(wait_for(batch).value("saved").toBool());
    manager->set_text_save_stage_hook({});
    // Waiting for the running save must not make it answer twice.
    EXPECT_EQ(answer_count(running), 1);
    EXPECT_EQ(read(plain), "p\n1");
    // Checked last, so a second answer caused by the early release would have had time to arrive.
    EXPECT_EQ(answer_count(flush), 1);
}

}
}

namespace text_test {
namespace {

// Picks the entries that look like a save's own temporary file: the name, then .saving- and
// exactly six letters or digits. The name is escaped because its dot would otherwise match any
// character, and the anchors keep out names with something added.
QStringList save_temporaries(const QStringList& entries, const QString& file_name)
{
    return entries.filter(QRegularExpression(
        QStringLiteral("^%1\\.saving-[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file_name))));
}

// Another program writes the file while a save is held after its last content check, where the old commit
// spent the sync of the new bytes: the save must see the change before its rename and report the conflict.
TEST_F(Save_test, a_write_between_the_last_check_and_the_rename_is_a_conflict_not_a_lost_edit)
{
    const struct {
        const char* name;
        // Returns nothing because a fatal assertion needs a void function; such a failure leaves
        // the lambda and not the test.
        std::function<void(const QString&)> write;
        QByteArray theirs;
    } writers[] = {
        {"appended in place",
         [](const QString& file) {
             // The same file grows from 8 bytes to 15.
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::Append));
             ASSERT_EQ(out.write("theirs\n"), 7);
         },
         "on disk\ntheirs\n"},
        {"replaced by a file of the same size",
         [this](const QString& file) {
             // The new content has the same 8 bytes in length and comes in by a rename, so
             // comparing sizes would not reveal it.
             const QString replacement = write(QStringLiteral("replacement"), "ON DISK\n");
             ASSERT_EQ(
                 ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(file).constData()),
                 0);
         },
         "ON DISK\n"},
        {"saved by another program",
         [](const QString& file) {
             // A whole save by another process, which puts its own temporary file in place while
             // the first save is held.
             QProcess probe;
             probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                         {QStringLiteral("save"), file, QStringLiteral("--append"), QStringLiteral("B")});
             // A bound only against a hang.
             ASSERT_TRUE(probe.waitForFinished(60000));
             EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
         },
         "on disk\nB"},
    };
    int serial = 0;
    // The write is tried after the content check and again after the commit was claimed, since the
    // rename still lies ahead at both points.
    for (const Stage stage : {Stage::verified, Stage::commit_claimed}) {
        for (const auto& writer : writers) {
            SCOPED_TRACE(QStringLiteral("%1 at stage %2").arg(writer.name).arg(int(stage)).toStdString());
            // Each pass takes a new name, because the views of earlier passes stay open and still
            // own their files.
            const QString name = QStringLiteral("c%1.txt").arg(++serial);
            const QString file = write(name, "on disk\n");
            const QString view = open_view(file);
            append(*session(view), "mine");
            Stage_latch latch(stage);
            manager->set_text_save_stage_hook(latch.hook());
            const QString id = save(view);
            ASSERT_TRUE(latch.wait_entered());
            writer.write(file);
            if (stage == Stage::commit_claimed) {
                // Once the commit is claimed, the temporary file is visible under its name. The
                // probe saves the same file in one of the cases, and its own cleaning up must not
                // remove it.
                EXPECT_EQ(save_temporaries(directory_entries(directory.path()), name).size(), 1)
                    << "the held save's named file is not taken for a left-over";
            }
            latch.release();
            const QVariantMap result = wait_for(id);
            manager->set_text_save_stage_hook({});
            EXPECT_FALSE(result.value("saved").toBool());
            EXPECT_EQ(result.value("error").toString(),
                      QStringLiteral("File changed on disk. Reload before saving."));
            EXPECT_EQ(read(file), writer.theirs);
            // The save that lost removes its own temporary file.
            EXPECT_TRUE(save_temporaries(directory_entries(directory.path()), name).isEmpty());
            EXPECT_TRUE(session(view)->changed_on_disk());
            EXPECT_EQ(session(view)->document_bytes(), "on disk\nmine");
        }
    }
}

// A save killed before its rename leaves its temporary file, unlocked; the next save of that document
// removes it, and only it.
TEST_F(Save_test, a_save_names_its_temporary_file_and_removes_the_left_overs_of_killed_saves)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    // Three names that must survive: a suffix that is too short, one with an extension after it,
    // and a proper suffix that belongs to another file.
    const QStringList kept{QStringLiteral("a.txt.saving-12"), QStringLiteral("a.txt.saving-Ab3dE9.bak"),
                           QStringLiteral("b.txt.saving-Ab3dE9")};
    for (const QString& name :
         kept + QStringList{QStringLiteral("a.txt.saving-Ab3dE9"), QStringLiteral("a.txt.saving-zzzzzz")})
        write(name, "the whole text of a killed save\n");
    // Its name fits the pattern, so it is the lock taken below that marks it as belonging to a
    // running save.
    const QString live = write(QStringLiteral("a.txt.saving-Live01"), "a save in flight\n");
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so it also stands against another open of
    // the file within this process, and the save worker meets it as it would one from another
    // program.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const QString view = open_view(file);
    append(*session(view), "b");
    // Stops the save when its temporary file has a name and is not yet renamed, so both can be
    // seen side by side.
    Stage_latch latch(Stage::commit_claimed);
    manager->set_text_save_stage_hook(latch.hook());
    const QString id = save(view);
    ASSERT_TRUE(latch.wait_entered());
    const QStringList temporaries =
        save_temporaries(directory_entries(directory.path()), QStringLiteral("a.txt"));
    // The locked file and the one of this save. The two left-overs are already gone, so the
    // cleaning happens before the rename.
    EXPECT_EQ(temporaries.size(), 2) << temporaries.join(' ').toStdString();
    EXPECT_TRUE(temporaries.contains(QStringLiteral("a.txt.saving-Live01")));
    latch.release();
    const QVariantMap result = wait_for(id);
    manager->set_text_save_stage_hook({});
    ::close(held);
    EXPECT_TRUE(result.value("saved").toBool()) << result.value("error").toString().toStdString();
    EXPECT_EQ(read(file), "a\nb");
    QStringList expected = QStringList{QStringLiteral("a.txt"), QStringLiteral("a.txt.saving-Live01")} + kept;
    // Both lists are sorted so that the comparison does not depend on the order in which the
    // folder is read; joining them makes a failure show all names.
    expected.sort();
    QStringList entries = directory_entries(directory.path());
    entries.sort();
    EXPECT_EQ(entries.join(' ').toStdString(), expected.join(' ').toStdString());

    // The synchronous save cleans up the same way.
    append(*session(view), "c");
    // The first save removed this name, so it is put back to give the synchronous save something
    // to clean up.
    write(QStringLiteral("a.txt.saving-Ab3dE9"), "killed again\n");
    ASSERT_TRUE(manager->save_text_view(view)) << session(view)->error_text().toStdString();
    EXPECT_EQ(read(file), "a\nbc");
    EXPECT_FALSE(directory_entries(directory.path()).contains(QStringLiteral("a.txt.saving-Ab3dE9")));
}

}
}
