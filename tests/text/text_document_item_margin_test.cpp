/*
 * Checks the margins of a text document item: margin 0, which labels blocks of lines with the
 * change they come from, and margin 2, which holds bookmarks. A test opens a small file in a
 * session, binds an item to it and applies a hand-made attribution result to the session. It then
 * reads the outcome from the item through Scintilla messages, the per-row margin text, signals or
 * grabbed pixels. Attribution has to be enabled before a result is applied, and the labels arrive
 * later, so the tests wait for them.
 */
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_item.h"
#include "text/source_attribution.h"

#include <QQuickWindow>
#include <QSignalSpy>

namespace text_test {
namespace {

using qvx::text::Source_attribution;

// Items receive their session as a raw pointer. Each test therefore declares the session before
// the item, so that the item is destroyed first.
class Margin_test : public Session_fixture {
protected:
    std::unique_ptr<QVX_text_document_session> attributed_session()
    {
        // Twelve lines that each end in a newline give a document of 13 lines, the last one empty.
        // An attribution result for it needs 13 line entries.
        QByteArray text;
        for (int i = 1; i <= 12; ++i)
            text += "line " + QByteArray::number(i) + '\n';
        auto doc = open(write(QStringLiteral("a.txt"), text));
        doc->add_view(QStringLiteral("view-1"));
        doc->set_source_attribution_enabled(true);
        return doc;
    }

    // The view id must be the one that attributed_session() added to the session.
    static void bind(QVX_text_document_item& item, QVX_text_document_session* doc)
    {
        item.set_session(doc);
        item.set_view_id(QStringLiteral("view-1"));
        item.set_source_attribution_enabled(true);
    }

    static Source_attribution two_blocks()
    {
        Source_attribution result;
        result.entries = {
            {QStringLiteral("change-a"), QStringLiteral("Alice"), QStringLiteral("first change")},
            {QStringLiteral("change-b"), QStringLiteral("Bob"), QStringLiteral("second")}};
        result.line_entries = QList<int>(10, 0) + QList<int>{1, 1, -1};
        result.request_id = 7;
        return result;
    }

