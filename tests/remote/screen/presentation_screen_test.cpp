/*
 * Draws frames through a real window and reads pixels back, to check which parts of a submitted
 * frame reach the screen and where they land. A test hands a buffer and its declared damage to the
 * item's presentation, renders, and samples the middle of two areas. Buffers often contain more
 * changes than they declare, so an old colour on screen reveals what was not uploaded. What is
 * shown builds on earlier frames, which makes the order of submits and renders part of each test.
 */
#include "screen_window.h"

#include "remote/surface_viewport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx::remote_test {

namespace {

constexpr int side = 100;
constexpr std::uint32_t red = 0xFFFF0000u;
constexpr std::uint32_t green = 0xFF00FF00u;
constexpr std::uint32_t blue = 0xFF0000FFu;

// Two areas of the frame in buffer coordinates.
constexpr surface_damage_rect_t area_a{10, 10, 20, 20};
constexpr surface_damage_rect_t area_b{60, 60, 20, 20};

// Rows follow each other without padding: 100 x 100 pixels of 4 bytes make 40000 bytes, filled as
// 10000 words.
Shared_frame_buffer filled(std::uint32_t colour)
{
    auto buffer = std::make_shared<Frame_bytes>(std::size_t(side) * side * 4);
    auto* words = reinterpret_cast<std::uint32_t*>(buffer->data());
    std::fill(words, words + side * side, colour);
    return buffer;
}

Shared_frame_buffer painted(const Shared_frame_buffer& from,
                            std::initializer_list<surface_damage_rect_t> areas, std::uint32_t colour)
{
    // Works on a copy, since the source may be a frame already submitted, and changing it in place
    // would alter what is on screen without any damage being declared.
    auto buffer = std::make_shared<Frame_bytes>(*from);
    auto* words = reinterpret_cast<std::uint32_t*>(buffer->data());
    // With a side of 100, the first row of area a covers the words from 1010 up to, but not
    // including, 1030.
    for (const auto& area : areas)
        for (int y = area.y; y < area.y + area.height; ++y)
            std::fill(words + y * side + area.x, words + y * side + area.x + area.width, colour);
    return buffer;
}

// The middle of an area on screen: bottom-first buffers show their first row at the bottom.
QPoint on_screen(const surface_damage_rect_t& area, Surface_row_order rows)
{
    // Area a has its middle at row 20, which a bottom-first frame shows at 100 - 1 - 20 = 79; the
    // column stays 20 in both orders.
    const int y = area.y + area.height / 2;
    return {area.x + area.width / 2, rows == Surface_row_order::bottom_first ? side - 1 - y : y};
}

class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an exposed window nothing would be drawn, and each colour check would fail for
        // the wrong reason.
        ASSERT_TRUE(screen.exposed());
        // Pixel for pixel, nearest filtering.
        presentation().set_explicit_mapping({{0, 0, side, side}, {0, 0, side, side}, {0, 0, side, side}});
    }
    Surface_item_presentation& presentation() { return screen.item->presentation; }
    void submit(Shared_frame_buffer buffer, std::vector<surface_damage_rect_t> damage, bool full,
                Surface_row_order rows = Surface_row_order::bottom_first)
    {
        presentation().submit_frame(std::move(buffer), side, side, std::move(damage), full, rows);
    }
    QColor at(const QImage& image, const surface_damage_rect_t& area,
              Surface_row_order rows = Surface_row_order::bottom_first)
    {
        return screen.colour_at(image, on_screen(area, rows));
    }
    // Frame 1 red and shown; frame 2 turns both areas green.
    Shared_frame_buffer show_red_then_paint_both()
    {
        // The red frame is rendered before the second is returned, so the texture really holds
        // red. The painted frame is not submitted here: each test picks the damage it declares for
        // it.
        const Shared_frame_buffer first = filled(red);
        submit(first, {}, true);
        EXPECT_EQ(at(screen.render(), area_a), QColor(Qt::red));
        return painted(first, {area_a, area_b}, green);
    }

    Screen_window screen{side};
};

}

