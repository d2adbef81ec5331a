/*
 * Drives editor items with key events and Scintilla messages and checks the document behind them:
 * its text, undo history, save point, read-only state, markers and revision counters. Some tests
 * bind several items to one document, so that an edit made through one item is checked through
 * another. Others follow a save fence, an atomic set of bits captured at one moment, which a later
 * edit marks as changed. Tests that type give the item focus first, because the keys are sent to
 * the window and not to the item.
 */
#include "tests/quillpane/quillpane_fixture.h"

#include <QSignalSpy>

namespace quillpane_test {
namespace {

using Quillpane_document_test = Window_fixture;

// Stepping left over the o of helo and adding an l gives hello; Return, w and a deleted x give the
// second line. Ctrl+Z only has to change the text, which leaves open how many keys one undo step
// covers, but a single Ctrl+Y must bring the exact text back.
TEST_F(Quillpane_document_test, typed_keys_edit_the_text)
{
    auto* item = add_item();
    ASSERT_NO_FATAL_FAILURE(focus(item));
    type("helo");
    QTest::keyClick(window.get(), Qt::Key_Left);
    type("l");
    QTest::keyClick(window.get(), Qt::Key_End);
    QTest::keyClick(window.get(), Qt::Key_Return);
    type("wx");
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    EXPECT_EQ(text_of(*item), "hello\nw");

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(text_of(*item), "hello\nw");
    QTest::keyClick(window.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(text_of(*item), "hello\nw");
}

// Qt offers a key as a ShortcutOverride event before it looks for shortcuts, and a receiver that
// accepts it gets the key as a normal key press. The item must claim the keys it edits with and
// leave F9 to the shortcuts.
TEST_F(Quillpane_document_test, editing_keys_are_claimed_before_shortcuts)
{
    auto* item = add_item();
    ASSERT_NO_FATAL_FAILURE(focus(item));
    for (auto [key, modifiers] :
         {std::pair{Qt::Key_Z, Qt::ControlModifier}, std::pair{Qt::Key_Left, Qt::NoModifier},
          std::pair{Qt::Key_A, Qt::NoModifier}}) {
        QKeyEvent override_event(QEvent::ShortcutOverride, key, modifiers,
                                 key == Qt::Key_A ? QStringLiteral("a") : QString());
        // The event starts out ignored, so finding it accepted afterwards shows that the item
        // itself claimed the key.
        override_event.ignore();
        QCoreApplication::sendEvent(item, &override_event);
        EXPECT_TRUE(override_event.isAccepted()) << key;
    }
    QKeyEvent unrelated(QEvent::ShortcutOverride, Qt::Key_F9, Qt::NoModifier);
    unrelated.ignore();
    QCoreApplication::sendEvent(item, &unrelated);
    EXPECT_FALSE(unrelated.isAccepted());
}

// A hidden owner keeps the document; a shown view edits it.
struct Shared_document {
    // The owner's document replaces the one the view had. Scintilla counts references to documents
    // and the view adds its own, so the document lives on for the view when the owner is destroyed
    // first.
    explicit Shared_document(Quillpane_item& view_item) : view(view_item)
    {
        document = owner.send(SCI_GETDOCPOINTER);
        view.send(SCI_SETDOCPOINTER, 0, document);
    }
    Quillpane_item owner;
    Quillpane_item& view;
    sptr_t document = 0;
};

TEST_F(Quillpane_document_test, views_of_one_document_share_edits_undo_and_save_point)
{
    auto* left = add_item(QRectF(0, 0, 400, 480));
    auto* right = add_item(QRectF(400, 0, 400, 480));
    Shared_document shared(*left);
    right->send(SCI_SETDOCPOINTER, 0, shared.document);

    shared.owner.set_text(QStringLiteral("base\n"));
    // Emptying the history after set_text makes base the oldest state that undo can reach, and the
    // save point marks that state as unmodified.
    shared.owner.send(SCI_EMPTYUNDOBUFFER);
    shared.owner.send(SCI_SETSAVEPOINT);
    QSignalSpy right_save_point(right, &Quillpane_item::savePointChanged);

    ASSERT_NO_FATAL_FAILURE(focus(left));
    left->send(SCI_DOCUMENTEND);
    type("typed");
    EXPECT_EQ(text_of(*right), "base\ntyped");
    EXPECT_EQ(text_of(shared.owner), "base\ntyped");
    EXPECT_NE(right->send(SCI_GETMODIFY), 0);
    ASSERT_GE(right_save_point.count(), 1);
    // The signal's argument is true when the document has left its save point; undoing back to
    // base sends false.
    EXPECT_TRUE(right_save_point.last().at(0).toBool());

    right->send(SCI_UNDO);
    EXPECT_EQ(text_of(*left), "base\n");
    EXPECT_EQ(left->send(SCI_GETMODIFY), 0);
    EXPECT_FALSE(right_save_point.last().at(0).toBool());

    // Redo leaves the save point again. Setting a new one through the hidden owner must clear the
    // modified state in both views, since the save point belongs to the document.
    right->send(SCI_REDO);
    shared.owner.send(SCI_SETSAVEPOINT);
    EXPECT_EQ(left->send(SCI_GETMODIFY), 0);
    EXPECT_EQ(right->send(SCI_GETMODIFY), 0);
    EXPECT_EQ(text_of(*left), "base\ntyped");
}

// A fence starts at 0 and gets changed_bit from an edit made after its capture, even one typed in
// another item of the document. Acknowledging an unchanged fence sets the save point; a changed
// one is refused, so text typed during a save is not marked as saved.
TEST_F(Quillpane_document_test, a_save_fence_is_changed_by_an_edit_after_capture_only)
{
    auto* view = add_item();
    Shared_document shared(*view);
    shared.owner.set_text(QStringLiteral("text"));
    ASSERT_NO_FATAL_FAILURE(focus(view));
    view->send(SCI_DOCUMENTEND);
    type("a");

    auto fence = shared.owner.capture_save_fence();
    EXPECT_EQ(fence->state.load(), 0u);
    shared.owner.send(SCI_GETTEXTLENGTH);
    view->send(SCI_SETSEL, 0, 2);
    EXPECT_EQ(fence->state.load(), 0u) << "reading and selecting is no change";

    type("b");
    EXPECT_EQ(fence->state.load() & Quillpane_item::Save_fence::changed_bit, 1u);

    // Captured after the b, so nothing has changed since. The result is read right after the call,
    // so the callback has to run before acknowledge_save_point returns.
    auto fresh = shared.owner.capture_save_fence();
    std::optional<bool> acknowledged;
    shared.owner.acknowledge_save_point(fresh, [&](bool ok) { acknowledged = ok; });
    EXPECT_EQ(acknowledged, true);
    EXPECT_EQ(view->send(SCI_GETMODIFY), 0);

    // The older fence was captured before the b and must be refused, although the document is
    // unmodified by now.
    acknowledged.reset();
    shared.owner.acknowledge_save_point(fence, [&](bool ok) { acknowledged = ok; });
    EXPECT_EQ(acknowledged, false);

    // Invalidating marks an outstanding fence as changed without any edit.
    auto invalidated = shared.owner.capture_save_fence();
    shared.owner.invalidate_save_fences();
    EXPECT_EQ(invalidated->state.load(), Quillpane_item::Save_fence::changed_bit);
}

TEST_F(Quillpane_document_test, the_commit_claim_wins_only_on_an_untouched_fence)
{
    Quillpane_item item;
    auto fence = item.capture_save_fence();
    // The claim swaps 0 for commit_bit in one atomic step, so it fails once any other bit is set.
    // An edit after the claim adds changed_bit and keeps commit_bit, so both facts stay readable.
    std::uint32_t expected = 0;
    EXPECT_TRUE(fence->state.compare_exchange_strong(expected, Quillpane_item::Save_fence::commit_bit));
    item.set_text(QStringLiteral("later"));
    EXPECT_EQ(fence->state.load(),
              Quillpane_item::Save_fence::commit_bit | Quillpane_item::Save_fence::changed_bit);

    auto cancelled = item.capture_save_fence();
    cancelled->state.fetch_or(Quillpane_item::Save_fence::cancelled_bit);
    // A failed exchange writes the value it found into expected, so expected has to be 0 before
    // every claim.
    expected = 0;
    EXPECT_FALSE(cancelled->state.compare_exchange_strong(expected, Quillpane_item::Save_fence::commit_bit));
}

TEST_F(Quillpane_document_test, revisions_move_with_text_lines_markers_and_binding)
{
    Quillpane_item item;
    // The indexes used below are 0 for content, 1 for lines, 2 for markers and 3 for the bound
    // document.
    auto revisions = [&] {
        return std::array{item.native_content_revision(), item.line_revision(), item.marker_revision(),
                          item.native_binding_revision()};
    };
    auto before = revisions();
    item.send(SCI_APPENDTEXT, 3, reinterpret_cast<sptr_t>("abc"));
    auto after = revisions();
    EXPECT_GT(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]) << "no line structure change";

    // The appended newline takes the document from one line to two, so this time the line revision
    // must move as well.
    before = after;
    item.send(SCI_APPENDTEXT, 2, reinterpret_cast<sptr_t>("\nd"));
    after = revisions();
    EXPECT_GT(after[1], before[1]);

    before = after;
    item.send(SCI_MARKERADD, 1, 0);
    after = revisions();
    EXPECT_EQ(after[2], before[2] + 1);
    EXPECT_EQ(after[0], before[0]);
    // Marker number -1 removes all markers of the line. One was set, so the revision ends two
    // above its value before the add.
    item.send(SCI_MARKERDELETE, 1, -1);
    EXPECT_EQ(revisions()[2], before[2] + 2);

    item.send(SCI_SETMODEVENTMASK, SC_MOD_INSERTTEXT);
    before = revisions();
    item.send(SCI_MARKERADD, 0, 0);
    item.send(SCI_DELETERANGE, 0, 1);
    EXPECT_EQ(revisions()[2], before[2] + 1) << "a narrow event mask of a caller hides nothing from the item";
    EXPECT_GT(revisions()[0], before[0]);

    before = revisions();
    // A created document starts with one reference, held by its creator. Binding adds the item's
    // own, and only then may the creator's be released; in the opposite order the document would
    // be gone before it was bound.
    const sptr_t other = item.send(SCI_CREATEDOCUMENT, 0, 0);
    item.send(SCI_SETDOCPOINTER, 0, other);
    item.send(SCI_RELEASEDOCUMENT, 0, other);
    EXPECT_GT(revisions()[3], before[3]);
}

TEST_F(Quillpane_document_test, the_document_owner_sees_edits_made_in_views)
{
    auto* view = add_item();
    Shared_document shared(*view);
    QSignalSpy changed(&shared.owner, &Quillpane_item::textChanged);
    const auto content = shared.owner.native_content_revision();
    // Only the view is told to change the text; the owner has to notice through the document they
    // share.
    view->set_text(QStringLiteral("from the view"));
    EXPECT_GT(shared.owner.native_content_revision(), content);
    EXPECT_GE(changed.count(), 1);
}

TEST_F(Quillpane_document_test, read_only_documents_refuse_typing_and_say_so)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("fixed"));
    QSignalSpy read_only_changed(item, &Quillpane_item::readonlyChanged);
    QSignalSpy attempt(item, &Quillpane_item::modifyAttemptReadOnly);
    item->setProperty("readonly", true);
    EXPECT_EQ(read_only_changed.count(), 1);
    EXPECT_TRUE(item->readonly());
    ASSERT_NO_FATAL_FAILURE(focus(item));
    type("x");
    EXPECT_EQ(text_of(*item), "fixed");
    EXPECT_GE(attempt.count(), 1);

