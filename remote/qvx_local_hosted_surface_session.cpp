#include "remote/qvx_local_hosted_surface_session.h"

#include "logging/qt_dispatch.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qvx {

namespace {

QPoint rounded_point(QPointF point)
{
    return {int(std::lround(point.x())), int(std::lround(point.y()))};
}

bool triggers_capture(QEvent::Type type)
{
    switch (type) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Paint:
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::UpdateRequest:
        return true;
    default:
        return false;
    }
}

bool is_positioned(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}

bool is_focused_input(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::InputMethod;
}

// Sends the re-targeted copy; the incoming event takes its acceptance, never loses its own.
bool send_copy(QWidget* target, QEvent& copy, QEvent* incoming)
{
    const bool answered = QCoreApplication::sendEvent(target, &copy);
    if (copy.isAccepted())
        incoming->setAccepted(true);
    return answered || copy.isAccepted();
}

}

QVX_Local_hosted_surface_session::QVX_Local_hosted_surface_session(QObject* parent) : QObject(parent) {}

QVX_Local_hosted_surface_session::~QVX_Local_hosted_surface_session()
{
    begin_teardown();
    if (QWidget* host = m_host_widget.data()) {
        disconnect(host, nullptr, this, nullptr);
        m_host_widget = nullptr;
        delete host;
    }
    m_latest_frame.reset();
}

void QVX_Local_hosted_surface_session::set_host_widget(QWidget* widget)
{
    QWidget* const previous = m_host_widget.data();
    if (!m_torn_down) {
        m_torn_down = true;
        m_capture_scheduled = false;
        if (previous)
            remove_event_filters(previous);
    }
    // Torn down or not, the previous widget's end is no longer the session's: it must not unhost the new one.
    if (previous)
        disconnect(previous, &QObject::destroyed, this, nullptr);
    m_torn_down = false;
    m_host_widget = widget;
    if (widget) {
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->setAttribute(Qt::WA_InputMethodEnabled);
        widget->setAutoFillBackground(true);
        widget->setFocusPolicy(Qt::StrongFocus);
        widget->resize(m_surface_size);
        widget->show();
        install_event_filters(widget);
        connect(widget, &QObject::destroyed, this, [this] {
            m_host_widget = nullptr;
            m_torn_down = true;
            m_capture_scheduled = false;
            m_latest_frame.reset();
        });
    }
    surface_dark_mode_changed(m_dark_mode);
    surface_focus_changed(m_focused);
    if (widget)
        schedule_capture();
}

void QVX_Local_hosted_surface_session::begin_teardown()
{
    m_torn_down = true;
    m_capture_scheduled = false;
    if (QWidget* host = m_host_widget.data())
        remove_event_filters(host);
}

void QVX_Local_hosted_surface_session::set_surface_size(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0 || size == m_surface_size)
        return;
    m_surface_size = size;
    if (QWidget* host = m_host_widget.data())
        host->resize(size);
    schedule_capture();
}

void QVX_Local_hosted_surface_session::set_surface_visible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (visible)
        schedule_capture();
}

void QVX_Local_hosted_surface_session::set_surface_focused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused && m_host_widget)
        m_host_widget->setFocus(Qt::OtherFocusReason);
    surface_focus_changed(focused);
    schedule_capture();
}

void QVX_Local_hosted_surface_session::set_surface_scale_factor(double factor)
{
    if (!(factor > 0) || std::abs(factor - m_scale_factor) * 1e12 <= std::min(factor, m_scale_factor))
        return;
    m_scale_factor = factor;
    schedule_capture();
}

void QVX_Local_hosted_surface_session::set_surface_dark_mode(bool dark)
{
    if (dark == m_dark_mode)
        return;
    m_dark_mode = dark;
    surface_dark_mode_changed(dark);
    schedule_capture();
}