TEST_F(Screen, only_the_declared_damage_reaches_the_screen)
{
    // Both areas are green in the buffer but only area a is declared, so red in area b proves that
    // the upload was partial.
    submit(show_red_then_paint_both(), {area_a}, false);
    const QImage image = screen.render();
    EXPECT_EQ(at(image, area_a), QColor(Qt::green));
    EXPECT_EQ(at(image, area_b), QColor(Qt::red));
}

TEST_F(Screen, full_frame_or_new_node_uploads_everything)
{
    // The full flag must win over the damage list, which names area a alone.
    submit(show_red_then_paint_both(), {area_a}, true);
    QImage image = screen.render();
    EXPECT_EQ(at(image, area_a), QColor(Qt::green));
    EXPECT_EQ(at(image, area_b), QColor(Qt::green));

    const Shared_frame_buffer blue_areas = painted(filled(red), {area_a, area_b}, blue);
    // The upload after the node is dropped cannot rely on old texture content. Area b is blue in
    // the buffer but undeclared, so it shows blue only if the whole frame is uploaded.
    screen.item->drop_node_once = true;
    screen.render();
    submit(blue_areas, {area_a}, false);
    image = screen.render();
    EXPECT_EQ(at(image, area_a), QColor(Qt::blue));
    EXPECT_EQ(at(image, area_b), QColor(Qt::blue));
}

TEST_F(Screen, a_whole_upload_asked_for_holds_for_later_frames_before_the_node_takes_them)
{
    const Shared_frame_buffer both_green = show_red_then_paint_both();
    submit(both_green, {}, true);
    // No render lies between the two submits, so this frame replaces one that was never uploaded.
    // Its own damage covers area a only; if the earlier request for a whole upload were lost, area
    // b would still be red.
    submit(painted(both_green, {area_a}, blue), {area_a}, false);
    const QImage image = screen.render();
    EXPECT_EQ(at(image, area_a), QColor(Qt::blue));
    EXPECT_EQ(at(image, area_b), QColor(Qt::green));
}

TEST_F(Screen, damage_of_frames_never_drawn_is_kept_until_shown)
{
    const Shared_frame_buffer first = filled(red);
    submit(first, {}, true);
    screen.render();
    // At zero opacity the item is not drawn, so the damage of the next two frames has to
    // accumulate. If the second list replaced the first, area a would stay red once the item is
    // visible again.
    screen.item->setOpacity(0);
    const Shared_frame_buffer second = painted(first, {area_a}, green);
    submit(second, {area_a}, false);
    screen.render();
    submit(painted(second, {area_b}, green), {area_b}, false);
    screen.render();
    screen.item->setOpacity(1);
    const QImage image = screen.render();
    EXPECT_EQ(at(image, area_a), QColor(Qt::green));
    EXPECT_EQ(at(image, area_b), QColor(Qt::green));
}

TEST_F(Screen, staging_buffers_a_texture_holds_are_not_handed_out)
{
    // Plain pointers, kept only to compare identities; shared ones would raise the use count that
    // the loop checks.
    std::vector<Frame_bytes*> shown;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        Shared_frame_buffer buffer =
            presentation().ensure_writable_staging_buffer(std::size_t(side) * side * 4);
        // Nobody but the presentation and this producer holds it.
        EXPECT_EQ(buffer.use_count(), 2);
        // Only the buffer shown last is ruled out, as the texture may still be reading it. An
        // older one may come round again.
        if (!shown.empty()) {
            EXPECT_NE(buffer.get(), shown.back());
        }
        // Colours alternate, red for frames 0 and 2 and blue for 1 and 3, so a render that still
        // shows the previous buffer is noticed.
        const std::uint32_t colour = frame % 2 == 0 ? red : blue;
        auto* words = reinterpret_cast<std::uint32_t*>(buffer->data());
        std::fill(words, words + side * side, colour);
        shown.push_back(buffer.get());
        // The producer's reference goes before the submit, which takes no buffer and uses the one
        // handed out above. Kept, it would count as a further holder.
        buffer.reset();
        presentation().submit_staging_buffer(side, side, {}, true, Surface_row_order::bottom_first);
        EXPECT_EQ(at(screen.render(), area_a), QColor::fromRgba(colour));
    }
}

