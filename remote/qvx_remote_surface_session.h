#pragma once

#include <QObject>

#include <cstdint>

namespace qvx {

// A remote UI surface as the surface item sees it: whether its producer is connected, the life of the
// surface, and one operation per pointer message the item sends back. Implementations may emit from any
// thread; the item connects automatically and handles the signals on its own thread.
class QVX_Remote_surface_session : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connected_changed)

public:
    enum class Disconnect_reason {
        host_ended = 0,
        closed = 1,
    };
    Q_ENUM(Disconnect_reason)

    explicit QVX_Remote_surface_session(QObject* parent = nullptr);
    ~QVX_Remote_surface_session() override;

    virtual bool connected() const = 0;

    // Buttons: 1 left, 2 right, 4 middle; modifiers: 1 shift, 2 control, 4 alt, 8 keypad, 16 group switch,
    // 32 meta; timestamps in milliseconds, 0 when unknown.
    virtual bool send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp) = 0;
    virtual bool send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                                  std::uint64_t timestamp) = 0;
    virtual bool send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                                    std::uint64_t timestamp) = 0;
    virtual bool send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                         std::uint64_t timestamp) = 0;
    // One wheel notch is a delta of 1.0.
    virtual bool send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                                   std::uint64_t timestamp) = 0;
    virtual bool send_pointer_cancel(std::uint64_t timestamp);

Q_SIGNALS:
    void surface_created();
    void surface_destroyed();
    void disconnected(qvx::QVX_Remote_surface_session::Disconnect_reason reason);
    void connected_changed(bool connected);
};

}
