#pragma once

#include "remote/qvx_remote_surface_session.h"

#include <QQuickItem>

#include <memory>

namespace qvx {

class QVX_Remote_surface_item_private;

// The Qt Quick item that shows one remote surface: follows the life of the session bound to it (active,
// dead for a recorded reason, or no session) and forwards pointer input to it while active.
class QVX_Remote_surface_item : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool has_session READ has_session NOTIFY session_changed)
    Q_PROPERTY(Surface_state surface_state READ surface_state NOTIFY surface_state_changed)
    Q_PROPERTY(bool is_dead READ is_dead NOTIFY surface_state_changed)
    Q_PROPERTY(bool is_host_ended READ is_host_ended NOTIFY disconnect_reason_changed)
    Q_PROPERTY(
        Disconnect_reason_qml disconnect_reason READ disconnect_reason NOTIFY disconnect_reason_changed)

public:
    enum class Surface_state {
        no_session = 0,
        active = 1,
        dead = 2,
    };
    Q_ENUM(Surface_state)
    // The session's reasons under the same values, for QML.
    enum class Disconnect_reason_qml {
        host_ended = int(QVX_Remote_surface_session::Disconnect_reason::host_ended),
        closed = int(QVX_Remote_surface_session::Disconnect_reason::closed),
    };
    Q_ENUM(Disconnect_reason_qml)

    explicit QVX_Remote_surface_item(QQuickItem* parent = nullptr);
    ~QVX_Remote_surface_item() override;

    bool has_session() const;
    Surface_state surface_state() const;
    bool is_dead() const;
    bool is_host_ended() const;
    Disconnect_reason_qml disconnect_reason() const;

    // Null unbinds; an object that is not a remote surface session is refused (logged) and unbinds too.
    Q_INVOKABLE void bind_session(QObject* session);
    Q_INVOKABLE void unbind_session();

Q_SIGNALS:
    void session_changed();
    void surface_state_changed();
    void disconnect_reason_changed();

private Q_SLOTS:
    void on_surface_created();
    void on_connected_changed(bool connected);
    void on_disconnected(qvx::QVX_Remote_surface_session::Disconnect_reason reason);
    void on_session_destroyed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void bind_typed_session(QVX_Remote_surface_session* session);
    void reset_session_state();
    void set_state(Surface_state state);
    void cancel_forwarded_mouse_buttons();
    bool forwarding_allowed() const;
    void forward_press(QMouseEvent* event, bool double_click);

    std::unique_ptr<QVX_Remote_surface_item_private> d;
};

// Registers the item as "QVX_Remote_surface_item" in "QVX_Framework" 1.0; once per process, before the
// root QML loads.
void register_remote_surface_qml_types();

}
