#pragma once

// The comparison the surface benchmarks measure against: a whole new texture from the whole image for every
// frame.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>

class Whole_image_item : public QQuickItem {
public:
    Whole_image_item() { setFlag(ItemHasContents); }
    QImage image;

protected:
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*) override
    {
        auto* node = static_cast<QSGSimpleTextureNode*>(old_node);
        if (!node) {
            node = new QSGSimpleTextureNode;
            node->setOwnsTexture(true);
        }
        node->setTexture(window()->createTextureFromImage(image));
        node->setRect(boundingRect());
        return node;
    }
};
