/*
 * Checks the arithmetic that places window chrome on physical pixels: a logical edge is multiplied
 * by the device pixel ratio, rounded and divided back. Rectangles, physical measurements and the
 * resize band are checked with expected values worked out by hand, including NaN, infinite and
 * negative input. The last test calls the QML singleton to show that it gives the same results as
 * the free functions.
 */
#include "qvx_qml_chrome/chrome_geometry.h"
#include "qvx_qml_chrome/qvx_chrome_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace qvx_qml_chrome;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Chrome_geometry, ratios_that_are_not_positive_and_finite_count_as_one)
{
    for (double ratio : {0.0, -2.0, nan, inf, -inf})
        EXPECT_EQ(normalized_device_pixel_ratio(ratio), 1.0) << ratio;
    EXPECT_EQ(normalized_device_pixel_ratio(2.0), 2.0);
    // The smallest positive double passes unchanged, so there is no lower limit above zero.
    EXPECT_EQ(normalized_device_pixel_ratio(std::numeric_limits<double>::denorm_min()),
              std::numeric_limits<double>::denorm_min());
}

TEST(Chrome_geometry, edges_snap_to_the_nearest_physical_pixel_halves_away_from_zero)
{
    struct Case {
        double edge, ratio, snapped;
    };
    // At ratio 1.5 the edge 10.4 lies at 15.6 physical pixels, rounds to 16 and returns as 16 /
    // 1.5. The edge 0.25 at ratio 2 lies exactly on a half and moves up to 0.5, its negative down
    // to -0.5. Ratio 0 counts as 1.
    for (const Case& c : {Case{0.3, 2, 0.5}, Case{0.25, 2, 0.5}, Case{-0.25, 2, -0.5}, Case{0.7, 0, 1.0},
                          Case{0.5, 1, 1.0}, Case{-0.5, 1, -1.0}, Case{10.4, 1.5, 16.0 / 1.5}})
        EXPECT_DOUBLE_EQ(snapped_logical_edge(c.edge, c.ratio), c.snapped) << c.edge << " at " << c.ratio;
    EXPECT_TRUE(std::isnan(snapped_logical_edge(nan, 2)));
}

TEST(Chrome_geometry, rectangles_snap_each_edge_and_never_get_a_negative_size)
{
    // The far edges are snapped, not the size: the bottom 25.8 becomes 26 and the top 5.5, so the
    // height is 20.5 rather than a rounded 20.2.
    EXPECT_EQ(snapped_logical_rect(QRectF(10.2, 5.6, 100.3, 20.2), 2), QRectF(10, 5.5, 100.5, 20.5));
    // Both edges, 0.3 and 0.4, round to 0, so the rectangle collapses.
    EXPECT_EQ(snapped_logical_rect(QRectF(0.3, 0.3, 0.1, 0.1), 1), QRectF(0, 0, 0, 0));
    // A NaN width spoils only its own axis.
    const QRectF with_nan = snapped_logical_rect(QRectF(1, 1, nan, 4), 1);
    EXPECT_EQ(with_nan.width(), 0.0);
    EXPECT_EQ(with_nan.height(), 4.0);
    EXPECT_EQ(snapped_logical_rect(QRectF(5, 5, -3, 2), 1).width(), 0.0);

    EXPECT_TRUE(rect_has_snapped_physical_edges(QRectF(10, 5.5, 100.5, 20.5), 2));
    // Tiny rounding errors are tolerated, whereas 10.25 at ratio 2 lies half a pixel off and
    // fails.
    EXPECT_TRUE(rect_has_snapped_physical_edges(QRectF(10 + 4e-7, 5.5, 100.5, 20.5), 2));
    EXPECT_FALSE(rect_has_snapped_physical_edges(QRectF(10.25, 5.5, 100.5, 20.5), 2));
    EXPECT_FALSE(rect_has_snapped_physical_edges(QRectF(10, 5.5, 100.5, 20.3), 2));
    EXPECT_FALSE(rect_has_snapped_physical_edges(QRectF(nan, 0, 1, 1), 1));
}

TEST(Chrome_geometry, physical_measurements_are_used_only_when_they_belong_to_the_logical_extent)
{
    // The logical extent gives 200 pixels; a measurement 2 pixels away still belongs to it, 3 away
    // does not.
    EXPECT_TRUE(physical_extent_matches_logical(100, 201, 2));
    EXPECT_TRUE(physical_extent_matches_logical(100, 202, 2));
    EXPECT_FALSE(physical_extent_matches_logical(100, 203, 2));
    for (double physical : {0.0, -4.0, nan, inf})
        EXPECT_FALSE(physical_extent_matches_logical(100, physical, 2)) << physical;
    EXPECT_FALSE(physical_extent_matches_logical(nan, 200, 2));
    EXPECT_FALSE(physical_extent_matches_logical(inf, 200, 2));

    // 201 is close enough to 200.4 and is used, giving 201 / 2. With 205 the measurement is
    // dropped and the logical edge is snapped instead, to 200 / 2.
    EXPECT_DOUBLE_EQ(physical_far_edge(100.2, 201, 2), 100.5);
    EXPECT_DOUBLE_EQ(physical_far_edge(100.2, 205, 2), 100.0);
    EXPECT_DOUBLE_EQ(physical_far_edge(0.4, 0, 1), 0.0);
}

TEST(Chrome_geometry, the_resize_band_splits_three_elevenths_inward)
{
    struct Case {
        double frame, target, inward, outward;
    };
    // The frame's width is taken off the target first and the rest is split 3 to 8: frame 1 leaves
    // 10, so 30/11 and 80/11. A negative or non-finite frame counts as 0, while such a target
    // leaves no band at all.
    for (const Case& c : {Case{0, 11, 3, 8}, Case{1, 11, 30.0 / 11, 80.0 / 11}, Case{11, 11, 0, 0},
                          Case{12, 11, 0, 0}, Case{-3, 11, 3, 8}, Case{nan, 11, 3, 8}, Case{inf, 11, 3, 8},
                          Case{0, inf, 0, 0}, Case{0, nan, 0, 0}, Case{0, -11, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " target " << c.target);
        EXPECT_DOUBLE_EQ(resize_inward_extent(c.frame, c.target), c.inward);
        EXPECT_DOUBLE_EQ(resize_outward_extent(c.frame, c.target), c.outward);
    }
}

TEST(Chrome_geometry, the_qml_singleton_computes_as_the_free_functions_with_a_default_target)
{
    const Chrome_geometry geometry;
    EXPECT_EQ(geometry.default_resize_target_extent(), 11.0);
    EXPECT_EQ(geometry.resize_inward_extent(0), 3.0);
    EXPECT_EQ(geometry.resize_outward_extent(0), 8.0);
    // The second argument replaces the default target of 11.
    EXPECT_EQ(geometry.resize_inward_extent(1, 22), resize_inward_extent(1, 22));
    EXPECT_EQ(geometry.snapped_logical_rect(QRectF(10.2, 5.6, 100.3, 20.2), 2), QRectF(10, 5.5, 100.5, 20.5));
    EXPECT_EQ(geometry.physical_far_edge(100.2, 201, 2), 100.5);
}

}
