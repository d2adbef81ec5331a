#include "tests/e2e/probe_items.h"

#include <QColor>
#include <QJSValue>
#include <QQuickItem>
#include <QRectF>
#include <QRegularExpression>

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

// Whether the item draws anything at the point (its own coordinates): a rectangle with a transparent fill
// draws only its border.
bool paints_at(const QQuickItem* item, QPointF point)
{
    if (!item->flags().testFlag(QQuickItem::ItemHasContents))
        return false;
    if (!item->inherits("QQuickRectangle") || item->property("color").value<QColor>().alpha() > 0 ||
        !item->property("gradient").value<QJSValue>().isUndefined())
        return true;
    const QObject* border = item->property("border").value<QObject*>();
    const qreal width = border ? border->property("width").toReal() : 0;
    if (width <= 0 || border->property("color").value<QColor>().alpha() == 0)
        return false;
    const QRectF inner = QRectF(0, 0, item->width(), item->height()).adjusted(width, width, -width, -width);
    return !inner.contains(point);
}

// The first item below `item` at the scene point, in the order Qt Quick stacks them, topmost first: children
// above their item (by z, then in reverse order), the item, then its children with a negative z. An item
// that `takes_part` refuses is passed over with its subtree; `inside` tells whether the point lies in an item,
// and `answers` whether an item the point lies in is the one sought.
template <typename Takes_part, typename Inside, typename Answers>
QQuickItem* topmost_in_stacking_order(QQuickItem* item, QPointF scene_point, const Takes_part& takes_part,
                                      const Inside& inside_of, const Answers& answers)
{
    if (!takes_part(item))
        return nullptr;
    const QPointF point = item->mapFromScene(scene_point);
    const bool inside = inside_of(item, point);
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem*> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    const auto descend = [&](QQuickItem* child) {
        return topmost_in_stacking_order(child, scene_point, takes_part, inside_of, answers);
    };
    for (auto child = children.crbegin(); child != children.crend() && (*child)->z() >= 0; ++child) {
        if (QQuickItem* hit = descend(*child))
            return hit;
    }
    if (inside && answers(item, point))
        return item;
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if ((*child)->z() >= 0)
            continue;
        if (QQuickItem* hit = descend(*child))
            return hit;
    }
    return nullptr;
}

// The item drawn topmost at the scene point.
QQuickItem* topmost_painted(QQuickItem* item, QPointF scene_point)
{
    return topmost_in_stacking_order(
        item, scene_point, [](const QQuickItem* level) { return level->isVisible() && level->opacity() > 0; },
        [](const QQuickItem* level, QPointF point) {
            return QRectF(0, 0, level->width(), level->height()).contains(point);
        },
        [](const QQuickItem* level, QPointF point) { return paints_at(level, point); });
}

// The first item below `item` that a press of the button at the scene point is offered to and may take: the
// topmost visible, enabled item there that accepts the button, drawn or not. Opacity does not stop input.
QQuickItem* press_receiver(QQuickItem* item, QPointF scene_point, Qt::MouseButton button)
{
    return topmost_in_stacking_order(
        item, scene_point, [](const QQuickItem* level) { return level->isVisible() && level->isEnabled(); },
        [](const QQuickItem* level, QPointF point) { return level->contains(point); },
        [button](const QQuickItem* level, QPointF) { return level->acceptedMouseButtons().testFlag(button); });
}

bool is_within(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* level = item; level; level = level->parentItem()) {
        if (level == ancestor)
            return true;
    }
    return false;
}

QString type_name(const QQuickItem* item)
{
    static const QRegularExpression qml_suffix(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
    return QString::fromLatin1(item->metaObject()->className()).remove(qml_suffix);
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

QQuickItem* covering_item(QQuickItem* root, const QQuickItem* target, QPointF scene_point)
{
    QQuickItem* top = topmost_painted(root, scene_point);
    // Where an ancestor clips the target away, whatever is drawn there takes the press.
    for (QQuickItem* ancestor = target->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        const QRectF bounds(0, 0, ancestor->width(), ancestor->height());
        if (ancestor->clip() && !bounds.contains(ancestor->mapFromScene(scene_point)))
            return top ? top : ancestor;
    }
    if (!top || is_within(top, target) || is_within(target, top))
        return nullptr;
    return top;
}

QQuickItem* nearest_input(QQuickItem* target, QPointF scene_point, Qt::MouseButton button)
{
    for (QQuickItem* level = target; level; level = level->parentItem()) {
        if (QQuickItem* input = press_receiver(level, scene_point, button))
            return input;
    }
    return nullptr;
}

// Whether the item is drawn below the other, neither holding the other: their branches below the nearest
// item holding both, by z and then by order.
bool is_drawn_below(const QQuickItem* item, const QQuickItem* other)
{
    const auto chain = [](const QQuickItem* level) {
        std::vector<const QQuickItem*> levels;
        for (; level; level = level->parentItem())
            levels.push_back(level);
        return levels;
    };
    const std::vector<const QQuickItem*> mine = chain(item);
    const std::vector<const QQuickItem*> theirs = chain(other);
    auto a = mine.rbegin();
    auto b = theirs.rbegin();
    if (a == mine.rend() || b == theirs.rend() || *a != *b)
        return false;
    while (a != mine.rend() && b != theirs.rend() && *a == *b) {
        ++a;
        ++b;
    }
    if (a == mine.rend() || b == theirs.rend())
        return false;
    if ((*a)->z() != (*b)->z())
        return (*a)->z() < (*b)->z();
    const QList<QQuickItem*> siblings = (*a)->parentItem()->childItems();
    return siblings.indexOf(*a) < siblings.indexOf(*b);
}

bool press_taken_for(const QQuickItem* target, const QQuickItem* nearest, const QQuickItem* taker)
{
    return !taker || taker == nearest || is_within(taker, target) || is_within(target, taker) ||
           is_drawn_below(taker, target);
}

QString describe_item(const QQuickItem* item)
{
    if (!item->objectName().isEmpty())
        return QLatin1Char('"') + item->objectName() + QLatin1Char('"');
    QString text = type_name(item);
    for (const QQuickItem* level = item->parentItem(); level; level = level->parentItem()) {
        if (!level->objectName().isEmpty())
            return text + QStringLiteral(" in \"") + level->objectName() + QLatin1Char('"');
    }
    return text;
}

}
