#include "remote/qvx_local_hosted_surface_item.h"

#include <QCursor>
#include <QQuickWindow>

#include <cmath>

namespace qvx {

namespace {

bool fuzzy_same_side(double a, double b)
{
    if (a == 0 || b == 0)
        return std::abs(a - b) <= 1e-12;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

}

QVX_Local_hosted_surface_item::QVX_Local_hosted_surface_item(QQuickItem* parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setActiveFocusOnTab(true);
    setFocus(true);
    connect(this, &QQuickItem::visibleChanged, this, [this] {
        if (m_session)
            m_session->set_surface_visible(isVisible());
        if (isVisible())
            update();
    });
    connect(this, &QQuickItem::windowChanged, this, &QVX_Local_hosted_surface_item::on_window_changed);
}

QVX_Local_hosted_surface_item::~QVX_Local_hosted_surface_item()
{
    unbind_session();
}

void QVX_Local_hosted_surface_item::bind_session(QVX_Local_hosted_surface_session* session)
{
    if (session == m_session.data())
        return;
    unbind_session();
    m_session = session;
    if (session) {
        connect(session, &QVX_Local_hosted_surface_session::frame_ready, this,
                &QVX_Local_hosted_surface_item::on_frame_ready);
        connect(session, &QVX_Local_hosted_surface_session::cursor_changed, this,
                &QVX_Local_hosted_surface_item::on_cursor_changed);
        connect(session, &QObject::destroyed, this, [this] { forget_session(); });
        send_initial_state();
    }
    Q_EMIT session_changed();
    update();
}

void QVX_Local_hosted_surface_item::unbind_session()
{
    QVX_Local_hosted_surface_session* session = m_session.data();
    if (!session)
        return;
    disconnect(session, nullptr, this, nullptr);
    forget_session();
}

void QVX_Local_hosted_surface_item::forget_session()
{
    m_session = nullptr;
    m_last_frame_sequence = 0;
    m_presentation.clear(false);
    Q_EMIT session_changed();
    update();
}

double QVX_Local_hosted_surface_item::window_ratio() const
{
    return window() ? window()->effectiveDevicePixelRatio() : 1.0;
}

void QVX_Local_hosted_surface_item::send_initial_state()
{
    if (!m_session)
        return;
    if (width() > 0 && height() > 0) {
        m_presentation.set_requested_logical_size(width(), height());
        m_session->set_surface_size(QSize(int(std::ceil(width())), int(std::ceil(height()))));
    }
    send_visible_state();
    send_scale_factor_state();
    if (m_session)
        m_session->set_surface_dark_mode(m_dark_mode);
}

void QVX_Local_hosted_surface_item::send_visible_state()
{
    if (m_session)
        m_session->set_surface_visible(isVisible());
}

void QVX_Local_hosted_surface_item::send_scale_factor_state()
{
    if (m_session)
        m_session->set_surface_scale_factor(window_ratio());
}

void QVX_Local_hosted_surface_item::set_dark_mode(bool dark)
{
    if (dark == m_dark_mode)
        return;
    m_dark_mode = dark;
    Q_EMIT dark_mode_changed();
    if (m_session)
        m_session->set_surface_dark_mode(dark);
}

bool QVX_Local_hosted_surface_item::can_forward_keyboard_input() const
{
    return isVisible() && isEnabled() && m_session;
}

void QVX_Local_hosted_surface_item::on_frame_ready()
{
    update();
}

void QVX_Local_hosted_surface_item::on_cursor_changed(int cursor_shape)
{
    const bool shown =
        cursor_shape >= 0 && cursor_shape <= Qt::DragLinkCursor && cursor_shape != Qt::BlankCursor;
    setCursor(QCursor(shown ? Qt::CursorShape(cursor_shape) : Qt::ArrowCursor));
}

void QVX_Local_hosted_surface_item::on_window_changed(QQuickWindow* window)
{
    if (m_session)
        m_session->set_surface_scale_factor(window ? window->effectiveDevicePixelRatio() : 1.0);
    update();
}

QVariant QVX_Local_hosted_surface_item::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return m_session ? m_session->input_method_query(query) : QVariant();
}

void QVX_Local_hosted_surface_item::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemDevicePixelRatioHasChanged && m_session)
        m_session->set_surface_scale_factor(value.realValue);
    QQuickItem::itemChange(change, value);
}

void QVX_Local_hosted_surface_item::geometryChange(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChange(new_geometry, old_geometry);
    if (fuzzy_same_side(new_geometry.width(), old_geometry.width()) &&
        fuzzy_same_side(new_geometry.height(), old_geometry.height()))
        return;
    m_presentation.set_requested_logical_size(new_geometry.width(), new_geometry.height());
    if (!m_session)
        return;
    m_session->set_surface_size(
        QSize(int(std::lround(new_geometry.width())), int(std::lround(new_geometry.height()))));
    if (m_session)
        m_session->set_surface_scale_factor(window_ratio());
}

void QVX_Local_hosted_surface_item::forward_keyboard(QEvent* event)
{
    const bool used = can_forward_keyboard_input() && m_session->forward_input(event);
    event->setAccepted(used);
}

void QVX_Local_hosted_surface_item::keyPressEvent(QKeyEvent* event)
{
    forward_keyboard(event);
}

