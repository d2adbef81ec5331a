/*
 * Connects the hidden widgets to the scene graph. Changes of size, window, pixel ratio or
 * visibility schedule a render, updatePolish renders on the GUI thread, and updatePaintNode then
 * turns the image into a texture. Qt blocks the GUI thread during updatePaintNode, so image and
 * image_changed are shared without a lock.
 */
#include "quillpane/quillpane_item_impl.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>

void Quillpane_item::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    auto& d = *impl_;
    // A widget of size 0 is unmapped and would drop every later update.
    const QSize size(std::max(1, qCeil(new_geometry.width())), std::max(1, qCeil(new_geometry.height())));
    // Sizes are rounded up, so going from 200.2 to 200.9 keeps 201 pixels and skips the relayout,
    // though a render is still scheduled.
    if (d.container->size() != size) {
        d.container->resize(size);
        d.editor->setGeometry(QRect(QPoint(), size));
        d.find_panel->place_in(size);
    }
    d.schedule_render();
}

void Quillpane_item::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    auto& d = *impl_;
    if (change == ItemSceneChange) {
        // The old window's connections go first; otherwise an item moved to another window would
        // still follow the previous one.
        QObject::disconnect(d.window_moves[0]);
        QObject::disconnect(d.window_moves[1]);
        // Popups of the engine are placed from the hidden widget's screen position.
        if (value.window) {
            d.window_moves[0] =
                connect(value.window, &QWindow::xChanged, this, [this] { impl_->follow_window(); });
            d.window_moves[1] =
                connect(value.window, &QWindow::yChanged, this, [this] { impl_->follow_window(); });
        }
    }
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange ||
        change == ItemVisibleHasChanged)
        d.schedule_render();
}

void Quillpane_item::updatePolish()
{
    auto& d = *impl_;
    d.follow_window();
    d.render();
}

QSGNode* Quillpane_item::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    auto& d = *impl_;
    auto* node = static_cast<QSGSimpleTextureNode*>(old_node);
    // With nothing to show, the node is deleted and null returned, so the next call that has an
    // image starts with a fresh node.
    if (d.image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        // The node deletes its texture when it is replaced or when the node goes, so repeated
        // uploads do not pile up.
        node->setOwnsTexture(true);
        // A new node has no texture, so an upload is forced even if the image was uploaded to an
        // earlier node.
        d.image_changed = true;
    }
    if (d.image_changed) {
        node->setTexture(window()->createTextureFromImage(d.image));
        d.image_changed = false;
    }
    node->setRect(boundingRect());
    return node;
}
