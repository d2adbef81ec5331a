#pragma once

#include "remote/surface_frame.h"

#include <QSGTexture>
#include <QSize>

#include <vector>

class QQuickWindow;

namespace qvx {

// A texture that uploads only the damaged rectangles of the frame it was given, on the render thread when
// the scene graph commits it. The only class that sees the renderer's private hardware interface.
class Damage_driven_texture : public QSGTexture {
public:
    Damage_driven_texture();
    ~Damage_driven_texture() override;

    qint64 comparisonKey() const override;
    QRhiTexture* rhiTexture() const override;
    QSize textureSize() const override;
    bool hasAlphaChannel() const override;
    bool hasMipmaps() const override;
    void commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* resource_updates) override;

    // The next frame to upload. Damage of an earlier frame that was never committed (the node was not
    // drawn: hidden, transparent, culled) is kept beside the new one, so no region goes stale.
    void take_frame(QSize size, Shared_frame_buffer pixels, const std::vector<surface_damage_rect_t>& damage,
                    bool full);
    bool pending() const { return m_pending; }

    // The largest width and height of a texture the window's scene graph accepts: its renderer's own limit
    // once the renderer exists, 16384 before.
    static int size_limit(QQuickWindow& window);

private:
    QRhi* m_rhi = nullptr;
    QRhiTexture* m_texture = nullptr;
    QSize m_size{-1, -1};
    Shared_frame_buffer m_frame_pixels;
    std::vector<surface_damage_rect_t> m_damage;
    bool m_full_upload = true;
    bool m_pending = false;
    // The device lacks BGRA: an RGBA texture takes red and blue swapped on upload.
    bool m_swap_red_blue = false;
};

}
