/*
 * Checks how the document manager takes paths out of use for a while. A retirement covers one
 * exact path, an optional directory and a list of paths; beginning it answers with a request id,
 * and finishing it with that id either releases the documents it holds or closes those that can be
 * closed. The first test exercises the path matching alone, and the rest share a fixture that
 * creates a managed root and registers it with the manager. They place opens, saves, bookmark
 * changes and draft writes before or between the begin and finish calls, then look at what was
 * refused and what stayed behind.
 */
#include "tests/text/bookmark_change_hook.h"
#include "tests/text/manager_fixture.h"

#include "logging/user_path.h"
#include "text/recovery_draft_write.h"

#include <QPointer>

namespace text_test {
namespace {

using sorvane::test::wait_until;

TEST(Retirement_coverage_test,
     the_directory_and_what_lies_below_it_are_covered_a_sibling_sharing_a_prefix_is_not)
{
    // The exact path, the directory and the list do not overlap, so each covered row can match
    // through one of the three sources and a failure points at that source.
    const QString directory = QStringLiteral("/data/root/b");
    const QList<QString> paths{QStringLiteral("/data/other/listed.txt")};
    // A plain prefix test would also accept /data/root/bc, since it starts with /data/root/b. The
    // match has to end at a separator, and the backslash row shows that either slash counts as
    // one.
    const struct {
        const char* name;
        QString candidate;
        bool covered;
    } cases[] = {
        {"the exact path", QStringLiteral("/data/exact.txt"), true},
        {"the directory itself", QStringLiteral("/data/root/b"), true},
        {"below the directory", QStringLiteral("/data/root/b/deep/file.txt"), true},
        {"below with a backslash", QStringLiteral("/data/root/b\\file.txt"), true},
        {"a sibling sharing the prefix", QStringLiteral("/data/root/bc"), false},
        {"a sibling's file", QStringLiteral("/data/root/bc/file.txt"), false},
        {"a listed path", QStringLiteral("/data/other/listed.txt"), true},
        {"outside everything", QStringLiteral("/data/other/free.txt"), false},
        {"an empty candidate", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVX_text_document_manager::retirement_contains_path(
                      c.candidate, QStringLiteral("/data/exact.txt"), directory, paths),
                  c.covered);
    }
}

// Adds a registered managed root with an area folder below it; files made with path() or write()
// lie outside that root.
class Retirement_test : public Manager_fixture {
protected:
    // The base runs first because path() and manager, both inherited, are used right after it.
    void SetUp() override
    {
        Manager_fixture::SetUp();
        root = path(QStringLiteral("managed"));
        ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QStringLiteral("area"))));
        // Without this registration a begin is refused even for area/x.txt, as the end of the
        // first fixture test shows.
        manager->set_save_copy_reserved_paths({root}, {});
    }

    // With no name it gives the folder itself, which is the form passed as the directory of a
    // retirement.
    QString area(const QString& name = {}) const
    {
        const QString directory = QDir(root).filePath(QStringLiteral("area"));
        return name.isEmpty() ? directory : QDir(directory).filePath(name);
    }

    // An existing file is truncated, so a second call on the same path acts as a rewrite by
    // someone else. The file is closed when out leaves scope, before the caller uses the returned
    // path.
    QString put(const QString& file_path, const QByteArray& bytes)
    {
        QFile out(file_path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file_path;
    }

    // A missing key reads as false, so an answer without the key counts as a refusal.
    static bool accepted(const QVariantMap& answer)
    {
        return answer.value(QStringLiteral("accepted")).toBool();
    }

    QString root;
};

