/*
 * Replaces the private part of Qt's Flickable so that settling between the bounds rounds to a
 * whole pixel; other cases go to Qt's own fixup.
 */
#include "framework/qvx_pixel_aligned_flickable.h"

#include <QtQuick/private/qquickflickable_p_p.h>

#include <cmath>

namespace {

// Qt's own settling snaps a fraction in the direction of the last motion; this one takes the nearest pixel.
class Pixel_aligned_flickable_private : public QQuickFlickablePrivate {
public:
    void fixup(AxisData& data, qreal minExtent, qreal maxExtent) override
    {
        const qreal position = data.move.value();
        // Extents are negated content positions, so minExtent is the larger: between 0 and -500,
        // -120.4 is inside and settles at -120.
        const bool inside = position < minExtent && position > maxExtent;
        if (!inside || !static_cast<QQuickFlickable*>(q_ptr)->pixelAligned() ||
            std::round(position) == position) {
            QQuickFlickablePrivate::fixup(data, minExtent, maxExtent);
            return;
        }
        // Drops moves still queued for this axis, which would otherwise compete with the set.
        resetTimeline(data);
        timeline.set(data.move, std::round(position));
        data.inOvershoot = false;
        fixupMode = Normal;
        data.vTime = timeline.time();
    }
};

}

QVX_Pixel_aligned_flickable::QVX_Pixel_aligned_flickable(QQuickItem* parent)
    : QQuickFlickable(*new Pixel_aligned_flickable_private, parent)
{
}
