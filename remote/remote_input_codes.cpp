#include "remote/remote_input_codes.h"

#include "remote/qvx_remote_ui_messages.h"

#include <QCoreApplication>

namespace qvx {

namespace {

#ifdef Q_OS_MACOS
constexpr bool platform_swaps_control_and_meta = true;
#else
constexpr bool platform_swaps_control_and_meta = false;
#endif

}

int map_qt_button(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return remote_button::left;
    case Qt::RightButton:
        return remote_button::right;
    case Qt::MiddleButton:
        return remote_button::middle;
    default:
        return 0;
    }
}

bool qt_swaps_control_and_meta()
{
    // Only macOS Qt reports Command as Control; elsewhere the event already names the physical keys.
    return platform_swaps_control_and_meta && !QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
}

int map_qt_modifiers(Qt::KeyboardModifiers modifiers)
{
    return map_qt_modifiers(modifiers, qt_swaps_control_and_meta());
}

int map_qt_modifiers(Qt::KeyboardModifiers modifiers, bool qt_swaps_control_and_meta)
{
    if (qt_swaps_control_and_meta) {
        const bool control = modifiers.testFlag(Qt::ControlModifier);
        const bool meta = modifiers.testFlag(Qt::MetaModifier);
        modifiers.setFlag(Qt::ControlModifier, meta);
        modifiers.setFlag(Qt::MetaModifier, control);
    }
    int remote = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        remote |= remote_modifier::shift;
    if (modifiers.testFlag(Qt::ControlModifier))
        remote |= remote_modifier::control;
    if (modifiers.testFlag(Qt::AltModifier))
        remote |= remote_modifier::alt;
    if (modifiers.testFlag(Qt::KeypadModifier))
        remote |= remote_modifier::keypad;
    if (modifiers.testFlag(Qt::GroupSwitchModifier))
        remote |= remote_modifier::group_switch;
    if (modifiers.testFlag(Qt::MetaModifier))
        remote |= remote_modifier::meta;
    return remote;
}

}