TEST_F(Retirement_test, a_retirement_is_refused_outside_the_managed_roots_and_over_a_pending_one)
{
    EXPECT_FALSE(
        accepted(manager->begin_text_document_retirement(path(QStringLiteral("outside.txt")), {}, {})));
    // This covers the whole area folder, so y.txt below collides with it although no request named
    // that file.
    const QVariantMap first =
        manager->begin_text_document_retirement(area(QStringLiteral("x.txt")), area(), {});
    ASSERT_TRUE(accepted(first));
    EXPECT_FALSE(accepted(manager->begin_text_document_retirement(area(QStringLiteral("y.txt")), {}, {})))
        << "a path that a pending retirement covers";
    // The exact path root/z.txt is free here; the collision comes from w.txt in the list, so the
    // list has to be checked as well.
    EXPECT_FALSE(accepted(manager->begin_text_document_retirement(root + QStringLiteral("/z.txt"), {},
                                                                  {area(QStringLiteral("w.txt"))})))
        << "a listed path that a pending retirement covers";
    EXPECT_TRUE(
        manager->finish_text_document_retirement(first.value(QStringLiteral("request_id")).toString(), false)
            .value(QStringLiteral("success"))
            .toBool());

    manager->set_save_copy_reserved_paths({}, {});
    // The first retirement has ended, so x.txt is no longer held and the empty root list is the
    // one reason left for a refusal.
    EXPECT_FALSE(accepted(manager->begin_text_document_retirement(area(QStringLiteral("x.txt")), {}, {})))
        << "no managed roots: nothing may be retired";
}

TEST_F(Retirement_test, a_retirement_covering_a_document_being_saved_is_refused_and_changes_nothing)
{
    QPointer<QVX_text_document_session> session =
        open_document(put(area(QStringLiteral("doc.txt")), "text\n"));
    ASSERT_TRUE(session);
    append(*session, "more");
    // The save is accepted at once but finishes later, so the begin below meets it while
    // write_pending() is still true.
    const QVariantMap save_answer = manager->request_text_view_save(first_view(*session));
    ASSERT_TRUE(accepted(save_answer));
    ASSERT_TRUE(session->write_pending());
    EXPECT_FALSE(accepted(manager->begin_text_document_retirement(area(QStringLiteral("doc.txt")), {}, {})));
    // A refused begin must leave no part of itself: no blocked path, no hold on the session and no
    // pending acquisition.
    EXPECT_FALSE(manager->text_retirement_blocks_path(area(QStringLiteral("doc.txt"))));
    EXPECT_FALSE(manager->text_document_retirement_pending(session));
    EXPECT_FALSE(manager->has_pending_text_acquisitions());
    // Once the save has settled, a close request left over from the refused begin would show up in
    // the check that follows.
    ASSERT_TRUE(wait_until([&] { return !session->write_pending(); }, 60000));
    EXPECT_FALSE(session->workspace_close_pending());
}

TEST_F(Retirement_test, a_retirement_covering_a_document_whose_bookmarks_are_changing_is_refused)
{
    manager->set_bookmarks_enabled(true);
    manager->set_text_save_admission(true);
    QPointer<QVX_text_document_session> session =
        open_document(put(area(QStringLiteral("marked.txt")), "one\ntwo\n"));
    ASSERT_TRUE(session);
    // Starts as accepted, so the check below fails if the lambda was never called.
    QVariantMap answer{{QStringLiteral("accepted"), true}};
    during_bookmark_change(*session, 2, [&] {
        answer = manager->begin_text_document_retirement(area(QStringLiteral("marked.txt")), {}, {});
    });
    // QPointer becomes null when the session is deleted, so this catches a document that was
    // closed during the change.
    ASSERT_TRUE(session);
    EXPECT_FALSE(accepted(answer));
    EXPECT_FALSE(session->workspace_close_pending());
    EXPECT_FALSE(manager->text_retirement_blocks_path(area(QStringLiteral("marked.txt"))));
}

