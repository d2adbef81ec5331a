#pragma once

#include "remote/surface_frame.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariant>

#include <cstdint>
#include <memory>

class QImage;
class QWidget;

namespace qvx {

// One published capture; never changed once published, so holders need no lock.
struct Hosted_surface_frame {
    Shared_frame_buffer pixels;
    std::vector<surface_damage_rect_t> damage;
    std::uint64_t sequence = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    bool full_frame = true;
};

// A widget of this process in the place of a remote surface: kept off screen at the surface's size,
// captured into bottom-row-first frames, and given the surface item's input, re-targeted to the widget
// under the pointer or the focused one. GUI thread only.
class QVX_Local_hosted_surface_session : public QObject {
    Q_OBJECT

public:
    explicit QVX_Local_hosted_surface_session(QObject* parent = nullptr);
    ~QVX_Local_hosted_surface_session() override;

    void set_host_widget(QWidget* widget);
    // For good: no capture and no input until another host widget is set.
    void begin_teardown();

    void set_surface_size(QSize size);
    void set_surface_visible(bool visible);
    void set_surface_focused(bool focused);
    void set_surface_scale_factor(double factor);
    void set_surface_dark_mode(bool dark);
    void schedule_capture();

    bool forward_input(QEvent* event);
    // Rectangles come back in host-widget coordinates.
    QVariant input_method_query(Qt::InputMethodQuery query) const;
    std::shared_ptr<const Hosted_surface_frame> acquire_latest_frame() const;

Q_SIGNALS:
    void frame_ready();
    void cursor_changed(int cursor_shape);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    virtual void surface_dark_mode_changed(bool dark);
    virtual void surface_focus_changed(bool focused);
    virtual void capture_widget(QImage& image);

private:
    QWidget* target_widget_for_host_pos(QPoint host_point) const;
    QWidget* focused_target_widget() const;
    void publish_cursor_shape(QWidget* widget);
    QVariant map_query_value_to_host(Qt::InputMethodQuery query, const QVariant& value, QWidget* from) const;
    void install_event_filters(QObject* object);
    void remove_event_filters(QObject* object);
    void capture_if_needed();
    void capture_now();
    bool forward_positioned(QEvent* event, QWidget* host);
    bool forward_focused(QEvent* event);

    QPointer<QWidget> m_host_widget;
    std::shared_ptr<const Hosted_surface_frame> m_latest_frame;
    QSize m_surface_size{640, 480};
    double m_scale_factor = 1.0;
    std::uint64_t m_frame_sequence = 0;
    bool m_visible = true;
    bool m_focused = false;
    bool m_dark_mode = false;
    bool m_capture_scheduled = false;
    bool m_capturing = false;
    bool m_torn_down = false;
};

}
