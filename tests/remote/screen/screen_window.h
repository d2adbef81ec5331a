#pragma once

#include "remote/surface_item_presentation.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

namespace qvx::remote_test {

// An item that draws whatever its presentation holds; it can drop its node once, as the scene graph does.
class Presenting_item : public QQuickItem {
public:
    Presenting_item();

    Surface_item_presentation presentation;
    bool drop_node_once = false;

protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) override;
};

// A shown window with one presenting item of size × size at its top-left corner.
struct Screen_window {
    explicit Screen_window(int size);
    bool exposed() const { return window.isExposed(); }
    // Syncs the item and renders once.
    QImage render();
    QColor colour_at(const QImage& image, QPoint point) const;

    QQuickWindow window;
    Presenting_item* item = nullptr;
};

}
