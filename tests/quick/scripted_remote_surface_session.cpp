/*
 * Plays the far side of a remote surface without a worker process. Frames go into a framebuffer
 * store in a temporary directory, and listeners hear of them through the session's signals. In the
 * other direction, pointer messages are appended to a list and announced instead of being sent
 * anywhere.
 */
#include "tests/quick/scripted_remote_surface_session.h"

#include <cstring>

namespace sorvane::test {

namespace {

QVariantMap button_message(const char* kind, int x, int y, int button, int buttons, int modifiers)
{
    return {{"kind", kind},          {"x", x}, {"y", y}, {"button", button}, {"buttons", buttons},
            {"modifiers", modifiers}};
}

}

QString Scripted_remote_surface_session::framebuffer_path() const
{
    // Until show_frame has made a store, the path is empty and the generation 0, even after
    // create_surface.
    return store_ ? QString::fromStdString(store_->path().string()) : QString();
}

std::uint64_t Scripted_remote_surface_session::store_generation() const
{
    return store_ ? store_->generation() : 0;
}

void Scripted_remote_surface_session::show_frame(int width, int height)
{
    // A store is reused as long as the frame fits its limits in both directions; one side too
    // large is enough to replace it.
    if (!store_ || width > store_->max_width() || height > store_->max_height()) {
        // Read before the reset, which drops the old store. The first store gets generation 1 and
        // the name ui_surface_scripted_1, and a replacement counts on from the old one, so their
        // names differ.
        const std::uint64_t generation = store_ ? store_->generation() + 1 : 1;
        store_.reset();
        store_ = std::make_unique<qvx::Framebuffer_store>(directory_.path().toStdString(),
                                                          "ui_surface_scripted_" + std::to_string(generation),
                                                          width, height, generation);
        // Sent before a pixel is written, so listeners learn of the new store ahead of its first
        // frame.
        Q_EMIT surface_created();
    }
    // Without a buffer no frame_ready follows, though surface_created may already have gone out.
    unsigned char* pixels = store_->begin_frame(width, height);
    if (!pixels)
        return;
    const std::uint32_t colour = 0xFF2050A0u;
    // Rows follow each other without padding, 4 bytes a pixel: a 10 by 5 frame fills 200 bytes.
    for (int i = 0; i < width * height; ++i)
        std::memcpy(pixels + std::size_t(i) * 4, &colour, 4);
    store_->publish_frame(0, nullptr, 0);
    Q_EMIT frame_ready();
}

void Scripted_remote_surface_session::set_connected(bool connected)
{
    // The session starts out connected, so a first call with true emits nothing.
    if (connected == connected_)
        return;
    connected_ = connected;
    Q_EMIT connected_changed(connected);
}

void Scripted_remote_surface_session::end(int reason)
{
    // Leaves connected_ as it is; a test that wants both changes calls set_connected(false) as
    // well.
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

// The time stamp is left out of the record, so tests can compare whole messages. The answer is
// true even while disconnected.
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
    // The deltas widen from float to double: 0.5 stays exact, but 0.1 arrives as about
    // 0.1000000015, so tests should compare such values with a tolerance.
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
    // Carries no position or buttons, so a test can look only at its kind.
    record({{"kind", "cancel"}});
    return true;
}

void Scripted_remote_surface_session::record(QVariantMap message)
{
    sent_.append(message);
    Q_EMIT sent_changed();
}

}
