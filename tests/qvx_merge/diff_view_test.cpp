/*
 * Checks what the diff view shows and hands out: the toolbar and menu it builds for itself, the
 * pixels of rows, gutters and highlights, the host's colours and fonts, and the text it copies.
 * Tests of pixels show the view in a window and grab its image, waiting for the first expected
 * pixel because painting happens after loading. Tests of style and copying use a bare view and
 * read its properties, its panes or the clipboard. A palette is set before the view is made where
 * the colour mode matters.
 */
#include "qvx_merge/diff_widget_style.h"
#include "tests/qvx_merge/diff_view_fixture.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qvx_merge::QVX_MergeDiffView;
using qvx_merge_test::Diff_view_window;
using qvx_merge_test::Palette_scope;
using qvx_merge_test::pane_of;

TEST(Diff_view_chrome, a_view_made_in_code_gets_its_chrome_from_an_engine_of_its_own_one_turn_later)
{
    QVX_MergeDiffView view;
    // This has to be checked before control returns to the event loop, since the toolbar appears
    // during the wait below. A view constructed in C++ belongs to no QML engine, and so qmlEngine
    // gives null for it.
    EXPECT_EQ(view.findChild<QQuickItem*>("qvx_merge_toolbar"), nullptr);
    EXPECT_EQ(qmlEngine(&view), nullptr);
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return view.findChild<QQuickItem*>("qvx_merge_toolbar") != nullptr; }));
    auto* toolbar = view.findChild<QQuickItem*>("qvx_merge_toolbar");
    auto* menu = view.findChild<QQuickItem*>("qvx_merge_host_context_menu");
    ASSERT_TRUE(menu);
    // Confirms that the engine is not null; the comparison after it would also hold for two nulls.
    EXPECT_TRUE(qmlEngine(toolbar));
    EXPECT_EQ(qmlEngine(toolbar), qmlEngine(menu));
    EXPECT_TRUE(view.findChild<QQuickItem*>("qvx_merge_active_hunk_top_boundary"));
    EXPECT_TRUE(view.findChild<QQuickItem*>("qvx_merge_active_hunk_bottom_boundary"));
}

