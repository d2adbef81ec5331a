#include "tests/e2e/probe_items.h"

#include <QQuickItem>
#include <QRectF>

#include <algorithm>
#include <vector>

namespace sorvane::probe {
namespace {

void collect_descendants(QQuickItem* item, std::vector<QQuickItem*>& items)
{
    items.push_back(item);
    for (QQuickItem* child : item->childItems())
        collect_descendants(child, items);
}

bool is_text_item(const QQuickItem* item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->inherits("QVX_Path_text");
}

QString shown_text(const QQuickItem* item)
{
    return item->property("text").toString();
}

// The part of the item's scene rectangle that its clipping ancestors let through.
QRectF exposed_scene_rect(const QQuickItem* item)
{
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip())
            rect &= ancestor->mapRectToScene(QRectF(0, 0, ancestor->width(), ancestor->height()));
    }
    return rect;
}

bool is_shown(const QQuickItem* item)
{
    if (!item->isVisible())
        return false;
    for (const QQuickItem* level = item; level; level = level->parentItem()) {
        if (level->opacity() <= 0)
            return false;
    }
    const QRectF exposed = exposed_scene_rect(item);
    return exposed.width() > 0 && exposed.height() > 0;
}

struct Placed_text {
    QString text;
    QRectF rect;
};

}

QQuickItem* find_named_item(QQuickItem* root, const QString& name)
{
    std::vector<QQuickItem*> items;
    collect_descendants(root, items);
    QQuickItem* hidden = nullptr;
    for (QQuickItem* item : items) {
        if (item->objectName() != name)
            continue;
        if (item->isVisible())
            return item;
        if (!hidden)
            hidden = item;
    }
    return hidden;
}

QQuickItem* find_text_item(QQuickItem* root, const QString& text)
{
    std::vector<QQuickItem*> items;
    collect_descendants(root, items);
    for (QQuickItem* item : items) {
        if (is_text_item(item) && is_shown(item) && shown_text(item) == text)
            return item;
    }
    return nullptr;
}

QStringList visible_texts(QQuickItem* root)
{
    std::vector<QQuickItem*> items;
    collect_descendants(root, items);
    std::vector<Placed_text> placed;
    for (QQuickItem* item : items) {
        if (!is_text_item(item) || !is_shown(item) || shown_text(item).isEmpty())
            continue;
        placed.push_back({shown_text(item), exposed_scene_rect(item)});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed_text& a, const Placed_text& b) {
        return a.rect.center().y() < b.rect.center().y();
    });
    // Texts whose middles lie within a few pixels of the previous one share its line.
    constexpr double k_line_tolerance = 6;
    auto line_start = placed.begin();
    for (auto it = placed.begin(); it != placed.end(); ++it) {
        const auto next = it + 1;
        if (next == placed.end() || next->rect.center().y() - it->rect.center().y() >= k_line_tolerance) {
            std::stable_sort(line_start, next, [](const Placed_text& a, const Placed_text& b) {
                return a.rect.left() < b.rect.left();
            });
            line_start = next;
        }
    }
    QStringList texts;
    for (const Placed_text& text : placed)
        texts.append(text.text);
    return texts;
}

}
