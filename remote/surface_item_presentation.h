#pragma once

#include "remote/surface_frame.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <vector>

class QQuickWindow;
class QSGNode;

namespace qvx {

// A pixel-exact placement of the frame in the item: target in item coordinates, source in frame pixels from
// the picture's top-left corner (input mapping), texture source in buffer rows (drawing).
struct Surface_presentation_mapping {
    QRectF target_rect;
    QRectF source_rect;
    QRectF texture_source_rect;
};

// The frame a surface item shows, its placement in the item, the staging buffers its producer copies into
// and the scene-graph node whose texture takes only the changed regions. Not locked: the owning item
// serialises every call.
class Surface_item_presentation {
public:
    Surface_item_presentation();

    bool has_frame() const;
    void clear(bool keep_frame);
    void clear_explicit_mapping();
    // After the scene graph released its resources: the next node takes the whole frame.
    void invalidate_graphics_resources();

    void set_requested_logical_size(double width, double height);
    void clear_requested_logical_size();
    void set_explicit_mapping(const Surface_presentation_mapping& mapping);

    // Frame pixels from the picture's top-left corner, or (-1, -1).
    QPointF map_to_framebuffer(QPointF item_point, double item_width, double item_height,
                               bool unclamped) const;
    // Content units of the fitted content, half-open bounds, or (-1, -1).
    QPointF map_to_surface(QPointF item_point, double item_width, double item_height) const;

    // A buffer that no texture or frame holder still reads, resized to byte_count.
    Shared_frame_buffer ensure_writable_staging_buffer(std::size_t byte_count);
    void submit_staging_buffer(int width, int height, std::vector<surface_damage_rect_t>&& damage, bool full,
                               Surface_row_order rows);
    void submit_frame(Shared_frame_buffer pixels, int width, int height,
                      std::vector<surface_damage_rect_t>&& damage, bool full, Surface_row_order rows);

    // Called from the owner's updatePaintNode; answers the node to keep, or none.
    QSGNode* update_paint_node(QQuickWindow* window, QSGNode* old_node, double item_width,
                               double item_height);

    std::int32_t frame_width() const { return m_frame_width; }
    std::int32_t frame_height() const { return m_frame_height; }
    bool explicit_mapping_valid() const { return m_explicit_mapping_valid; }

private:
    bool mapping_fits_frame(const Surface_presentation_mapping& mapping) const;
    QRectF content_rect(double item_width, double item_height) const;

    Shared_frame_buffer m_staging_buffers[2];
    Shared_frame_buffer m_frame_pixels;
    std::uint64_t m_staging_index = 0;
    std::vector<surface_damage_rect_t> m_frame_damage;
    double m_requested_logical_width = 0;
    double m_requested_logical_height = 0;
    std::int32_t m_frame_width = 0;
    std::int32_t m_frame_height = 0;
    Surface_presentation_mapping m_explicit_mapping;
    Surface_row_order m_rows = Surface_row_order::bottom_first;
    bool m_upload_pending = false;
    bool m_frame_valid = false;
    bool m_full_upload_required = true;
    bool m_explicit_mapping_valid = false;
};

}