TEST_F(Retirement_test, a_pending_retirement_holds_its_documents_and_blocks_its_paths_until_it_ends)
{
    QPointer<QVX_text_document_session> inside = open_document(put(area(QStringLiteral("in.txt")), "in\n"));
    QPointer<QVX_text_document_session> outside = open_document(write(QStringLiteral("out.txt"), "out\n"));
    ASSERT_TRUE(inside && outside);
    const QString listed = path(QStringLiteral("listed.txt"));
    // The tree folder is never created. Its paths are blocked by name, so a file that does not
    // exist yet, such as tree/new.txt, is covered too.
    const QString tree = area(QStringLiteral("tree"));
    EXPECT_FALSE(accepted(manager->begin_text_document_retirement(area(QStringLiteral("x.txt")), area(), {})))
        << "a directory that holds an open document's file is busy";
    // The list holds an empty entry and the same path twice, once spelled through a parent step;
    // the request must still be accepted.
    const QVariantMap answer = manager->begin_text_document_retirement(
        area(QStringLiteral("in.txt")), tree, {listed, QString(), listed + QStringLiteral("/../listed.txt")});
    ASSERT_TRUE(accepted(answer));
    const QString request_id = answer.value(QStringLiteral("request_id")).toString();
    EXPECT_TRUE(request_id.startsWith(QStringLiteral("text_retire_")));
    EXPECT_EQ(answer.value(QStringLiteral("document_ids")).toStringList(),
              QStringList{inside->document_id()});

    EXPECT_TRUE(inside->workspace_close_pending());
    EXPECT_FALSE(outside->workspace_close_pending());
    EXPECT_TRUE(manager->text_document_retirement_pending(inside));
    EXPECT_TRUE(manager->has_pending_text_acquisitions());
    EXPECT_TRUE(manager->text_retirement_blocks_path(QDir(tree).filePath(QStringLiteral("new.txt"))));
    EXPECT_TRUE(manager->text_retirement_blocks_path(listed));
    EXPECT_FALSE(manager->text_retirement_blocks_path(area(QStringLiteral("free.txt"))));
    // From here to the copy request, each call is refused because its document or its target is
    // covered. The outside document is not retired itself: its save fails for the listed target
    // and its copy for a target below tree.
    EXPECT_FALSE(manager->close_text_document(inside->document_id()));
    EXPECT_FALSE(manager->close_text_view(first_view(*inside)));
    EXPECT_FALSE(accepted(manager->request_text_document_open(area(QStringLiteral("in.txt")))));
    EXPECT_FALSE(accepted(manager->request_text_view_save(first_view(*outside), listed)));
    EXPECT_FALSE(accepted(
        manager->request_text_view_copy(first_view(*outside), QDir(tree).filePath(QStringLiteral("c.txt")))));

    // Passing false releases the documents instead of closing them, so inside must still exist and
    // be free of its close request.
    const QVariantMap released = manager->finish_text_document_retirement(request_id, false);
    EXPECT_TRUE(released.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(released.value(QStringLiteral("close_pending")).toBool());
    ASSERT_TRUE(inside);
    EXPECT_FALSE(inside->workspace_close_pending());
    EXPECT_FALSE(manager->has_pending_text_acquisitions());
    EXPECT_FALSE(manager->text_retirement_blocks_path(listed));
    // Finishing uses up the request id, and an id that was not issued fails in the same way.
    EXPECT_FALSE(
        manager->finish_text_document_retirement(request_id, false).value(QStringLiteral("success")).toBool())
        << "ending twice";
    EXPECT_FALSE(manager->finish_text_document_retirement(QStringLiteral("text_retire_999"), false)
                     .value(QStringLiteral("success"))
                     .toBool());
}

TEST_F(Retirement_test, an_open_pending_when_a_retirement_begins_is_rejected_even_after_it_ended)
{
    const QString file = put(area(QStringLiteral("late.txt")), "late\n");
    // The open is accepted here but answered later, so the retirement can begin and end before the
    // answer arrives.
    const QVariantMap open_answer = manager->request_text_document_open(file);
    ASSERT_TRUE(accepted(open_answer));
    // An open that is still pending does not make the directory busy, unlike a document that is
    // already open in it.
    const QVariantMap retirement =
        manager->begin_text_document_retirement(area(QStringLiteral("x.txt")), area(), {});
    ASSERT_TRUE(accepted(retirement));
    // When the open completes, no retirement blocks its path any more. A check of the current
    // blocks at that time would let it through, so beginning the retirement has to mark the
    // pending open.
    manager->finish_text_document_retirement(retirement.value(QStringLiteral("request_id")).toString(),
                                             false);
    const QString id = open_answer.value(QStringLiteral("request_id")).toString();
    ASSERT_TRUE(wait_until([&] { return answers.contains(id); }, 60000));
    EXPECT_FALSE(answers.value(id).value(QStringLiteral("success")).toBool());
    EXPECT_TRUE(answers.value(id).value(QStringLiteral("cancelled")).toBool());
    EXPECT_EQ(answers.value(id).value(QStringLiteral("presentation")).toString(), QStringLiteral("rejected"));
}

// Ending with closing closes what may close; a retired document whose unsaved text has lost its draft home
// stays open, and a draft write that the retirement stopped leaves nothing behind.
TEST_F(Retirement_test, ending_with_closing_closes_clean_documents_and_stops_draft_writes_without_a_trace)
{
    QPointer<QVX_text_document_session> clean =
        open_document(put(area(QStringLiteral("clean.txt")), "clean\n"));
    const QString file = put(area(QStringLiteral("dirty.txt")), "original\n");
    const QString drafts_directory = path(QStringLiteral("dirty-drafts"));
    QPointer<QVX_text_document_session> dirty =
        open_document(file, {{QStringLiteral("recovery_draft_directory"), drafts_directory}});
    ASSERT_TRUE(clean && dirty);
    append(*dirty, "unsaved");
    // The disk now differs from both the loaded text and the edited text, so the unsaved edit
    // exists in the session alone.
    put(file, "theirs\n");
    const QString key = qvx::normalize_path_for_compare(drafts_directory);
    // Holds the pool so that the draft write started by the next line stays queued; otherwise it
    // could finish before the retirement and leave nothing to stop.
    Pool_blocker blocker;
    dirty->set_changed_on_disk(true);
    ASSERT_TRUE(wait_until([&] { return qvx::text::recovery_draft_write_running(key); }, 60000))
        << "the draft write is queued behind the blocked pool";

    // The two documents come in by different routes, clean.txt as the exact path and dirty.txt
    // through the list.
    const QVariantMap answer =
        manager->begin_text_document_retirement(area(QStringLiteral("clean.txt")), {}, {file});
    ASSERT_TRUE(accepted(answer));
    const QVariantMap ended =
        manager->finish_text_document_retirement(answer.value(QStringLiteral("request_id")).toString(), true);
    EXPECT_TRUE(ended.value(QStringLiteral("success")).toBool());
    // Both retired documents are reported, although just one of them closes.
    EXPECT_EQ(ended.value(QStringLiteral("document_ids")).toStringList().size(), 2);
    // The closed session may already be deleted, so its id is read through the pointer only while
    // that is not null.
    EXPECT_FALSE(manager->session_for_document_id(clean ? clean->document_id() : QString()));
    ASSERT_TRUE(dirty);
    EXPECT_TRUE(manager->session_for_document_id(dirty->document_id()));
    // The document keeps the text it loaded plus the edit; the bytes written by the other side
    // were not read in.
    EXPECT_EQ(dirty->document_bytes(), "original\nunsaved");
    EXPECT_FALSE(dirty->workspace_close_pending());

    // The queued write now gets its turn and has to notice that it was stopped.
    blocker.release();
    ASSERT_TRUE(wait_until(
        [&] {
            run_deferred_deletes();
            return !qvx::text::recovery_draft_write_running(key);
        },
        60000));
    // Hidden files are listed too, so a temporary file with a leading dot would also be found.
    EXPECT_TRUE(
        QDir(drafts_directory).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

}
}