TEST_F(Screen, rows_appear_in_the_order_the_frame_stores_them)
{
    // Each pass repaints the whole frame, so nothing from the previous order remains. If a
    // bottom-first frame were drawn unflipped, the sample for area a would hit the green
    // background.
    for (const Surface_row_order rows : {Surface_row_order::bottom_first, Surface_row_order::top_first}) {
        SCOPED_TRACE(rows == Surface_row_order::top_first ? "top first" : "bottom first");
        // Area a is red in the buffer, area b blue; each must show where its rows say.
        submit(painted(painted(filled(green), {area_a}, red), {area_b}, blue), {}, true, rows);
        const QImage image = screen.render();
        EXPECT_EQ(at(image, area_a, rows), QColor(Qt::red));
        EXPECT_EQ(at(image, area_b, rows), QColor(Qt::blue));
    }
}

// A frame wider and taller than the item, drawn pixel for pixel: what the item shows at a point is the frame
// pixel that input at that point maps to. Each pixel carries its column in red and its picture row in green.
TEST_F(Screen, a_frame_larger_than_the_item_shows_the_pixels_its_input_maps_to)
{
    // Both sizes stay below 256, so a column or row number fits one colour channel, and they
    // differ so that swapped dimensions would show.
    constexpr int frame_width = side + 40;
    constexpr int frame_height = side + 30;
    for (const Surface_row_order rows : {Surface_row_order::top_first, Surface_row_order::bottom_first}) {
        SCOPED_TRACE(rows == Surface_row_order::top_first ? "top first" : "bottom first");
        auto buffer = std::make_shared<Frame_bytes>(std::size_t(frame_width) * frame_height * 4);
        auto* words = reinterpret_cast<std::uint32_t*>(buffer->data());
        for (int row = 0; row < frame_height; ++row) {
            // Bottom-first storage puts picture row 0 into the last stored row, 129.
            const int stored = rows == Surface_row_order::top_first ? row : frame_height - 1 - row;
            // Column 5 of picture row 2 becomes 0xFF050280: red 5, green 2.
            for (int column = 0; column < frame_width; ++column)
                words[stored * frame_width + column] =
                    0xFF000080u | std::uint32_t(column) << 16 | std::uint32_t(row) << 8;
        }
        presentation().submit_frame(buffer, frame_width, frame_height, {}, true, rows);
        const Pixel_aligned_displayed_viewport viewport = compute_pixel_aligned_displayed_viewport(
            {side, side}, {0, 0}, float(screen.window.effectiveDevicePixelRatio()), frame_width, frame_height,
            rows);
        ASSERT_FALSE(viewport.empty);
        // Replaces the fixture's mapping, which covers only a frame of the item's own size.
        presentation().set_explicit_mapping(
            {viewport.target_rect, viewport.source_rect, viewport.texture_source_rect});
        ASSERT_TRUE(presentation().explicit_mapping_valid());
        const QImage image = screen.render();
        for (const QPoint point : {QPoint(3, 2), QPoint(50, 50), QPoint(96, 97), QPoint(10, 90)}) {
            SCOPED_TRACE(testing::Message() << "item point " << point.x() << "," << point.y());
            // Half a pixel is added to aim at the pixel's centre, so that the truncation to int
            // below does not slip to a neighbour through rounding.
            const QPointF mapped =
                presentation().map_to_framebuffer(QPointF(point) + QPointF(0.5, 0.5), side, side, false);
            ASSERT_GE(mapped.x(), 0);
            const QColor shown = screen.colour_at(image, point);
            EXPECT_EQ(shown.red(), int(mapped.x()));
            EXPECT_EQ(shown.green(), int(mapped.y()));
        }
    }
}
}
