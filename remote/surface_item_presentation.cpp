/*
 * Holds the latest frame, decides where it sits in the item, and feeds a scene-graph texture node
 * from it. A producer fills a buffer from ensure_writable_staging_buffer and submits it, or
 * submits a buffer of its own. Submitting only stores the pixels and raises flags;
 * update_paint_node later hands them to the texture and lowers the flags again. Placement comes
 * from an explicit mapping while one is valid, otherwise from the content size fitted into the
 * item. Painting and map_to_framebuffer follow the same choice, so a pointer position lands on the
 * pixel drawn under it.
 */
#include "remote/surface_item_presentation.h"

#include "remote/damage_driven_texture.h"
#include "remote/surface_viewport.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

#include <cmath>

namespace qvx {

namespace {

// The sizes are widened before multiplying, so a large frame does not overflow int. A buffer may
// be longer than needed but not shorter: 3 by 2 pixels need at least 24 bytes.
bool usable_buffer(const Shared_frame_buffer& pixels, int width, int height)
{
    return pixels && width >= 1 && height >= 1 &&
           pixels->size() >= std::size_t(width) * std::size_t(height) * 4u;
}

bool is_finite_rect(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// Explicit mappings select whole pixels, so fractional edges and sides below 1 are refused; NaN
// and infinity fail the finite test first.
bool is_whole_frame_rect(const QRectF& rect)
{
    const auto whole = [](double value) { return std::floor(value) == value; };
    return is_finite_rect(rect) && whole(rect.x()) && whole(rect.y()) && whole(rect.width()) &&
           whole(rect.height()) && rect.width() >= 1 && rect.height() >= 1;
}

bool rect_inside(const QRectF& rect, int width, int height)
{
    return rect.x() >= 0 && rect.y() >= 0 && rect.x() + rect.width() <= width &&
           rect.y() + rect.height() <= height;
}

// A point inside [origin, origin + extent] in item units, as a frame coordinate; the far edge is the last
// pixel.
double map_axis(double point, double origin, double extent, double frame_origin, double frame_extent,
                bool unclamped, bool& outside)
{
    // Without the clamp both edges count as inside. With origin 10, extent 100 and 50 frame pixels
    // from 0, point 60 gives 25, while 9 or 111 sets outside. The flag is only ever set here, so
    // one flag can gather both axes.
    if (!unclamped && (point < origin || point > origin + extent)) {
        outside = true;
        return -1;
    }
    // The plain formula would answer 50 for point 110 in that example, one past the last pixel;
    // this answers 49. Unclamped callers skip this and may get values beyond the frame, such as
    // 100 for point 210.
    if (!unclamped && point == origin + extent)
        return frame_origin + frame_extent - 1;
    return frame_origin + (point - origin) / extent * frame_extent;
}

}

Surface_item_presentation::Surface_item_presentation()
    : m_staging_buffers{std::make_shared<Frame_bytes>(), std::make_shared<Frame_bytes>()}
{
}

bool Surface_item_presentation::has_frame() const
{
    return m_frame_valid && usable_buffer(m_frame_pixels, m_frame_width, m_frame_height);
}

void Surface_item_presentation::clear(bool keep_frame)
{
    // The kept frame stays drawable, but its damage list is dropped, so the next upload has to be
    // a full one. No upload is requested here; a later submit or a new node brings it.
    if (keep_frame && has_frame()) {
        m_frame_damage.clear();
        m_full_upload_required = true;
        return;
    }
    // New buffers replace the old ones instead of being emptied, because a texture or another
    // holder may still be reading the old bytes. The requested logical size survives a clear.
    m_staging_buffers[0] = std::make_shared<Frame_bytes>();
    m_staging_buffers[1] = std::make_shared<Frame_bytes>();
    m_frame_pixels.reset();
    m_staging_index = 0;
    m_frame_damage.clear();
    m_frame_width = 0;
    m_frame_height = 0;
    clear_explicit_mapping();
    m_upload_pending = false;
    m_frame_valid = false;
    m_full_upload_required = true;
}

void Surface_item_presentation::clear_explicit_mapping()
{
    m_explicit_mapping = {};
    m_explicit_mapping_valid = false;
}

void Surface_item_presentation::invalidate_graphics_resources()
{
    if (!has_frame())
        return;
    m_frame_damage.clear();
    m_full_upload_required = true;
    // Unlike clear with a kept frame, this also requests the upload, so the next paint sends the
    // pixels again even when no new frame arrives.
    m_upload_pending = true;
}

void Surface_item_presentation::set_requested_logical_size(double width, double height)
{
    // A size with a side that is zero, negative or NaN is ignored and the earlier request stays;
    // clear_requested_logical_size is the way to drop it.
    if (width > 0 && height > 0) {
        m_requested_logical_width = width;
        m_requested_logical_height = height;
    }
}

void Surface_item_presentation::clear_requested_logical_size()
{
    m_requested_logical_width = 0;
    m_requested_logical_height = 0;
}

bool Surface_item_presentation::mapping_fits_frame(const Surface_presentation_mapping& mapping) const
{
    return rect_inside(mapping.source_rect, m_frame_width, m_frame_height) &&
           rect_inside(mapping.texture_source_rect, m_frame_width, m_frame_height);
}

// A refused mapping leaves the current one in force. Without a frame the fit cannot be tested yet,
// so the mapping is accepted and submit_frame tests it against the first frame that arrives.
void Surface_item_presentation::set_explicit_mapping(const Surface_presentation_mapping& mapping)
{
    const QRectF& target = mapping.target_rect;
    if (!is_finite_rect(target) || target.width() <= 0 || target.height() <= 0)
        return;
    if (!is_whole_frame_rect(mapping.source_rect) || !is_whole_frame_rect(mapping.texture_source_rect))
        return;
    if (has_frame() && !mapping_fits_frame(mapping))
        return;
    m_explicit_mapping = mapping;
    m_explicit_mapping_valid = true;
}

QRectF Surface_item_presentation::content_rect(double item_width, double item_height) const
{
    const Surface_content_size content = surface_content_source_size(
        m_requested_logical_width, m_requested_logical_height, m_frame_width, m_frame_height);
    return compute_surface_content_rect(item_width, item_height, content.content_width,
                                        content.content_height);
}

QPointF Surface_item_presentation::map_to_framebuffer(QPointF item_point, double item_width,
                                                      double item_height, bool unclamped) const
{
    const QPointF none(-1, -1);
    if (!has_frame())
        return none;
    QRectF area;
    QRectF frame_area(0, 0, m_frame_width, m_frame_height);
    if (m_explicit_mapping_valid) {
        area = m_explicit_mapping.target_rect;
        // Input uses source_rect, counted from the picture's top, and not texture_source_rect,
        // whose rows follow the buffer and may start at the picture's bottom.
        frame_area = m_explicit_mapping.source_rect;
    } else {
        area = content_rect(item_width, item_height);
    }
    if (!is_finite_rect(area) || area.width() <= 0 || area.height() <= 0)
        return none;
    bool outside = false;
    const double x = map_axis(item_point.x(), area.x(), area.width(), frame_area.x(), frame_area.width(),
                              unclamped, outside);
    const double y = map_axis(item_point.y(), area.y(), area.height(), frame_area.y(), frame_area.height(),
                              unclamped, outside);
    return outside ? none : QPointF(x, y);
}

// Ignores any explicit mapping and needs no frame when a logical size was requested. In a 200 by
// 100 item, 100 by 100 content occupies x from 50 up to but not including 150, so item x 100 maps
// to 50.
QPointF Surface_item_presentation::map_to_surface(QPointF item_point, double item_width,
                                                  double item_height) const
{
    const QPointF none(-1, -1);
    const QRectF area = content_rect(item_width, item_height);
    if (!is_finite_rect(area) || area.width() <= 0 || area.height() <= 0)
        return none;
    const double px = item_point.x();
    const double py = item_point.y();
    if (px < area.x() || px >= area.x() + area.width() || py < area.y() || py >= area.y() + area.height())
        return none;
    const Surface_content_size content = surface_content_source_size(
        m_requested_logical_width, m_requested_logical_height, m_frame_width, m_frame_height);
    return {content.content_width * (px - area.x()) / area.width(),
            content.content_height * (py - area.y()) / area.height()};
}

// The index names the buffer handed out last. It is reused if nobody else holds it, otherwise the
// other one is tried. If both are held, the other slot gets a new vector and the old one lives on
// with its holders. Resizing does not wipe older pixels, so the producer must write whatever it
// reports as changed.
Shared_frame_buffer Surface_item_presentation::ensure_writable_staging_buffer(std::size_t byte_count)
{
    const std::uint64_t last = m_staging_index & 1u;
    const auto only_ours = [this](std::uint64_t index) {
        // A count of 1 means that just this array refers to the buffer. The current frame holds a
        // second reference to a submitted one, so pixels on show are not overwritten.
        return m_staging_buffers[index] && m_staging_buffers[index].use_count() == 1;
    };
    std::uint64_t chosen = last;
    if (!only_ours(last)) {
        chosen = 1 - last;
        if (!only_ours(chosen))
            m_staging_buffers[chosen] = std::make_shared<Frame_bytes>();
    }
    m_staging_index = chosen;
    m_staging_buffers[chosen]->resize(byte_count);
    return m_staging_buffers[chosen];
}

// Submits the buffer that the latest ensure_writable_staging_buffer call returned, so that call
// must come first and the producer must have finished writing.
void Surface_item_presentation::submit_staging_buffer(int width, int height,
                                                      std::vector<surface_damage_rect_t>&& damage, bool full,
                                                      Surface_row_order rows)
{
    submit_frame(m_staging_buffers[m_staging_index & 1u], width, height, std::move(damage), full, rows);
}

void Surface_item_presentation::submit_frame(Shared_frame_buffer pixels, int width, int height,
                                             std::vector<surface_damage_rect_t>&& damage, bool full,
                                             Surface_row_order rows)
{
    // An unusable buffer changes nothing, and the previous frame stays on show.
    if (!usable_buffer(pixels, width, height))
        return;
    m_frame_pixels = std::move(pixels);
    m_frame_width = width;
    m_frame_height = height;
    m_rows = rows;
    m_frame_damage = std::move(damage);
    // The flag is raised but not lowered here: a partial submit after a full one must not cancel
    // the full upload before a paint has done it.
    if (full)
        m_full_upload_required = true;
    m_upload_pending = true;
    m_frame_valid = true;
    // A smaller frame can leave the mapping pointing outside the pixels; placement then falls back
    // to the fitted content.
    if (m_explicit_mapping_valid && !mapping_fits_frame(m_explicit_mapping))
        clear_explicit_mapping();
}

QSGNode* Surface_item_presentation::update_paint_node(QQuickWindow* window, QSGNode* old_node,
                                                      double item_width, double item_height)
{
    // The cast is unchecked, so old_node must be null or a node that this method returned earlier.
    auto* node = static_cast<QSGSimpleTextureNode*>(old_node);
    if (!window || !has_frame()) {
        delete node;
        return nullptr;
    }
    if (!node || m_upload_pending) {
        if (!node) {
            // A new node starts with an empty texture, so a frame that was already uploaded to an
            // earlier node has to be sent again in full.
            if (!m_upload_pending) {
                m_frame_damage.clear();
                m_full_upload_required = true;
                m_upload_pending = true;
            }
            node = new QSGSimpleTextureNode;
            // The node deletes its texture with itself, which is why deleting the node above is
            // enough.
            node->setOwnsTexture(true);
        }
        // Captures store the picture's bottom row first, framebuffer files the top row.
        const auto transform = m_rows == Surface_row_order::bottom_first
                                   ? QSGSimpleTextureNode::MirrorVertically
                                   : QSGSimpleTextureNode::NoTransform;
        if (node->textureCoordinatesTransform() != transform) {
            node->setTextureCoordinatesTransform(transform);
            // The node marks only its material dirty; the new texture coordinates need its geometry redone.
            node->setSourceRect(QRectF());
        }
        auto* texture = dynamic_cast<Damage_driven_texture*>(node->texture());
        if (!texture) {
            texture = new Damage_driven_texture;
            node->setTexture(texture);
        }
        const QSize previous_size = texture->textureSize();
        const QSize size(m_frame_width, m_frame_height);
        texture->take_frame(size, m_frame_pixels, m_frame_damage, m_full_upload_required);
        // Texture coordinates are fractions of the texture size. An unchanged source 100 wide
        // spans half of a 200 wide texture but a quarter of a 400 wide one. Emptying the rectangle
        // makes the setSourceRect below recompute them instead of returning early on an equal
        // value.
        if (size != previous_size)
            node->setSourceRect(QRectF());
        // The texture object stays the same while its content changes, so the node has to be told
        // to redraw.
        node->markDirty(QSGNode::DirtyMaterial);
        m_full_upload_required = false;
        m_frame_damage.clear();
        m_upload_pending = false;
    }
    // An explicit mapping is meant to be pixel exact, and blending neighbours would blur it;
    // fitted content is usually scaled and gets smoothing.
    const auto filtering = m_explicit_mapping_valid ? QSGTexture::Nearest : QSGTexture::Linear;
    if (node->filtering() != filtering)
        node->setFiltering(filtering);
    if (QSGTexture* texture = node->texture(); texture && texture->filtering() != filtering) {
        texture->setFiltering(filtering);
        node->markDirty(QSGNode::DirtyMaterial);
    }
    // Runs on every call, with or without an upload, so a resized item or a changed mapping moves
    // the picture without sending pixels again.
    if (m_explicit_mapping_valid) {
        node->setRect(m_explicit_mapping.target_rect);
        node->setSourceRect(m_explicit_mapping.texture_source_rect);
    } else {
        node->setRect(content_rect(item_width, item_height));
        node->setSourceRect(QRectF(0, 0, m_frame_width, m_frame_height));
    }
    return node;
}

}
