#pragma once

#include <QtQuick/private/qquickflickable_p.h>

// A Flickable that, with pixelAligned set, never comes to rest between two pixels inside its bounds,
// whatever the direction of the last motion.
class QVX_Pixel_aligned_flickable : public QQuickFlickable {
    Q_OBJECT

public:
    explicit QVX_Pixel_aligned_flickable(QQuickItem* parent = nullptr);
};
