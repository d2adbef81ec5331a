#include "remote/remote_input_codes.h"

#include <QCoreApplication>

namespace qvx {

namespace {

#ifdef Q_OS_MACOS
constexpr bool qt_swaps_control_and_meta = true;
#else
constexpr bool qt_swaps_control_and_meta = false;
#endif

}

int map_qt_button(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int map_qt_modifiers(Qt::KeyboardModifiers modifiers)
{
    // Only macOS Qt reports Command as Control; elsewhere the event already names the physical keys.
    if (qt_swaps_control_and_meta && !QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta)) {
        const bool control = modifiers.testFlag(Qt::ControlModifier);
        const bool meta = modifiers.testFlag(Qt::MetaModifier);
        modifiers.setFlag(Qt::ControlModifier, meta);
        modifiers.setFlag(Qt::MetaModifier, control);
    }
    int remote = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        remote |= 1;
    if (modifiers.testFlag(Qt::ControlModifier))
        remote |= 2;
    if (modifiers.testFlag(Qt::AltModifier))
        remote |= 4;
    if (modifiers.testFlag(Qt::KeypadModifier))
        remote |= 8;
    if (modifiers.testFlag(Qt::GroupSwitchModifier))
        remote |= 16;
    if (modifiers.testFlag(Qt::MetaModifier))
        remote |= 32;
    return remote;
}

}