TEST_F(Diff_view_window, rows_take_the_colours_of_their_kind_in_either_mode)
{
    struct Case {
        bool dark;
        const char* added;
        const char* padding;
    };
    for (const Case& c : {Case{false, "#cdf0d1", "#d4dbe5"}, Case{true, "#1f472d", "#343a43"}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        // Declared before the view so that the view picks its mode from this palette, and restored
        // at the end of each pass, so the dark case starts from the original palette again.
        Palette_scope palette(c.dark);
        QVX_MergeDiffView* view = show_view();
        EXPECT_EQ(view->dark_mode(), c.dark);
        // The right side has one row more, which yields an added row, a padding row and an equal
        // row from a single load.
        ASSERT_TRUE(view->load_texts("a\nb", false, "a\nb\nadded line", false, "notes.txt"));
        // Row 2 exists only on the right: added there, a padding line on the left.
        EXPECT_TRUE(sorvane::test::wait_until([&] { return row_colour(*view, false, 2) == QColor(c.added); }))
            << row_colour(*view, false, 2).name().toStdString();
        EXPECT_EQ(row_colour(*view, true, 2), QColor(c.padding));
        EXPECT_EQ(row_colour(*view, true, 0), view->editor_background());
        // Destroys the window and its view while this pass's palette is still in force; the
        // palette goes back only when the scope ends.
        window.reset();
    }
}

// Whether any pixel of a pane-relative rectangle differs from the colour.
bool drawn_on(QQuickWindow& window, Quillpane_item& pane, QRectF area, const QColor& background)
{
    // The whole window is grabbed once and then scanned. Scene units are used directly as image
    // pixels, which matches at a device pixel ratio of 1.
    const QImage shot = window.grabWindow();
    // The rectangle grows outwards to whole pixels, and the bottom and right of a QRect are
    // inclusive, hence the <= in the loops.
    const QRect pixels = QRectF(pane.mapToScene(area.topLeft()), area.size()).toAlignedRect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (shot.pixelColor(x, y) != background)
                return true;
    return false;
}

TEST_F(Diff_view_window, gutters_show_line_numbers_and_signs_of_changed_rows)
{
    Palette_scope palette(false);
    QVX_MergeDiffView* view = show_view();
    ASSERT_TRUE(view->load_texts("same\nold", false, "same\nnew", false, QString()));
    Quillpane_item* pane = pane_of(*view, false);
    // Margin 0 holds the line numbers. The signs are looked for in the 18 pixels to the right of
    // it.
    const double margin = double(pane->send(SCI_GETMARGINWIDTHN, 0));
    const double height = double(pane->send(SCI_TEXTHEIGHT, 0));
    const auto row_top = [&](int row) {
        return double(pane->send(SCI_POINTYFROMPOSITION, 0, pane->send(SCI_POSITIONFROMLINE, uptr_t(row))));
    };
    const QColor background = view->editor_background();
    // Only this first check waits. The later ones rely on the panes being painted by then, above
    // all the one that expects nothing: it would also pass on an empty frame.
    EXPECT_TRUE(sorvane::test::wait_until([&] {
        return drawn_on(*window, *pane, QRectF(0, row_top(0), margin, height), background);
    })) << "the number of row 0";
    EXPECT_TRUE(drawn_on(*window, *pane, QRectF(margin, row_top(1), 18, height), background))
        << "the sign of the changed row";
    EXPECT_FALSE(drawn_on(*window, *pane, QRectF(margin, row_top(0), 18, height), background))
        << "no sign on an equal row";
}

TEST_F(Diff_view_window, the_inline_highlight_shows_over_a_changed_row)
{
    Palette_scope palette(false);
    QVX_MergeDiffView* view = show_view();
    // The common prefix is the x, so the inserted span runs from 1 to 65: 60 blanks at positions 1
    // to 60, then the four letters. Position 30 is well inside the blanks.
    ASSERT_TRUE(view->load_texts("x", false, "x" + QString(60, QLatin1Char(' ')) + "tail", false, ""));
    Quillpane_item* pane = pane_of(*view, false);
    // Between the two texts the right line has only inserted blanks: highlight, no glyphs.
    const auto start = pane->send(SCI_POSITIONFROMLINE, 0);
    const double x = double(pane->send(SCI_POINTXFROMPOSITION, 0, start + 30));
    const double y =
        double(pane->send(SCI_POINTYFROMPOSITION, 0, start)) + double(pane->send(SCI_TEXTHEIGHT, 0)) / 2;
    const QPoint point = pane->mapToScene(QPointF(x, y)).toPoint();
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return window->grabWindow().pixelColor(point) != QColor("#ffffff"); }));
    const QColor shown = window->grabWindow().pixelColor(point);
    // The pixel must differ from both white and the plain changed-row colour. More red than blue
    // shows that the highlight still has a warm tint.
    EXPECT_NE(shown, QColor("#fcefc5")) << "the changed-row colour hides the highlight";
    EXPECT_GT(shown.red(), shown.blue());
}

TEST(Diff_view_style, colours_the_host_set_survive_mode_switches)
{
    Palette_scope palette(false);
    QVX_MergeDiffView view;
    QSignalSpy style_changes(&view, &QVX_MergeDiffView::style_changed);
    // The given colour is half transparent, but the view keeps it opaque: the same red, green and
    // blue with alpha 255.
    view.set_editor_background(QColor(0x12, 0x34, 0x56, 128));
    EXPECT_EQ(view.editor_background(), QColor("#123456"));
    EXPECT_EQ(view.editor_background().alpha(), 255);
    // Writing the current value emits no signal, yet it still counts as a choice by the host. That
    // is why this background stays light in dark mode below, while the foreground, which was never
    // set, follows the mode.
    view.set_margin_background(view.margin_background());
    EXPECT_EQ(style_changes.count(), 1) << "writing the current colour changes nothing";

    view.set_dark_mode(true);
    EXPECT_EQ(view.editor_background(), QColor("#123456"));
    EXPECT_EQ(view.editor_foreground(), QColor("#dee2e6"));
    EXPECT_EQ(view.margin_background(), QColor("#f6f8fa")) << "an override set to the light default stays";
    view.set_dark_mode(false);
    EXPECT_EQ(view.editor_background(), QColor("#123456"));
    EXPECT_EQ(view.editor_foreground(), QColor("#1f2328"));
    // Scintilla stores colours with red in the lowest byte, so #123456 reads back as 0x563412.
    EXPECT_EQ(pane_of(view, true)->send(SCI_STYLEGETBACK, STYLE_DEFAULT), 0x563412);
    EXPECT_EQ(pane_of(view, false)->send(SCI_STYLEGETBACK, STYLE_DEFAULT), 0x563412);
}

