/*
 * Checks the arithmetic that places a remote picture on whole device pixels, using literal inputs
 * without a window or a texture. The tests follow the chain from an item's size, position and
 * pixel ratio to its interior, then to the size requested for that interior and the part of a
 * frame shown in it. Letterboxing of content is checked on its own at the end. The tests share no
 * mutable state, so each can run alone.
 */
#include "remote/surface_viewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvx {

namespace {

// Used only as inputs: a NaN compares unequal even to itself, so no expected value could match it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares within a tolerance because differences such as 10.5 - 10.3 are not exactly 0.2 in
// binary.
void expect_rect(const QRectF& rect, double x, double y, double w, double h)
{
    EXPECT_NEAR(rect.x(), x, 1e-9);
    EXPECT_NEAR(rect.y(), y, 1e-9);
    EXPECT_NEAR(rect.width(), w, 1e-9);
    EXPECT_NEAR(rect.height(), h, 1e-9);
}

}

// Near edges round up and far edges round down, so the interior never reaches past the item. At
// ratio 2 the left edge 10.3 becomes 20.6 and then 21, the right edge 110.8 becomes 221.6 and then
// 221, which leaves 200 pixels.
TEST(remote_viewport, interior_takes_whole_device_pixels_inside_the_item)
{
    // The narrow item keeps its crossed edges, 11 and 10, but its width is 0 and not -1. A
    // negative size, a NaN or an infinity instead zeroes all six fields, even on the axis that was
    // valid.
    const struct {
        const char* name;
        QSizeF size;
        QPointF position;
        float ratio;
        // Converting a double beyond the 64-bit range to an integer is undefined in C++, so 1e300
        // * 16384 has to stop at the maximum. The other axis is unaffected and stays at 16384.
        std::int64_t left, top, right, bottom, width, height;
    } cases[] = {
        {"fractional item at d 2", {100.5, 50.25}, {10.3, 20.7}, 2.0f, 21, 42, 221, 141, 200, 99},
        {"narrower than a device pixel", {0.3, 10}, {10.2, 0}, 1.0f, 11, 0, 10, 10, 0, 10},
        {"negative width", {-1, 10}, {0, 0}, 1.0f, 0, 0, 0, 0, 0, 0},
        {"position not a number", {10, 10}, {nan, 0}, 1.0f, 0, 0, 0, 0, 0, 0},
        {"infinite size", {inf, 10}, {0, 0}, 1.0f, 0, 0, 0, 0, 0, 0},
        {"beyond 2^63 device pixels saturates",
         {1e300, 1},
         {0, 0},
         16384.0f,
         0,
         0,
         std::numeric_limits<std::int64_t>::max(),
         16384,
         std::numeric_limits<std::int64_t>::max(),
         16384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixel_aligned_interior interior = compute_pixel_aligned_interior(c.size, c.position, c.ratio);
        EXPECT_EQ(interior.device_left, c.left);
        EXPECT_EQ(interior.device_top, c.top);
        EXPECT_EQ(interior.device_right, c.right);
        EXPECT_EQ(interior.device_bottom, c.bottom);
        EXPECT_EQ(interior.device_width, c.width);
        EXPECT_EQ(interior.device_height, c.height);
    }
    const Pixel_aligned_interior interior =
        compute_pixel_aligned_interior({100.5, 50.25}, {10.3, 20.7}, 2.0f);
    // Offsets are logical distances from the item's own corner to the first whole pixel: 21 / 2 -
    // 10.3 = 0.2 and 42 / 2 - 20.7 = 0.3.
    EXPECT_NEAR(interior.offset_x, 0.2, 1e-9);
    EXPECT_NEAR(interior.offset_y, 0.3, 1e-9);
    // The logical size may be fractional although the device size is whole: 99 pixels at ratio 2
    // are 49.5.
    EXPECT_DOUBLE_EQ(interior.logical_width, 100);
    EXPECT_DOUBLE_EQ(interior.logical_height, 49.5);
}

// At ratio 1.25, 266 logical units make 332.5, which rounds to 333 pixels and just fits; 267 would
// make 333.75 and need 334.
TEST(remote_viewport, requested_axis_is_the_largest_logical_size_whose_pixels_fit)
{
    const struct {
        std::int64_t available;
        float ratio;
        // Caps the pixels whatever is available: 20000 available under a limit of 8192 gives 8192.
        int limit;
        std::int32_t logical, pixels;
        // The logical size stays at least 1, so this flag is what tells a usable answer from the
        // fallback. One available pixel at ratio 2 still yields 1 logical unit and 2 pixels, which
        // do not fit.
        bool fits;
    } cases[] = {
        {200, 2.0f, 8192, 100, 200, true},    {99, 2.0f, 8192, 49, 98, true},
        {333, 1.25f, 8192, 266, 333, true},   {1, 2.0f, 8192, 1, 2, false},
        {8192, 2.0f, 8192, 4096, 8192, true}, {0, 1.0f, 8192, 1, 1, false},
        {-5, 3.0f, 8192, 1, 3, false},        {20000, 1.0f, 8192, 8192, 8192, true},
        {300, 1.0f, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " at " << c.ratio << " limit " << c.limit);
        const Requested_axis axis = compute_requested_axis(c.available, c.ratio, c.limit);
        EXPECT_EQ(axis.logical_size, c.logical);
        EXPECT_EQ(axis.pixel_size, c.pixels);
        EXPECT_EQ(axis.fits, c.fits);
    }
}

// The negative width empties the whole interior, so the height of 10 is lost too and both axes
// fall back to 1 without fitting.
TEST(remote_viewport, requested_viewport_of_an_interior_of_nothing_asks_for_one_by_one)
{
    const Pixel_aligned_requested_viewport viewport =
        compute_pixel_aligned_requested_viewport({-3, 10}, {0, 0}, 1.0f, 8192, 8192);
    EXPECT_EQ(viewport.logical_width, 1);
    EXPECT_EQ(viewport.logical_height, 1);
    EXPECT_FALSE(viewport.width_fits);
    EXPECT_FALSE(viewport.height_fits);
}

TEST(remote_viewport, displayed_viewport_lands_the_frames_top_left_on_device_pixels)
{
    // The texture source holds the picture's top rows: the buffer's first rows when they are stored top
    // first, its last ones when stored bottom first.
    const struct {
        const char* name;
        int frame_width, frame_height;
        Surface_row_order rows;
        // The target is in logical units relative to the item, the other two in frame pixels. A
        // 98-row frame is shown at 98 / 2 = 49, not stretched to the interior's 49.5. A 120-row
        // frame is cropped to its top 99 rows, which start at row 120 - 99 = 21 when stored bottom
        // first.
        double target[4], source[4], texture_source[4];
    } cases[] = {
        {"frame smaller than the interior, top first",
         200,
         98,
         Surface_row_order::top_first,
         {0.2, 0.3, 100, 49},
         {0, 0, 200, 98},
         {0, 0, 200, 98}},
        {"frame smaller than the interior, bottom first",
         200,
         98,
         Surface_row_order::bottom_first,
         {0.2, 0.3, 100, 49},
         {0, 0, 200, 98},
         {0, 0, 200, 98}},
        {"frame larger than the interior, top first",
         220,
         120,
         Surface_row_order::top_first,
         {0.2, 0.3, 100, 49.5},
         {0, 0, 200, 99},
         {0, 0, 200, 99}},
        {"frame larger than the interior, bottom first",
         220,
         120,
         Surface_row_order::bottom_first,
         {0.2, 0.3, 100, 49.5},
         {0, 0, 200, 99},
         {0, 21, 200, 99}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixel_aligned_displayed_viewport viewport = compute_pixel_aligned_displayed_viewport(
            {100.5, 50.25}, {10.3, 20.7}, 2.0f, c.frame_width, c.frame_height, c.rows);
        EXPECT_FALSE(viewport.empty);
        expect_rect(viewport.target_rect, c.target[0], c.target[1], c.target[2], c.target[3]);
        expect_rect(viewport.source_rect, c.source[0], c.source[1], c.source[2], c.source[3]);
        expect_rect(viewport.texture_source_rect, c.texture_source[0], c.texture_source[1],
                    c.texture_source[2], c.texture_source[3]);
    }
    // This interior runs from 11 to 10 and has no width, so even a 50 by 50 frame shows nothing.
    const Pixel_aligned_displayed_viewport narrow = compute_pixel_aligned_displayed_viewport(
        {0.3, 10}, {10.2, 0}, 1.0f, 50, 50, Surface_row_order::top_first);
    EXPECT_TRUE(narrow.empty);
    EXPECT_EQ(narrow.displayed_width, 0u);
    expect_rect(narrow.target_rect, 0, 0, 0, 0);
}

// The results at ratio 1 serve as the reference, so the loop checks that the fallback is the same
// in the interior, the requested axis and the displayed viewport.
TEST(remote_viewport, ratios_out_of_range_act_as_one_and_16384_stays)
{
    const QSizeF size(100.5, 50.25);
    const QPointF position(10.3, 20.7);
    const Pixel_aligned_interior at_one = compute_pixel_aligned_interior(size, position, 1.0f);
    const Requested_axis axis_at_one = compute_requested_axis(333, 1.0f, 8192);
    const Pixel_aligned_displayed_viewport displayed_at_one = compute_pixel_aligned_displayed_viewport(
        size, position, 1.0f, 300, 300, Surface_row_order::top_first);
    for (const float ratio : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(), 20000.0f}) {
        SCOPED_TRACE(ratio);
        const Pixel_aligned_interior interior = compute_pixel_aligned_interior(size, position, ratio);
        EXPECT_EQ(interior.device_left, at_one.device_left);
        EXPECT_EQ(interior.device_width, at_one.device_width);
        EXPECT_EQ(interior.device_height, at_one.device_height);
        const Requested_axis axis = compute_requested_axis(333, ratio, 8192);
        EXPECT_EQ(axis.logical_size, axis_at_one.logical_size);
        EXPECT_EQ(axis.pixel_size, axis_at_one.pixel_size);
        const Pixel_aligned_displayed_viewport displayed = compute_pixel_aligned_displayed_viewport(
            size, position, ratio, 300, 300, Surface_row_order::top_first);
        EXPECT_EQ(displayed.target_rect, displayed_at_one.target_rect);
    }
    // 16384 is the largest ratio used here that is taken as given; had it fallen back to 1, this
    // item would be one pixel wide.
    const Pixel_aligned_interior at_most = compute_pixel_aligned_interior({1, 1}, {0, 0}, 16384.0f);
    EXPECT_EQ(at_most.device_width, 16384);
    // One logical unit already needs 16384 pixels. That many are available, but the limit of 16000
    // is lower, so the axis does not fit.
    const Requested_axis axis = compute_requested_axis(16384, 16384.0f, 16000);
    EXPECT_EQ(axis.logical_size, 1);
    EXPECT_EQ(axis.pixel_size, 16384);
    EXPECT_FALSE(axis.fits);
}

// Square content in a 200 by 100 item takes the height of 100 and splits the spare 100 into 50 on
// each side. Content of 100 by 50 in a 100 by 200 item takes the width, leaving 75 above and
// below. A zero item width or a negative content height gives an empty rectangle at the origin.
TEST(remote_viewport, content_fits_letterboxed_and_equal_aspect_takes_the_height)
{
    const struct {
        double item_width, item_height, content_width, content_height;
        double x, y, w, h;
    } cases[] = {
        {200, 100, 100, 100, 50, 0, 100, 100}, {100, 200, 100, 50, 0, 75, 100, 50},
        {200, 100, 400, 200, 0, 0, 200, 100},  {0, 100, 10, 10, 0, 0, 0, 0},
        {100, 100, 10, -1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item_width << "x" << c.item_height << " " << c.content_width
                                        << "x" << c.content_height);
        expect_rect(
            compute_surface_content_rect(c.item_width, c.item_height, c.content_width, c.content_height), c.x,
            c.y, c.w, c.h);
    }
    // A given content width of 50 is kept beside the source width of 100; a content width of 0
    // falls back to the source width.
    const Surface_content_size requested = surface_content_source_size(50, 40, 100, 80);
    EXPECT_EQ(requested.content_width, 50);
    EXPECT_EQ(requested.source_width, 100);
    EXPECT_EQ(surface_content_source_size(0, 40, 100, 80).content_width, 100);
}

}