    // Read-only stops typing but not set_text. The signal count still being 1 at the end shows
    // that no switch of the flag was announced on the way.
    item->set_text(QStringLiteral("replaced"));
    EXPECT_EQ(text_of(*item), "replaced") << "the text property still sets the text";
    EXPECT_TRUE(item->readonly());
    EXPECT_EQ(read_only_changed.count(), 1);
}

TEST_F(Quillpane_document_test, marker_scan_respects_range_budget_and_limit)
{
    Quillpane_item item;
    item.set_text(QString(QStringLiteral("line\n")).repeated(20)); // 21 lines, the last one empty
    for (int line : {2, 5, 9, 15})
        item.send(SCI_MARKERADD, line, 0);
    item.send(SCI_MARKERADD, 6, 1);

    struct Case {
        int first, last, budget, limit;
        std::vector<int> lines;
        int next, examined;
    };
    const Case cases[] = {
        {0, 19, 100, 100, {2, 5, 9, 15}, -1, 20},
        {0, 19, 6, 100, {2, 5}, 6, 6},
        {0, 19, 100, 2, {2, 5}, 6, 6},
        {3, 8, 100, 100, {5}, -1, 6},
        {10, 14, 100, 100, {}, -1, 5},
        {16, 40, 100, 100, {}, -1, 5},
        {5, 5, 1, 1, {5}, -1, 1},
        {8, 4, 10, 10, {}, -1, 0},
    };
    for (const auto& c : cases) {
        const auto scan = item.scan_exclusive_marker_lines(0, c.first, c.last, c.budget, c.limit);
        EXPECT_EQ(scan.lines, c.lines) << c.first << ".." << c.last;
        EXPECT_EQ(scan.next_line, c.next) << c.first << ".." << c.last;
        EXPECT_EQ(scan.examined, c.examined) << c.first << ".." << c.last;
    }
}

} // namespace
} // namespace quillpane_test
