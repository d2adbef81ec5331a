#include "remote/surface_item_presentation.h"

#include <gtest/gtest.h>

namespace qvx {

namespace {

Shared_frame_buffer buffer_for(int width, int height)
{
    return std::make_shared<Frame_bytes>(std::size_t(width) * std::size_t(height) * 4u);
}

Surface_item_presentation presenting(int width, int height)
{
    Surface_item_presentation presentation;
    presentation.submit_frame(buffer_for(width, height), width, height, {}, false,
                              Surface_row_order::bottom_first);
    return presentation;
}

}

TEST(remote_presentation_frames, submit_takes_only_usable_buffers)
{
    Surface_item_presentation presentation;
    EXPECT_FALSE(presentation.has_frame());
    presentation.submit_frame(nullptr, 4, 4, {}, false, Surface_row_order::bottom_first);
    presentation.submit_frame(buffer_for(4, 4), 0, 4, {}, false, Surface_row_order::bottom_first);
    presentation.submit_frame(std::make_shared<Frame_bytes>(63), 4, 4, {}, false,
                              Surface_row_order::bottom_first);
    EXPECT_FALSE(presentation.has_frame());
    presentation.submit_frame(buffer_for(4, 4), 4, 4, {}, false, Surface_row_order::bottom_first);
    EXPECT_TRUE(presentation.has_frame());
    presentation.clear(true);
    EXPECT_TRUE(presentation.has_frame());
    presentation.clear(false);
    EXPECT_FALSE(presentation.has_frame());
    EXPECT_EQ(presentation.frame_width(), 0);
}

TEST(remote_presentation_frames, staging_buffer_held_elsewhere_is_never_handed_out)
{
    Surface_item_presentation presentation;
    Shared_frame_buffer first = presentation.ensure_writable_staging_buffer(16);
    (*first)[0] = 7;
    presentation.submit_staging_buffer(2, 2, {}, true, Surface_row_order::bottom_first);
    // The current frame holds the first buffer: the other one comes.
    Shared_frame_buffer second = presentation.ensure_writable_staging_buffer(16);
    EXPECT_NE(second, first);
    presentation.submit_staging_buffer(2, 2, {}, true, Surface_row_order::bottom_first);
    // A texture still reading the first buffer: a fresh one replaces it in the slot.
    Shared_frame_buffer texture_holds = first;
    first.reset();
    second.reset();
    Shared_frame_buffer third = presentation.ensure_writable_staging_buffer(16);
    EXPECT_NE(third, texture_holds);
    EXPECT_EQ(texture_holds.use_count(), 1);
    EXPECT_EQ((*texture_holds)[0], 7);
    // Only the presentation holds the last one handed out: it comes again, with its contents.
    third.reset();
    Shared_frame_buffer again = presentation.ensure_writable_staging_buffer(32);
    EXPECT_EQ(again->size(), 32u);
}

TEST(remote_presentation_mapping, explicit_mapping_is_checked_against_the_frame)
{
    Surface_item_presentation presentation;
    const Surface_presentation_mapping early{{0, 0, 10, 10}, {0, 0, 50, 50}, {0, 0, 50, 50}};
    presentation.set_explicit_mapping(early);
    EXPECT_TRUE(presentation.explicit_mapping_valid());
    presentation.submit_frame(buffer_for(20, 20), 20, 20, {}, false, Surface_row_order::bottom_first);
    EXPECT_FALSE(presentation.explicit_mapping_valid());

    const Surface_presentation_mapping fitting{{0, 0, 10, 10}, {0, 0, 20, 20}, {0, 0, 20, 20}};
    presentation.set_explicit_mapping(fitting);
    EXPECT_TRUE(presentation.explicit_mapping_valid());
    const Surface_presentation_mapping refused[] = {
        {{0, 0, 10, 10}, {0, 0, 21, 20}, {0, 0, 20, 20}},
        {{0, 0, 0, 10}, {0, 0, 20, 20}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {0.5, 0, 10, 10}, {0, 0, 10, 10}},
    };
    for (const auto& mapping : refused)
        presentation.set_explicit_mapping(mapping);
    EXPECT_TRUE(presentation.explicit_mapping_valid());
    EXPECT_EQ(presentation.map_to_framebuffer({10, 10}, 10, 10, false), QPointF(19, 19));
}

TEST(remote_presentation_mapping, item_points_map_to_frame_and_surface_with_their_bounds)
{
    Surface_item_presentation presentation = presenting(100, 50);
    // A 200 × 100 item shows the 100 × 50 frame over all of it.
    const struct {
        QPointF point;
        bool unclamped;
        QPointF frame;
    } frame_cases[] = {
        {{100, 50}, false, {50, 25}}, {{200, 100}, false, {99, 49}}, {{200.01, 50}, false, {-1, -1}},
        {{-2, 0}, true, {-1, 0}},     {{0, 0}, false, {0, 0}},
    };
    for (const auto& c : frame_cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        EXPECT_EQ(presentation.map_to_framebuffer(c.point, 200, 100, c.unclamped), c.frame);
    }
    presentation.set_requested_logical_size(50, 25);
    EXPECT_EQ(presentation.map_to_surface({100, 50}, 200, 100), QPointF(25, 12.5));
    EXPECT_EQ(presentation.map_to_surface({200, 50}, 200, 100), QPointF(-1, -1));
    EXPECT_EQ(presentation.map_to_surface({100, 100}, 200, 100), QPointF(-1, -1));
    Surface_item_presentation empty;
    EXPECT_EQ(empty.map_to_framebuffer({1, 1}, 10, 10, false), QPointF(-1, -1));
}

}
