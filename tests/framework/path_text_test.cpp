/*
 * Renders a QVX_Path_text in a window that is never shown and checks its sizes, its signals and
 * how often it lays itself out. A test sets properties, calls frame() to run one whole frame, and
 * only then reads the sizes and the counters of Counting_path_text, since the layout is done in
 * the polish step.
 */
#include "framework/qvx_path_text.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Counts the item's layout passes and remembers whether its last paint produced a node.
class Counting_path_text : public QVX_Path_text {
public:
    using QVX_Path_text::QVX_Path_text;
    // Tests compare this with an earlier value, as the first frames add passes of their own.
    int polishes = 0;
    // Keeps its value through frames in which the item is not asked to paint.
    bool has_node = false;

protected:
    void updatePolish() override
    {
        ++polishes;
        QVX_Path_text::updatePolish();
    }
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override
    {
        QSGNode* node = QVX_Path_text::updatePaintNode(old_node, data);
        has_node = node != nullptr;
        return node;
    }
};

class Path_text_fixture : public ::testing::Test {
protected:
    // The graphics API has to be chosen before the first window is created, hence once for the
    // suite and not in SetUp().
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void SetUp() override
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 300);
        // The item must sit below the window's content item for a grabbed frame to polish and
        // paint it.
        item = new Counting_path_text(window->contentItem());
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        item->set_font(font);
        item->setWidth(200);
    }

    // Grabbing runs the polish, synchronisation and render steps of one frame.
    void frame() { window->grabWindow(); }

    // Leaves the text set on the item; the height is current only because a frame runs first.
    double height_of(const QString& text)
    {
        item->set_text(text);
        frame();
        return item->content_height();
    }

    std::unique_ptr<QQuickWindow> window;
    Counting_path_text* item = nullptr;
};

TEST_F(Path_text_fixture, an_empty_text_has_no_size_and_no_node)
{
    // Starts with a visible text so that the empty one has a node to take away.
    item->set_text("x");
    frame();
    EXPECT_TRUE(item->has_node);
    item->set_text(QString());
    frame();
    EXPECT_FALSE(item->has_node);
    EXPECT_EQ(item->implicitWidth(), 0);
    EXPECT_EQ(item->implicitHeight(), 0);
    EXPECT_EQ(item->content_width(), 0);
    EXPECT_EQ(item->content_height(), 0);
}

TEST_F(Path_text_fixture, changing_only_the_colour_lays_nothing_out)
{
    item->set_text("see /usr/local/share/sorvane/x");
    frame();
    // Taken after the first frame, so the initial layout is not counted.
    const int polishes = item->polishes;
    QSignalSpy colour(item, &QVX_Path_text::color_changed);
    item->set_color(Qt::red);
    frame();
    EXPECT_EQ(colour.count(), 1);
    EXPECT_EQ(item->polishes, polishes);
    // Setting the colour it already has must not signal again.
    item->set_color(Qt::red);
    EXPECT_EQ(colour.count(), 1);
    // Two setters before one frame share a single layout pass.
    item->set_detect_paths(true);
    item->set_paths({"/usr"});
    frame();
    EXPECT_EQ(item->polishes, polishes + 1);
}

TEST_F(Path_text_fixture, paragraphs_split_at_line_ends_with_crlf_as_one)
{
    // Without wrapping the height depends only on the number of lines, so it can be given in
    // multiples of one line.
    item->set_wrap(false);
    const double one = height_of("a");
    ASSERT_GT(one, 0);
    EXPECT_DOUBLE_EQ(height_of("a\r\nb"), 2 * one);
    // A line end at the very end opens an empty last paragraph, which still takes a full line.
    EXPECT_DOUBLE_EQ(height_of("a\n"), 2 * one);
    // Two carriage returns are two line ends, with an empty paragraph between them: three lines.
    EXPECT_DOUBLE_EQ(height_of("a\r\rb"), 3 * one);
    // U+2029 separates paragraphs and U+2028 only lines, but each adds one line of height.
    EXPECT_DOUBLE_EQ(height_of(QStringLiteral("a\u2029b\u2028c")), 3 * one);
}

TEST_F(Path_text_fixture, unwrapped_content_width_is_the_widest_natural_width)
{
    const QString text = "short\nsee /usr/local/share/sorvane/plugins/history/reader and more";
    item->set_text(text);
    item->set_wrap(false);
    frame();
    const double unwrapped = item->content_width();
    EXPECT_GT(unwrapped, item->width());
    EXPECT_EQ(item->implicitWidth(), std::ceil(unwrapped));
    QSignalSpy size(item, &QVX_Path_text::content_size_changed);
    // The unwrapped content does not depend on the item's width, so no size change may be
    // signalled.
    item->setWidth(120);
    frame();
    EXPECT_EQ(size.count(), 0);
    item->set_wrap(true);
    frame();
    EXPECT_EQ(size.count(), 1);
    EXPECT_LE(item->content_width(), 120);
    // Wrapping at 120 leaves the implicit width at the unwrapped value, rounded up to a whole
    // pixel, so it does not follow the width the item is given.
    EXPECT_EQ(item->implicitWidth(), std::ceil(unwrapped));
}

}
