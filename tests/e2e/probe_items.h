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

// The input nearest to the target that a press of the button at the scene point is offered to: the
// target's own, else that of its closest ancestor that has one there (a row's input area under its texts).
QQuickItem* nearest_input(QQuickItem* target, QPointF scene_point, Qt::MouseButton button);

// Whether the item that took a press took it for the target: the target, an item inside it or around it,
// its nearest input, or an item below it that the target let the press through to. An input area that
// draws nothing (a MouseArea) on top takes presses unseen. No taker (nothing grabbed the press) counts as
// the target.
bool press_taken_for(const QQuickItem* target, const QQuickItem* nearest, const QQuickItem* taker);

// An item for a failure message: its object name, else its type and the nearest named ancestor.
QString describe_item(const QQuickItem* item);

}
