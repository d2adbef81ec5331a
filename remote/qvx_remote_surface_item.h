#pragma once

#include "remote/qvx_remote_surface_session.h"

#include <QQuickItem>
#include <QSizeF>

#include <cstdint>
#include <memory>

namespace qvx {

class QVX_Remote_surface_item_private;

// The Qt Quick item that shows one remote surface: follows the life of the session bound to it (active,
// dead for a recorded reason, or no session), draws the newest consistent frame of its framebuffer file and
// forwards input to it while active.
class QVX_Remote_surface_item : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool has_session READ has_session NOTIFY session_changed)
    Q_PROPERTY(bool dark_mode READ dark_mode WRITE set_dark_mode NOTIFY dark_mode_changed)
    Q_PROPERTY(bool session_resize_enabled READ session_resize_enabled WRITE set_session_resize_enabled NOTIFY
                   session_resize_enabled_changed)
    Q_PROPERTY(bool presentation_cadence_enabled READ presentation_cadence_enabled WRITE
                   set_presentation_cadence_enabled NOTIFY presentation_cadence_enabled_changed)
    Q_PROPERTY(QSizeF source_logical_size READ source_logical_size WRITE set_source_logical_size NOTIFY
                   source_logical_size_changed)
    Q_PROPERTY(uint required_present_flags READ required_present_flags WRITE set_required_present_flags NOTIFY
                   required_present_flags_changed)
    Q_PROPERTY(uint present_flags READ present_flags NOTIFY present_flags_changed)
    Q_PROPERTY(Surface_state surface_state READ surface_state NOTIFY surface_state_changed)
    Q_PROPERTY(bool viewport_frame_ready READ viewport_frame_ready NOTIFY viewport_frame_ready_changed)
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
    bool dark_mode() const;
    void set_dark_mode(bool dark);
    bool session_resize_enabled() const;
    void set_session_resize_enabled(bool enabled);
    bool presentation_cadence_enabled() const;
    void set_presentation_cadence_enabled(bool enabled);
    QSizeF source_logical_size() const;
    void set_source_logical_size(QSizeF size);
    uint required_present_flags() const;
    // Only bits 16..31 are present flags; a value with any lower bit is ignored.
    void set_required_present_flags(uint flags);
    uint present_flags() const;
    Surface_state surface_state() const;
    bool viewport_frame_ready() const;
    bool is_dead() const;
    bool is_host_ended() const;
    Disconnect_reason_qml disconnect_reason() const;

    // Null unbinds; an object that is not a remote surface session is refused (logged) and unbinds too.
    Q_INVOKABLE void bind_session(QObject* session);
    Q_INVOKABLE void unbind_session();

    // Tells the session at once that the surface is visible when the item waits in this window's visibility
    // queue; true when it did.
    bool catch_up_session_visibility(QQuickWindow* window);

    // The state behind the properties, for the window's visibility queue, the demo and the tests.
    QVX_Remote_surface_item_private& internals() { return *d; }

Q_SIGNALS:
    void session_changed();
    void dark_mode_changed();
    void session_resize_enabled_changed();
    void presentation_cadence_enabled_changed();
    void source_logical_size_changed();
    void required_present_flags_changed();
    void present_flags_changed();
    void session_resize_dispatched(int logical_width, int logical_height);
    void surface_state_changed();
    void viewport_frame_ready_changed();
    void disconnect_reason_changed();

private Q_SLOTS:
    void on_surface_created();
    void on_surface_destroyed();
    void on_producer_process_id_changed(std::uint64_t process_id);
    void on_cursor_changed(int cursor_shape);
    void on_connected_changed(bool connected);
    void on_disconnected(qvx::QVX_Remote_surface_session::Disconnect_reason reason);
    void on_frame_ready();
    void on_window_changed(QQuickWindow* window);
    void on_session_destroyed();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void touchUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;
    void touchEvent(QTouchEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;
    void releaseResources() override;

private:
    friend class QVX_Remote_surface_item_private;
    std::unique_ptr<QVX_Remote_surface_item_private> d;
};

// Registers the item as "QVX_Remote_surface_item" in "QVX_Framework" 1.0; once per process, before the
// root QML loads.
void register_remote_surface_qml_types();

}
