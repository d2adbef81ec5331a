/*
 * Checks what reaches the screen by grabbing the window and looking at its pixels, so it covers
 * the path from styles and text to the scene graph. The checks use colour counts, brightness and
 * single points and not a stored image, which keeps them independent of fonts. The last test adds
 * the source preview beside an editor and follows a mouse click from a pixel to a line number.
 */
#include "tests/quillpane/quillpane_fixture.h"
#include "tests/quillpane/two_pane_scene.h"

#include "quillpane/quillpane_source_preview.h"

#include <QSet>
#include <QSignalSpy>

namespace quillpane_test {
namespace {

using Quillpane_render_test = Window_fixture;

// Looks at every second pixel in both directions, with the area's last row and column included. An
// area of one flat colour gives 1.
int distinct_colours(const QImage& image, QRect area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

int brightness(QRgb pixel)
{
    return (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / 3;
}

TEST_F(Quillpane_render_test, light_and_dark_panes_are_drawn_into_the_window)
{
    auto* light = add_item(QRectF(0, 0, 400, 480));
    auto* dark = add_item(QRectF(400, 0, 400, 480));
    style_pane(*light, false);
    style_pane(*dark, true);
    ASSERT_TRUE(wait_for_frame());
    ASSERT_TRUE(wait_for_frame());

    const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    const qreal ratio = shot.devicePixelRatio();
    // Positions are given in window units; the grabbed image is in device pixels. With a ratio of
    // 2, the point (300, 400) is read at (600, 800).
    auto at = [&](int x, int y) { return shot.pixel(qRound(x * ratio), qRound(y * ratio)); };

    const QRect left_area(0, 0, qRound(400 * ratio) - 1, qRound(120 * ratio));
    const QRect right_area(qRound(400 * ratio), 0, qRound(400 * ratio) - 1, qRound(120 * ratio));
    EXPECT_GT(distinct_colours(shot, left_area), 5) << "the light pane shows text, numbers and a marker";
    EXPECT_GT(distinct_colours(shot, right_area), 5) << "the dark pane shows text, numbers and a marker";

    // Both points lie far below the few lines of text, so they show the plain background.
    EXPECT_GT(brightness(at(300, 400)), 230) << "light background";
    EXPECT_LT(brightness(at(700, 400)), 50) << "dark background";
    EXPECT_NE(at(300, 400), at(700, 400));

    const int line_height = static_cast<int>(light->send(SCI_TEXTHEIGHT, 0));
    const int number_margin = static_cast<int>(light->send(SCI_GETMARGINWIDTHN, 0));
    // The marker margin follows the line number margin, so 8 units past it is inside the marker.
    // Vertically this is the middle of the second row: with a line height of 16, y is 24. The
    // light pane starts at the window's origin, so no offset is needed.
    const int marker_x = number_margin + 8;
    const int marker_y = line_height + line_height / 2;
    EXPECT_GT(qRed(at(marker_x, marker_y)), 150) << "the marker on line 2 is red";
    EXPECT_LT(qGreen(at(marker_x, marker_y)), 100);
}

TEST_F(Quillpane_render_test, edits_are_repainted)
{
    auto* item = add_item(QRectF(0, 0, 400, 200));
    style_pane(*item, true);
    // Emptied first, so that the picture taken before the edit has no text in it.
    item->set_text(QString());
    ASSERT_TRUE(wait_for_frame());
    const QImage before = window->grabWindow();
    item->set_text(QString(QStringLiteral("XXXXXXXXXXXXXXXX\n")).repeated(8));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return window->grabWindow() != before; }, 10000));
}

TEST_F(Quillpane_render_test, source_preview_shows_the_viewport_and_asks_for_lines)
{
    auto* editor = add_item(QRectF(0, 0, 700, 480));
    style_pane(*editor, false);
    QString text;
    for (int line = 0; line < 1000; ++line)
        text += QStringLiteral("int line_%1 = %1; // comment\n").arg(line);
    editor->set_text(text);
    auto* preview = new Quillpane_source_preview(window->contentItem());
    preview->setPosition(QPointF(700, 0));
    preview->setSize(QSizeF(100, 480));
    preview->setProperty("editor", QVariant::fromValue(editor));
    preview->setProperty("detailed_view", false);
    preview->setProperty("occurrence_rows", QByteArray("10,500"));
    preview->setProperty("bookmark_projection", QVariantMap{{QStringLiteral("lines"), QVariantList{3, 900}}});
    ASSERT_TRUE(wait_for_frame());

    // line_at counts from 0 and takes a height within the preview; 479 is its last row of pixels.
    EXPECT_EQ(preview->line_at(0), 0);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return preview->line_at(479) > 900; }))
        << "the whole document fits";
    QSignalSpy requested(preview, &Quillpane_source_preview::line_requested);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(750, 240));
    ASSERT_EQ(requested.count(), 1);
    const int line = requested.first().at(0).toInt();
    // The signal counts lines from 1 and line_at from 0. The preview starts at the top of the
    // window, so the click's y of 240 is also its y in the preview.
    EXPECT_EQ(line, preview->line_at(240) + 1);
    EXPECT_GT(line, 300) << "the middle of the preview is deep in the document";
}

} // namespace
} // namespace quillpane_test
