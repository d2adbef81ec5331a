#pragma once

#include <QPointF>
#include <QStringList>

class QQuickItem;
class QQuickWindow;

namespace sorvane::probe {

// The first visible item of that object name below root (root included), else the first hidden one.
QQuickItem* find_named_item(QQuickItem* root, const QString& name);

// A visible text item below root whose text is exactly text.
QQuickItem* find_text_item(QQuickItem* root, const QString& text);

// The texts shown below root, in reading order: top to bottom, left to right within one line. Text hidden,
// transparent or clipped away by an ancestor is left out.
QStringList visible_texts(QQuickItem* root);

// What a press at the scene point meant for the target would land on instead: the item drawn topmost there
// below root when it is neither the target, nor inside it, nor one of its ancestors, or whatever is drawn
// where an ancestor clips the target away. Null when the target is on top.
QQuickItem* covering_item(QQuickItem* root, const QQuickItem* target, QPointF scene_point);

// An item for a failure message: its object name, else its type and the nearest named ancestor.
QString describe_item(const QQuickItem* item);

}
