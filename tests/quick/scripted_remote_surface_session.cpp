#include "tests/quick/scripted_remote_surface_session.h"

namespace sorvane::test {

namespace {

QVariantMap button_message(const char* kind, int x, int y, int button, int buttons, int modifiers)
{
    return {{"kind", kind},          {"x", x}, {"y", y}, {"button", button}, {"buttons", buttons},
            {"modifiers", modifiers}};
}

}

void Scripted_remote_surface_session::set_connected(bool connected)
{
    if (connected == connected_)
        return;
    connected_ = connected;
    Q_EMIT connected_changed(connected);
}

void Scripted_remote_surface_session::end(int reason)
{
    Q_EMIT disconnected(Disconnect_reason(reason));
}

void Scripted_remote_surface_session::create_surface()
{
    Q_EMIT surface_created();
}

void Scripted_remote_surface_session::clear_sent()
{
    sent_.clear();
    Q_EMIT sent_changed();
}

bool Scripted_remote_surface_session::send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t)
{
    record({{"kind", "move"}, {"x", x}, {"y", y}, {"buttons", buttons}, {"modifiers", modifiers}});
    return true;
}

bool Scripted_remote_surface_session::send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                                                       std::uint64_t)
{
    record(button_message("press", x, y, button, buttons, modifiers));
    return true;
}

bool Scripted_remote_surface_session::send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                                                         std::uint64_t)
{
    record(button_message("release", x, y, button, buttons, modifiers));
    return true;
}

bool Scripted_remote_surface_session::send_mouse_double_click(int x, int y, int button, int buttons,
                                                              int modifiers, std::uint64_t)
{
    record(button_message("double_click", x, y, button, buttons, modifiers));
    return true;
}

bool Scripted_remote_surface_session::send_mouse_scroll(int x, int y, float delta_x, float delta_y,
                                                        int modifiers, std::uint64_t)
{
    record({{"kind", "scroll"},
            {"x", x},
            {"y", y},
            {"delta_x", double(delta_x)},
            {"delta_y", double(delta_y)},
            {"modifiers", modifiers}});
    return true;
}

bool Scripted_remote_surface_session::send_pointer_cancel(std::uint64_t)
{
    record({{"kind", "cancel"}});
    return true;
}

void Scripted_remote_surface_session::record(QVariantMap message)
{
    sent_.append(message);
    Q_EMIT sent_changed();
}

}
