/*
 * Holds the newest frame and the damage gathered since the last upload, and copies those parts
 * into a QRhi texture when the scene graph commits. take_frame only records;
 * commitTextureOperations creates or replaces the texture and queues the upload. The pending state
 * is cleared only after queuing, so a commit that returns early leaves the work for the next one.
 * A new texture has no content yet, so it gets the whole frame whatever the damage says.
 */
#include "remote/damage_driven_texture.h"

#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QVarLengthArray>

#include <private/qrhi_p.h>

namespace qvx {

Damage_driven_texture::Damage_driven_texture() = default;

Damage_driven_texture::~Damage_driven_texture()
{
    delete m_texture;
}

qint64 Damage_driven_texture::comparisonKey() const
{
    // Follows the hardware texture and is 0 while there is none.
    return qint64(reinterpret_cast<quintptr>(m_texture));
}

QRhiTexture* Damage_driven_texture::rhiTexture() const
{
    return m_texture;
}

QSize Damage_driven_texture::textureSize() const
{
    // The size of the frame last taken, which can be ahead of the hardware texture until the next
    // commit.
    return m_size;
}

bool Damage_driven_texture::hasAlphaChannel() const
{
    return true;
}

bool Damage_driven_texture::hasMipmaps() const
{
    return false;
}

void Damage_driven_texture::take_frame(QSize size, Shared_frame_buffer pixels,
                                       const std::vector<surface_damage_rect_t>& damage, bool full)
{
    // Each buffer holds a whole picture, so the old rectangles can be read from the new pixels: if
    // one frame changed the left edge and the next the right, uploading both areas from the second
    // is enough.
    if (m_pending && !m_full_upload) {
        // No damage stands for the whole frame, on either side.
        if (m_damage.empty() || damage.empty())
            m_full_upload = true;
        else
            m_damage.insert(m_damage.end(), damage.begin(), damage.end());
    } else if (!m_pending) {
        m_damage = damage;
    }
    m_size = size;
    m_frame_pixels = std::move(pixels);
    if (full)
        m_full_upload = true;
    m_pending = true;
}

int Damage_driven_texture::size_limit(QQuickWindow& window)
{
    // The common limit of desktop renderers, while the scene graph has none yet.
    constexpr int before_the_renderer = 16384;
    const QSGRendererInterface* const renderer = window.rendererInterface();
    const auto* const rhi =
        renderer ? static_cast<QRhi*>(renderer->getResource(&window, QSGRendererInterface::RhiResource))
                 : nullptr;
    const int limit = rhi ? rhi->resourceLimit(QRhi::TextureSizeMax) : 0;
    return limit > 0 ? limit : before_the_renderer;
}

void Damage_driven_texture::commitTextureOperations(QRhi* rhi, QRhiResourceUpdateBatch* resource_updates)
{
    if (!rhi || rhi->isDeviceLost() || !m_pending || !m_frame_pixels || m_frame_pixels->empty() ||
        m_size.width() < 1 || m_size.height() < 1)
        return;
    // A texture belongs to the QRhi that made it, so another QRhi needs a new one even at the same
    // size.
    if (rhi != m_rhi) {
        delete m_texture;
        m_texture = nullptr;
        m_rhi = rhi;
        m_full_upload = true;
    }
    if (m_texture && m_texture->pixelSize() != m_size) {
        delete m_texture;
        m_texture = nullptr;
    }
    if (!m_texture) {
        // On little-endian machines BGRA8 has the byte order of the ARGB32 pixels, so they can be
        // uploaded unconverted.
        m_swap_red_blue = !rhi->isTextureFormatSupported(QRhiTexture::BGRA8);
        m_texture = rhi->newTexture(m_swap_red_blue ? QRhiTexture::RGBA8 : QRhiTexture::BGRA8, m_size, 1, {});
        if (!m_texture || !m_texture->create()) {
            // The frame stays pending, so the next commit tries again.
            delete m_texture;
            m_texture = nullptr;
            m_full_upload = true;
            return;
        }
        m_full_upload = true;
    }
    // Wraps the pixels without copying them, with rows packed at 4 bytes a pixel: a width of 100
    // gives a stride of 400. In the unconverted case the queued upload still refers to these
    // bytes, so m_frame_pixels is not released at the end of the commit.
    const QImage image(m_frame_pixels->data(), m_size.width(), m_size.height(), m_size.width() * 4,
                       QImage::Format_ARGB32_Premultiplied);
    const auto entry_for = [&](QRect area) {
        if (m_swap_red_blue) {
            // The copy holds just the area, so its source starts at 0,0 and only the destination
            // is set. Converting the area alone keeps the cost in line with the damage.
            QRhiTextureSubresourceUploadDescription part(
                image.copy(area).convertToFormat(QImage::Format_RGBA8888_Premultiplied));
            part.setDestinationTopLeft(area.topLeft());
            return QRhiTextureUploadEntry(0, 0, part);
        }
        // The source is the whole image here, so the area's corner is set on both sides.
        QRhiTextureSubresourceUploadDescription part(image);
        part.setSourceTopLeft(area.topLeft());
        part.setDestinationTopLeft(area.topLeft());
        part.setSourceSize(area.size());
        return QRhiTextureUploadEntry(0, 0, part);
    };
    QVarLengthArray<QRhiTextureUploadEntry, 8> entries;
    if (m_full_upload || m_damage.empty()) {
        entries.append(entry_for(image.rect()));
    } else {
        for (const surface_damage_rect_t& rect : m_damage)
            entries.append(entry_for(QRect(rect.x, rect.y, rect.width, rect.height)));
    }
    QRhiTextureUploadDescription upload;
    upload.setEntries(entries.cbegin(), entries.cend());
    resource_updates->uploadTexture(m_texture, upload);
    m_damage.clear();
    m_full_upload = false;
    m_pending = false;
}

}
