#pragma once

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

}