void QVX_Local_hosted_surface_item::keyReleaseEvent(QKeyEvent* event)
{
    forward_keyboard(event);
}

void QVX_Local_hosted_surface_item::inputMethodEvent(QInputMethodEvent* event)
{
    forward_keyboard(event);
}

void QVX_Local_hosted_surface_item::focusInEvent(QFocusEvent* event)
{
    if (m_session)
        m_session->set_surface_focused(true);
    QQuickItem::focusInEvent(event);
}

void QVX_Local_hosted_surface_item::focusOutEvent(QFocusEvent* event)
{
    if (m_session)
        m_session->set_surface_focused(false);
    m_last_hover_position = QPoint(-1, -1);
    QQuickItem::focusOutEvent(event);
}

bool QVX_Local_hosted_surface_item::forward_pointer_event(QEvent* event)
{
    if (!m_session)
        return false;
    const QPointF item_point = static_cast<QSinglePointEvent*>(event)->position();
    const QPointF surface_point = m_presentation.map_to_surface(item_point, width(), height());
    const bool mapped = surface_point.x() >= 0;
    bool used = false;
    bool accepted = false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        if (!mapped)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        QMouseEvent copy(event->type(), surface_point, mouse->scenePosition(), mouse->globalPosition(),
                         mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        used = m_session->forward_input(&copy);
        accepted = copy.isAccepted();
        break;
    }
    case QEvent::Wheel: {
        if (!mapped)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent copy(surface_point, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source(), wheel->pointingDevice());
        used = m_session->forward_input(&copy);
        accepted = copy.isAccepted();
        break;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        if (!mapped && event->type() != QEvent::HoverLeave)
            return false;
        auto* hover = static_cast<QHoverEvent*>(event);
        const QPointF old_position =
            m_last_hover_position.x() < 0 ? QPointF(-1, -1) : QPointF(m_last_hover_position);
        QHoverEvent copy(event->type(), mapped ? surface_point : QPointF(-1, -1), hover->globalPosition(),
                         old_position, hover->modifiers(), hover->pointingDevice());
        QPointer<QVX_Local_hosted_surface_item> self(this);
        used = m_session->forward_input(&copy);
        accepted = copy.isAccepted();
        if (self && mapped)
            m_last_hover_position =
                QPoint(int(std::floor(surface_point.x() + 0.5)), int(std::floor(surface_point.y() + 0.5)));
        break;
    }
    default:
        return false;
    }
    if (!accepted && !used)
        return false;
    event->setAccepted(true);
    return true;
}

void QVX_Local_hosted_surface_item::forward_or_ignore(QEvent* event)
{
    if (!forward_pointer_event(event))
        event->setAccepted(false);
}

void QVX_Local_hosted_surface_item::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    forward_or_ignore(event);
}

void QVX_Local_hosted_surface_item::mouseDoubleClickEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    forward_or_ignore(event);
}

void QVX_Local_hosted_surface_item::mouseMoveEvent(QMouseEvent* event)
{
    forward_or_ignore(event);
}

void QVX_Local_hosted_surface_item::mouseReleaseEvent(QMouseEvent* event)
{
    forward_or_ignore(event);
}

void QVX_Local_hosted_surface_item::wheelEvent(QWheelEvent* event)
{
    forward_or_ignore(event);
}

bool QVX_Local_hosted_surface_item::forward_hover(QHoverEvent* event)
{
    QPointer<QVX_Local_hosted_surface_item> self(this);
    const bool used = forward_pointer_event(event);
    if (self) {
        switch (event->type()) {
        case QEvent::HoverEnter:
            QQuickItem::hoverEnterEvent(event);
            break;
        case QEvent::HoverMove:
            QQuickItem::hoverMoveEvent(event);
            break;
        default:
            QQuickItem::hoverLeaveEvent(event);
            break;
        }
    }
    return used && self;
}

void QVX_Local_hosted_surface_item::hoverEnterEvent(QHoverEvent* event)
{
    forward_hover(event);
}

void QVX_Local_hosted_surface_item::hoverMoveEvent(QHoverEvent* event)
{
    forward_hover(event);
}

void QVX_Local_hosted_surface_item::hoverLeaveEvent(QHoverEvent* event)
{
    if (forward_hover(event))
        m_last_hover_position = QPoint(-1, -1);
}

QSGNode* QVX_Local_hosted_surface_item::updatePaintNode(QSGNode* old_node, UpdatePaintNodeData*)
{
    if (m_session) {
        const std::shared_ptr<const Hosted_surface_frame> frame = m_session->acquire_latest_frame();
        if (frame && frame->sequence != 0 && frame->sequence != m_last_frame_sequence) {
            std::vector<surface_damage_rect_t> damage = frame->damage;
            m_presentation.submit_frame(frame->pixels, frame->width, frame->height, std::move(damage),
                                        frame->full_frame, Surface_row_order::bottom_first);
            m_last_frame_sequence = frame->sequence;
        }
    }
    return m_presentation.update_paint_node(window(), old_node, width(), height());
}

void QVX_Local_hosted_surface_item::releaseResources()
{
    m_presentation.invalidate_graphics_resources();
    QQuickItem::releaseResources();
}

}
