#pragma once

#include <QColor>
#include <QMarginsF>
#include <QObject>
#include <QWindow>

#include <memory>

// How the frameless main window asks the window system to frame it. No platform here draws a native frame,
// so the values are kept and `active` stays false; the shell draws its own frame in QML.
class QVX_NativeWindowFrame : public QObject {
    Q_OBJECT
    Q_PROPERTY(QWindow* window READ window WRITE set_window NOTIFY window_changed)
    Q_PROPERTY(bool frame_visible READ frame_visible WRITE set_frame_visible NOTIFY frame_visible_changed)
    Q_PROPERTY(double frame_width READ frame_width WRITE set_frame_width NOTIFY frame_width_changed)
    Q_PROPERTY(QColor frame_color READ frame_color WRITE set_frame_color NOTIFY frame_color_changed)
    Q_PROPERTY(bool resize_enabled READ resize_enabled WRITE set_resize_enabled NOTIFY resize_enabled_changed)
    Q_PROPERTY(QMarginsF resize_outward_margins READ resize_outward_margins WRITE set_resize_outward_margins
                   NOTIFY resize_outward_margins_changed)
    Q_PROPERTY(bool active READ active NOTIFY active_changed)

public:
    explicit QVX_NativeWindowFrame(QObject* parent = nullptr);
    ~QVX_NativeWindowFrame() override;

    QWindow* window() const;
    void set_window(QWindow* window);
    bool frame_visible() const;
    void set_frame_visible(bool visible);
    double frame_width() const;
    void set_frame_width(double width);
    QColor frame_color() const;
    void set_frame_color(const QColor& color);
    bool resize_enabled() const;
    void set_resize_enabled(bool enabled);
    QMarginsF resize_outward_margins() const;
    void set_resize_outward_margins(const QMarginsF& margins);
    // QML has no margins value type; it sets the four sides through this.
    Q_INVOKABLE void set_resize_outward_margins(double left, double top, double right, double bottom);
    bool active() const;

Q_SIGNALS:
    void window_changed();
    void frame_visible_changed();
    void frame_width_changed();
    void frame_color_changed();
    void resize_enabled_changed();
    void resize_outward_margins_changed();
    void active_changed();

private:
    struct Private;

    void disconnect_window();
    void window_destroyed();
    void update_native_frame();

    std::unique_ptr<Private> d;
};