void QVX_Local_hosted_surface_session::schedule_capture()
{
    if (m_capture_scheduled || m_capturing || m_torn_down || !m_host_widget || !m_visible)
        return;
    m_capture_scheduled = true;
    const qt::Post_result posted = qt::post(this, qt::detail::qt_warning_reporter, this,
                                            &QVX_Local_hosted_surface_session::capture_if_needed);
    if (posted != qt::Post_result::posted)
        m_capture_scheduled = false;
}

void QVX_Local_hosted_surface_session::capture_if_needed()
{
    m_capture_scheduled = false;
    if (m_torn_down)
        return;
    if (m_host_widget && m_visible)
        capture_now();
}

void QVX_Local_hosted_surface_session::capture_now()
{
    QWidget* host = m_host_widget.data();
    if (m_capturing || !host || m_torn_down)
        return;
    m_capturing = true;
    // Also when a subclass's capture throws: the posting operation logs it, and captures go on.
    struct Capturing_flag {
        bool& flag;
        ~Capturing_flag() { flag = false; }
    } capturing{m_capturing};
    host->resize(m_surface_size);
    host->ensurePolished();
    if (QLayout* layout = host->layout())
        layout->activate();
    const double scale = m_scale_factor > 1 ? m_scale_factor : 1.0;
    const int width = std::max(1, int(std::lround(scale * m_surface_size.width())));
    const int height = std::max(1, int(std::lround(scale * m_surface_size.height())));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    capture_widget(image);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);

    auto frame = std::make_shared<Hosted_surface_frame>();
    frame->width = image.width();
    frame->height = image.height();
    frame->stride = 4 * frame->width;
    frame->pixels = std::make_shared<Frame_bytes>(std::size_t(frame->stride) * std::size_t(frame->height));
    frame->sequence = ++m_frame_sequence;
    frame->full_frame = true;
    for (int row = 0; row < frame->height; ++row)
        std::memcpy(frame->pixels->data() + std::size_t(row) * std::size_t(frame->stride),
                    image.constScanLine(frame->height - 1 - row), std::size_t(frame->stride));
    m_latest_frame = std::move(frame);
    m_capturing = false;
    Q_EMIT frame_ready();
}

void QVX_Local_hosted_surface_session::capture_widget(QImage& image)
{
    QWidget* host = m_host_widget.data();
    if (!host)
        return;
    QPainter painter(&image);
    host->render(&painter, QPoint(0, 0), QRegion(),
                 QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren));
}

void QVX_Local_hosted_surface_session::surface_dark_mode_changed(bool) {}

void QVX_Local_hosted_surface_session::surface_focus_changed(bool) {}

std::shared_ptr<const Hosted_surface_frame> QVX_Local_hosted_surface_session::acquire_latest_frame() const
{
    return m_latest_frame;
}

bool QVX_Local_hosted_surface_session::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* host = m_host_widget.data();
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!host || !widget || (widget != host && !host->isAncestorOf(widget)))
        return false;
    if (event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child())
            install_event_filters(child);
    } else if (triggers_capture(event->type())) {
        schedule_capture();
    } else if (event->type() == QEvent::CursorChange) {
        publish_cursor_shape(widget);
    }
    return false;
}

void QVX_Local_hosted_surface_session::install_event_filters(QObject* object)
{
    object->installEventFilter(this);
    for (QObject* child : object->children())
        install_event_filters(child);
}

void QVX_Local_hosted_surface_session::remove_event_filters(QObject* object)
{
    object->removeEventFilter(this);
    for (QObject* child : object->children())
        remove_event_filters(child);
}

QWidget* QVX_Local_hosted_surface_session::target_widget_for_host_pos(QPoint host_point) const
{
    QWidget* host = m_host_widget.data();
    QWidget* child = host ? host->childAt(host_point) : nullptr;
    return child ? child : host;
}

QWidget* QVX_Local_hosted_surface_session::focused_target_widget() const
{
    QWidget* host = m_host_widget.data();
    if (!host)
        return nullptr;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == host || host->isAncestorOf(focus)))
        return focus;
    if (QWidget* proxy = host->focusProxy())
        return proxy;
    return host;
}

