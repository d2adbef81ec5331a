/*
 * Shows a black window holding one item that takes its paint node from its presentation, and grabs
 * the rendered pixels for a test to read.
 */
#include "screen_window.h"

#include "tests/support/event_wait.h"

namespace qvx::remote_test {

Presenting_item::Presenting_item()
{
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents);
}

QSGNode* Presenting_item::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    if (drop_node_once) {
        // Cleared first, so one request drops one node; the next sync then arrives with a null
        // old_node.
        drop_node_once = false;
        delete old_node;
        return nullptr;
    }
    return presentation.update_paint_node(window(), old_node, width(), height());
}

Screen_window::Screen_window(int size)
{
    window.setColor(Qt::black);
    window.resize(size + 40, size + 40);
    item = new Presenting_item;
    // Owned by the content item too, so that it goes with the window: a visual parent alone never deletes it.
    item->setParent(window.contentItem());
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(size, size));
    window.show();
    sorvane::test::wait_until([this] { return window.isExposed(); }, 60000);
}

QImage Screen_window::render()
{
    item->update();
    return window.grabWindow();
}

QColor Screen_window::colour_at(const QImage& image, QPoint point) const
{
    // Points are in window units: at ratio 2, (10, 20) reads pixel (20, 40).
    return image.pixelColor(point * image.devicePixelRatio());
}

}