TEST(Diff_view_style, fonts_start_from_the_fixed_and_the_application_font)
{
    QVX_MergeDiffView view;
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(view.editor_font().family(), fixed.family());
    EXPECT_EQ(view.editor_font().pointSize(), 11);
    EXPECT_TRUE(view.editor_font().fixedPitch());
    EXPECT_EQ(view.menu_font(), QGuiApplication::font());
    EXPECT_EQ(view.find_panel_font(), QGuiApplication::font());

    QFont pixels(QStringLiteral("DejaVu Sans"));
    pixels.setPixelSize(20);
    struct Case {
        const char* title;
        QFont font;
        double dpi;
        QString family;
        double points;
    };
    // Pixel sizes become points as pixels times 72 divided by dpi: 20 * 72 / 144 = 10. A dpi under
    // 1 counts as 1, so 0.5 gives 20 * 72 = 1440 and not 2880. A font without a family takes the
    // fixed font's family and keeps its 13 points.
    const Case cases[] = {
        {"no family", QFont(QString(), 13), 96, fixed.family(), 13},
        {"20 pixels at 144 dpi", pixels, 144, QStringLiteral("DejaVu Sans"), 10},
        {"20 pixels below 1 dpi", pixels, 0.5, QStringLiteral("DejaVu Sans"), 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const QFont font = qvx_merge::normalised_editor_font(c.font, c.dpi);
        EXPECT_EQ(font.family(), c.family);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points);
    }
    QSignalSpy font_changes(&view, &QVX_MergeDiffView::editor_font_changed);
    QFont larger = view.editor_font();
    larger.setPointSize(14);
    view.set_editor_font(larger);
    EXPECT_EQ(font_changes.count(), 1);
    EXPECT_EQ(pane_of(view, true)->font().pointSize(), 14);
    // Setting an equal font again must not emit the signal, so the count stays at 1.
    view.set_editor_font(larger);
    EXPECT_EQ(font_changes.count(), 1);
}

TEST(Diff_view_copy, a_copy_holds_the_side_lines_and_only_the_line_feeds_the_side_has)
{
    struct Case {
        const char* title;
        const char* left;
        bool left_newline;
        const char* right;
        bool right_newline;
        int start;
        int end; // -1: the end of the pane text
        const char* expected;
    };
    // Offsets count in the pane text, where a row of the other side only is an empty line. In the
    // third case the left pane holds "a\nx\n\nb", so 2 to 4 selects "x\n". In the second, line
    // feeds follow b merely because of padding rows, and as that side has no final newline the
    // copy is just "b".
    const Case cases[] = {
        {"a row of the other side only is left out", "l1\nl2", false, "l1\nr\nl2", false, 0, -1, "l1\nl2"},
        {"no line feed before rows of the other side", "a\nb", false, "a\nb\nc\nd", false, 2, -1, "b"},
        {"a line before rows of the other side keeps its line feed", "a\nx\nb", false, "a\ny\nz\nb", false, 2,
         4, "x\n"},
        {"the last line before rows of the other side has the final newline", "a\nb", true, "a\nb\nc", true,
         0, -1, "a\nb\n"},
        {"a copy that ends with the last line has no line feed after it", "a\nb", true, "a\nb", true, 0, -1,
         "a\nb"},
        {"part of the last line has no line feed", "a\nbc", true, "a\nbc", true, 2, 3, "b"},
        {"a text holding its line feed gets no second one", "a\n", true, "a\n", true, 0, -1, "a\n"},
    };
    QVX_MergeDiffView view;
    Quillpane_item* pane = pane_of(view, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(view.load_texts(QString::fromUtf8(c.left), c.left_newline, QString::fromUtf8(c.right),
                                    c.right_newline, QString()));
        // The length is asked for after each load, because padding rows make the pane text longer
        // than the side's own text.
        const auto end = c.end < 0 ? pane->send(SCI_GETLENGTH) : c.end;
        pane->send(SCI_SETSEL, uptr_t(c.start), end);
        pane->send(SCI_COPY);
        // One view and one clipboard serve all cases, each copy replacing the last; the trace
        // title tells which case failed.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.expected));
    }
}

}