void QVX_Local_hosted_surface_session::publish_cursor_shape(QWidget* widget)
{
    if (!widget)
        widget = focused_target_widget();
    if (widget)
        Q_EMIT cursor_changed(int(widget->cursor().shape()));
}

bool QVX_Local_hosted_surface_session::forward_input(QEvent* event)
{
    QWidget* host = m_host_widget.data();
    if (!host || !event || m_torn_down)
        return false;
    if (is_positioned(event->type()))
        return forward_positioned(event, host);
    if (is_focused_input(event->type()))
        return forward_focused(event);
    return QCoreApplication::sendEvent(host, event);
}

bool QVX_Local_hosted_surface_session::forward_positioned(QEvent* event, QWidget* host)
{
    const QPointF position = static_cast<QSinglePointEvent*>(event)->position();
    const QPoint host_point = rounded_point(position);
    QPointer<QWidget> target = target_widget_for_host_pos(host_point);
    const bool is_host = target == host;
    const QPointF local = is_host ? position : QPointF(target->mapFrom(host, host_point));
    QPointer<QVX_Local_hosted_surface_session> self(this);
    bool answer = false;
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent copy(local, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                         wheel->source(), wheel->pointingDevice());
        answer = send_copy(target, copy, event);
    } else if (auto* hover = dynamic_cast<QHoverEvent*>(event)) {
        const QPointF old_position =
            is_host ? hover->oldPosF() : QPointF(target->mapFrom(host, rounded_point(hover->oldPosF())));
        const QPointF global = host_point.x() < 0 || host_point.y() < 0
                                   ? hover->globalPosition()
                                   : QPointF(host->mapToGlobal(host_point));
        QHoverEvent copy(event->type(), local, global, old_position, hover->modifiers(),
                         hover->pointingDevice());
        answer = send_copy(target, copy, event);
    } else {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QMouseEvent copy(event->type(), local, mouse->scenePosition(), mouse->globalPosition(),
                         mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        answer = send_copy(target, copy, event);
    }
    if (self)
        publish_cursor_shape(target.data());
    return answer;
}

bool QVX_Local_hosted_surface_session::forward_focused(QEvent* event)
{
    QPointer<QWidget> target = focused_target_widget();
    QPointer<QVX_Local_hosted_surface_session> self(this);
    bool answer = false;
    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        QInputMethodEvent copy(input->preeditString(), input->attributes());
        copy.setCommitString(input->commitString(), input->replacementStart(), input->replacementLength());
        answer = send_copy(target, copy, event);
    } else {
        auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(event->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                       quint16(key->count()), QInputDevice::primaryKeyboard());
        answer = send_copy(target, copy, event);
    }
    if (self)
        publish_cursor_shape(target.data());
    return answer;
}

QVariant QVX_Local_hosted_surface_session::input_method_query(Qt::InputMethodQuery query) const
{
    QWidget* widget = m_host_widget ? focused_target_widget() : nullptr;
    if (!widget)
        return {};
    return map_query_value_to_host(query, widget->inputMethodQuery(query), widget);
}

QVariant QVX_Local_hosted_surface_session::map_query_value_to_host(Qt::InputMethodQuery query,
                                                                   const QVariant& value, QWidget* from) const
{
    if (query != Qt::ImCursorRectangle && query != Qt::ImAnchorRectangle)
        return value;
    QRect rect;
    if (value.metaType() == QMetaType::fromType<QRect>())
        rect = value.toRect();
    else if (value.metaType() == QMetaType::fromType<QRectF>())
        rect = value.toRectF().toAlignedRect();
    else
        return value;
    const QPoint moved = from == m_host_widget ? rect.topLeft() : from->mapTo(m_host_widget, rect.topLeft());
    return rect.translated(moved - rect.topLeft());
}

}