    // Applies a result to the source as it is now and waits until the session reports it as
    // applied. A failed ASSERT only leaves this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    static void apply(QVX_text_document_session& doc, const Source_attribution& result)
    {
        const auto snapshot = doc.capture_source_snapshot(1 << 20, 1000);
        ASSERT_TRUE(snapshot);
        ASSERT_TRUE(doc.apply_source_attribution(*snapshot, result));
        ASSERT_TRUE(sorvane::test::wait_until([&] { return doc.source_attribution_applied(); }));
    }
};

// Follows the margin through its states: reserved but not clickable while labels are pending, text
// once they are there, gone after a refused result, back after a good one, and gone when switched
// off.
TEST_F(Margin_test, the_attribution_margin_is_sized_typed_and_dropped_on_failure)
{
    auto doc = attributed_session();
    QVX_text_document_item item;
    item.setSize({2000, 400});
    bind(item, doc.get());
    ASSERT_TRUE(doc->source_attribution_requested()) << "the item asks for attribution";

    // The digit width depends on the font, so it is measured. At an item width of 2000 the cap of
    // 40 % is 800 pixels, well above 28 digits of usual size.
    const int digit = int(item.send(SCI_TEXTWIDTH, STYLE_LINENUMBER, reinterpret_cast<sptr_t>("0")));
    EXPECT_EQ(item.source_attribution_margin_width(), 28 * digit);
    EXPECT_EQ(item.send(SCI_GETMARGINWIDTHN, 0), 28 * digit);
    EXPECT_EQ(item.send(SCI_GETMARGINTYPEN, 0), SC_MARGIN_SYMBOL) << "labels are still being computed";
    EXPECT_EQ(item.send(SCI_GETMARGINSENSITIVEN, 0), 0);

    QSignalSpy width_changed(&item, &QVX_text_document_item::source_attribution_margin_width_changed);
    item.setWidth(100);
    EXPECT_EQ(item.source_attribution_margin_width(), 40) << "at most 40 % of the item";
    EXPECT_EQ(width_changed.count(), 1);

    ASSERT_NO_FATAL_FAILURE(apply(*doc, two_blocks()));
    EXPECT_EQ(item.send(SCI_GETMARGINTYPEN, 0), SC_MARGIN_TEXT);
    EXPECT_NE(item.send(SCI_GETMARGINSENSITIVEN, 0), 0);

    Source_attribution broken = two_blocks();
    // Leaves 12 entries for 13 lines, so the result no longer fits the source and must be refused.
    broken.line_entries.removeLast();
    const auto snapshot = doc->capture_source_snapshot(1 << 20, 1000);
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(doc->apply_source_attribution(*snapshot, broken));
    EXPECT_EQ(item.source_attribution_margin_width(), 0) << "attribution failed for this source";
    EXPECT_EQ(item.send(SCI_GETMARGINWIDTHN, 0), 0);
    ASSERT_NO_FATAL_FAILURE(apply(*doc, two_blocks()));
    EXPECT_EQ(item.source_attribution_margin_width(), 40);

    item.set_source_attribution_enabled(false);
    EXPECT_FALSE(doc->source_attribution_requested());
    EXPECT_EQ(item.source_attribution_margin_width(), 0);
}

TEST_F(Margin_test, rows_inside_a_block_carry_its_label_only_at_the_top_and_clicks_activate)
{
    auto doc = attributed_session();
    QVX_text_document_item item;
    item.setSize({800, 400});
    bind(item, doc.get());
    ASSERT_NO_FATAL_FAILURE(apply(*doc, two_blocks()));

    Quillpane_item& editor = item;
    const struct {
        const char* name;
        Quillpane_item::text_margin_row_t row;
        bool overridden;
    } cases[] = {
        {"top row inside a block", {0, 4, 0, true}, true},
        {"top row at a block start", {0, 10, 0, true}, false},
        {"top row, wrapped part of a block start", {0, 10, 1, true}, true},
        {"other row inside a block", {0, 4, 0, false}, false},
        {"block start below the top", {0, 10, 0, false}, false},
        {"line without entry", {0, 12, 0, true}, false},
        {"another margin", {1, 4, 0, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text;
        int style = -1;
        EXPECT_EQ(editor.margin_text_for_row(c.row, text, style), c.overridden);
        if (c.overridden) {
            EXPECT_EQ(text, doc->source_attribution_label(c.row.line));
        }
    }

    QSignalSpy activated(doc.get(), &QVX_text_document_session::source_attribution_activated);
    const auto position_of_line = [&](int line) {
        return Scintilla::Position(item.send(SCI_POSITIONFROMLINE, line));
    };
    Q_EMIT item.marginClicked(position_of_line(11), Scintilla::KeyMod::Norm, 0);
    Q_EMIT item.marginClicked(position_of_line(3), Scintilla::KeyMod::Norm, 1);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("change-b"));
    EXPECT_EQ(activated.at(0).at(1).toULongLong(), 7u);
}

TEST_F(Margin_test, the_pointer_lights_up_the_first_line_of_its_block)
{
    auto doc = attributed_session();
    QVX_text_document_item item;
    item.setSize({800, 400});
    bind(item, doc.get());
    ASSERT_NO_FATAL_FAILURE(apply(*doc, two_blocks()));
    Quillpane_item& editor = item;
    // Returns the style the item sets for a block's first line, or -1 if it leaves the line to the
    // session. The row is not marked as the top one, so that only hovering can cause an override.
    const auto block_start_style = [&](int line) {
        QByteArray text;
        int style = -1;
        return editor.margin_text_for_row({0, line, 0, false}, text, style) ? style : -1;
    };
    // Takes the height from the editor's own layout, plus 2 pixels to land inside the line; x = 4
    // lies in the margin. The event is delivered before sendEvent returns, so the style can be
    // read at once.
    const auto hover = [&](QEvent::Type type, int line) {
        const qreal y = item.send(SCI_POINTYFROMPOSITION, 0, item.send(SCI_POSITIONFROMLINE, line)) + 2;
        QHoverEvent event(type, QPointF(4, y), QPointF(4, y), QPointF(-1, -1));
        QCoreApplication::sendEvent(&item, &event);
    };
    EXPECT_EQ(block_start_style(0), -1) << "the session's own margin text shows the label";
    hover(QEvent::HoverEnter, 3);
    const int hovered = block_start_style(0);
    EXPECT_GT(hovered, STYLE_LASTPREDEFINED) << "the label is drawn in the pointer style";
    EXPECT_EQ(block_start_style(10), -1) << "another block stays as it is";
    hover(QEvent::HoverMove, 8);
    EXPECT_EQ(block_start_style(0), hovered);
    hover(QEvent::HoverMove, 10);
    EXPECT_EQ(block_start_style(0), -1);
    EXPECT_EQ(block_start_style(10), hovered);
    hover(QEvent::HoverLeave, 10);
    EXPECT_EQ(block_start_style(10), -1);
}

TEST_F(Margin_test, the_bookmark_margin_is_restored_after_a_session_with_bookmarks)
{
    auto marked = open(write(QStringLiteral("a.txt"), "a\n"));
    marked->initialize_bookmarks(true);
    auto plain = std::make_unique<QVX_text_document_session>(QStringLiteral("doc-2"));
    QVX_text_document_item item;
    const auto margin = [&item] {
        return std::tuple{item.send(SCI_GETMARGINWIDTHN, 2), item.send(SCI_GETMARGINMASKN, 2),
                          item.send(SCI_GETMARGINSENSITIVEN, 2) != 0};
    };
    const auto before = margin();
    // Both ways of leaving the bookmarked session must restore the margin: switching to another
    // session and having none.
    for (QVX_text_document_session* next : {plain.get(), static_cast<QVX_text_document_session*>(nullptr)}) {
        item.set_session(marked.get());
        // The mask 1 has only bit 0 set, so the margin shows marker 0 alone, which the next check
        // expects to be the bookmark symbol.
        EXPECT_EQ(margin(), std::tuple(sptr_t(14), sptr_t(1), true));
        EXPECT_EQ(item.send(SCI_MARKERSYMBOLDEFINED, 0), SC_MARK_BOOKMARK);
        item.set_session(next);
        EXPECT_EQ(margin(), before);
    }
}

TEST_F(Margin_test, labels_are_drawn_in_the_margin_of_a_shown_item)
{
    auto doc = attributed_session();
    QQuickWindow window;
    window.resize(700, 300);
    QVX_text_document_item item(window.contentItem());
    item.setSize({700, 300});
    bind(item, doc.get());
    window.show();
    ASSERT_NO_FATAL_FAILURE(apply(*doc, two_blocks()));
    // The session writes block labels in the line-number style: dark text on the light margin.
    QImage image;
    const int margin = item.source_attribution_margin_width();
    ASSERT_GT(margin, 0);
    // Counts dark pixels in the margin strip. Every call grabs a new frame, because the labels may
    // not be drawn in the first one; the wait below repeats it until enough are found.
    const auto label_pixels = [&] {
        image = window.grabWindow();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < std::min(margin, image.width()); ++x)
                if (qGray(image.pixel(x, y)) < 160)
                    ++count;
        return count;
    };
    EXPECT_TRUE(sorvane::test::wait_until([&] { return label_pixels() > 20; }, 30000));
}

}
}
