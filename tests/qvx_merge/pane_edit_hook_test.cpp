/*
 * Tests that user input on an editable pane arrives at its edit handler as one transaction that
 * can be replayed. Each case runs twice, on a fresh pane without a handler to learn the expected
 * text and on a second one with a handler. That handler records the transaction and returns a
 * function that applies its replacements, and the two final texts must agree. The pane needs an
 * exposed window and active focus first, because the key events are sent to the window and reach
 * the focused item.
 */
#include "quillpane/quillpane_item.h"
#include "tests/support/event_wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QString start_text = QStringLiteral("abc\ndef\nghi");

// The diff view edits its right pane only through the pane's edit hook, so every kind of user input
// must reach the hook as one transaction that, applied by the handler, gives what the engine would do.
class Pane_edit_hook : public ::testing::Test {
public:
    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(600, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }

    // The window's content item is the parent, but the caller deletes the pane itself, so that no
    // earlier pane is left to take the next input.
    Quillpane_item* focused_pane()
    {
        auto* pane = new Quillpane_item(window->contentItem());
        pane->setSize(QSizeF(600, 300));
        pane->set_text(start_text);
        window->requestActivate();
        pane->forceActiveFocus();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return pane->hasActiveFocus(); }, 5000));
        return pane;
    }

    std::unique_ptr<QQuickWindow> window;
};

void drop_text(Quillpane_item& pane, const QString& text)
{
    QMimeData data;
    data.setText(text);
    // The point lies two units below the top of the line at position 1, so the drop falls inside
    // that line.
    const QPointF point(pane.send(SCI_POINTXFROMPOSITION, 0, 1), pane.send(SCI_POINTYFROMPOSITION, 0, 1) + 2);
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pane, &enter);
    QDragMoveEvent move(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pane, &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&pane, &drop);
}

TEST_F(Pane_edit_hook, every_input_reaches_the_handler_as_one_replayable_transaction)
{
    struct Case {
        const char* title;
        std::function<void(Pane_edit_hook&, Quillpane_item&)> input;
    };
    // Positions count bytes in the start text: a is 0, d is 4 and g is 8. Deleting 2 to 9
    // therefore leaves abhi, and typing k at the carets 1, 5 to 6 and 10 gives akbc, dkf and ghki.
    const Case cases[] = {
        {"typing",
         [](Pane_edit_hook& t, Quillpane_item& pane) {
             pane.send(SCI_GOTOPOS, 5);
             QTest::keyClick(t.window.get(), 'x');
         }},
        {"delete across lines",
         [](Pane_edit_hook& t, Quillpane_item& pane) {
             pane.send(SCI_SETSEL, 2, 9);
             QTest::keyClick(t.window.get(), Qt::Key_Delete);
         }},
        {"paste",
         [](Pane_edit_hook& t, Quillpane_item& pane) {
             QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ\u00e4"));
             pane.send(SCI_SETSEL, 1, 6);
             QTest::keyClick(t.window.get(), Qt::Key_V, Qt::ControlModifier);
         }},
        {"drop", [](Pane_edit_hook&, Quillpane_item& pane) { drop_text(pane, QStringLiteral("D\nE")); }},
        {"input method commit",
         [](Pane_edit_hook&, Quillpane_item& pane) {
             pane.send(SCI_GOTOPOS, 4);
             // A pending u precedes the commit, as with a real input method; it is composition
             // text and not part of the committed string.
             QInputMethodEvent pre_edit(QStringLiteral("u"), {});
             QCoreApplication::sendEvent(&pane, &pre_edit);
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("\u00fc\u20ac"));
             QCoreApplication::sendEvent(&pane, &commit);
         }},
        {"several carets",
         [](Pane_edit_hook& t, Quillpane_item& pane) {
             pane.send(SCI_SETMULTIPLESELECTION, 1);
             pane.send(SCI_SETADDITIONALSELECTIONTYPING, 1);
             pane.send(SCI_SETSELECTION, 1, 1);
             pane.send(SCI_ADDSELECTION, 6, 5);
             pane.send(SCI_ADDSELECTION, 10, 10);
             QTest::keyClick(t.window.get(), 'k');
         }},
    };
    for (const Case& c : cases) {
        Quillpane_item* plain = focused_pane();
        c.input(*this, *plain);
        const QString expected = plain->text();
        // An input that changed nothing would let the comparison below pass without testing the
        // hook.
        ASSERT_NE(expected, start_text) << c.title << ": the input edits";
        delete plain;

        Quillpane_item* hooked = focused_pane();
        std::vector<Quillpane_edit_transaction> seen;
        hooked->set_edit_handler([&](const Quillpane_edit_transaction& transaction) {
            // Checked on each call, so a second transaction sent after the first was applied would
            // fail here too.
            EXPECT_EQ(hooked->text(), start_text) << c.title << ": the handler sees the text before";
            seen.push_back(transaction);
            // The function is returned and run later by the pane, so it holds its own copy of the
            // transaction.
            return Quillpane_edit_result{
                Quillpane_edit_result::taken_over, [transaction](Quillpane_item& pane) {
                    for (const auto& replacement : transaction.replacements) {
                        pane.send(SCI_SETTARGETRANGE, uptr_t(replacement.position),
                                  replacement.position + replacement.length);
                        pane.send(SCI_REPLACETARGET, uptr_t(replacement.text.size()),
                                  reinterpret_cast<sptr_t>(replacement.text.constData()));
                    }
                }};
        });
        c.input(*this, *hooked);
        EXPECT_EQ(seen.size(), 1u) << c.title;
        EXPECT_EQ(hooked->text(), expected) << c.title;
        delete hooked;
    }
}

}
