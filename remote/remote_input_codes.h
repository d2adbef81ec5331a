#pragma once

#include <Qt>

namespace qvx {

// Remote button code of a Qt button: 1 left, 2 right, 4 middle; 0 for any other button.
int map_qt_button(Qt::MouseButton button);
// Remote modifier bits (1 shift, 2 control, 4 alt, 8 keypad, 16 group switch, 32 meta) of the physical keys:
// where Qt swaps Control and Meta (macOS, unless the application keeps it from doing so) they are swapped
// back.
int map_qt_modifiers(Qt::KeyboardModifiers modifiers);
// The same for a Qt that does (macOS) or does not report Command as Control.
int map_qt_modifiers(Qt::KeyboardModifiers modifiers, bool qt_swaps_control_and_meta);
// Whether this Qt reports Command as Control and the application lets it.
bool qt_swaps_control_and_meta();

}
