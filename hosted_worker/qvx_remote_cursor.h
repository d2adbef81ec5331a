#pragma once

#include <QtCore/qnamespace.h>

#include <optional>

namespace qvx {

// A plug-in names its remote mouse cursor by an index 0 to 9; no value for any other index, and the remote
// surface then keeps its cursor.
std::optional<Qt::CursorShape> from_remote_cursor(int index);
// The index of one of the ten shapes, 0 (the arrow) for any other shape.
int to_remote_cursor(Qt::CursorShape shape);

}
