#pragma once

#include "remote/qvx_local_hosted_surface_session.h"
#include "remote/surface_item_presentation.h"

#include <QPointer>
#include <QQuickItem>

namespace qvx {

// Shows a local hosted surface session: draws its newest capture, keeps its size, visibility, focus, scale
// and dark mode in step with the item, and hands it pointer input in surface coordinates, keys and input
// method events as they come. Does not own the session.
class QVX_Local_hosted_surface_item : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(bool dark_mode READ dark_mode WRITE set_dark_mode NOTIFY dark_mode_changed)

public:
    explicit QVX_Local_hosted_surface_item(QQuickItem* parent = nullptr);
    ~QVX_Local_hosted_surface_item() override;

    void bind_session(QVX_Local_hosted_surface_session* session);
    void unbind_session();
    bool dark_mode() const { return m_dark_mode; }
    void set_dark_mode(bool dark);

    void send_initial_state();
    void send_visible_state();
    void send_scale_factor_state();
    bool can_forward_keyboard_input() const;
    bool forward_pointer_event(QEvent* event);

Q_SIGNALS:
    void session_changed();
    void dark_mode_changed();

public Q_SLOTS:
    void on_frame_ready();
    void on_cursor_changed(int cursor_shape);
    void on_window_changed(QQuickWindow* window);

    // The session's answer: rectangles in host-widget coordinates.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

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
    void wheelEvent(QWheelEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;
    void releaseResources() override;

private:
    void forget_session();
    double window_ratio() const;
    void forward_or_ignore(QEvent* event);
    void forward_keyboard(QEvent* event);
    bool forward_hover(QHoverEvent* event);

    QPointer<QVX_Local_hosted_surface_session> m_session;
    Surface_item_presentation m_presentation;
    std::uint64_t m_last_frame_sequence = 0;
    QPoint m_last_hover_position{-1, -1};
    bool m_dark_mode = false;
};

}
