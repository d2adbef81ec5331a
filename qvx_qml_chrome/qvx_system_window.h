#pragma once

#include <QFont>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class QWindow;

namespace qvx_qml_chrome {

// What the frameless window shell needs of the application and the window system.
class System_window : public QObject {
    Q_OBJECT
    Q_PROPERTY(qlonglong process_id READ process_id CONSTANT)
    Q_PROPERTY(QFont application_font READ application_font NOTIFY application_font_changed)
    Q_PROPERTY(bool alt_modifier_active READ alt_modifier_active NOTIFY alt_modifier_active_changed)
    // A window's flags notify nothing, so bindings on its stay-on-top state also read this revision,
    // raised whenever set_window_stays_on_top changes a window's flags.
    Q_PROPERTY(int window_flags_revision READ window_flags_revision NOTIFY window_flags_revision_changed)

public:
    explicit System_window(QObject* parent = nullptr);
    // The platform name decides whether the chrome's own live resize stands in for a refused system resize.
    System_window(const QString& platform_name, QObject* parent);
    ~System_window() override;

    qlonglong process_id() const;
    QFont application_font() const;
    bool alt_modifier_active() const;
    int window_flags_revision() const;

    Q_INVOKABLE QFont chrome_font(const QFont& source) const;
    Q_INVOKABLE void show_normal(QWindow* window) const;
    Q_INVOKABLE bool is_windowed(QWindow* window) const;
    Q_INVOKABLE bool start_system_move(QWindow* window) const;
    Q_INVOKABLE bool start_system_resize(QWindow* window, int edges);
    Q_INVOKABLE bool set_window_stays_on_top(QWindow* window, bool enabled);
    // Read through here so that a binding depends on the revision, not on the flags that notify nothing.
    Q_INVOKABLE bool window_stays_on_top(QWindow* window) const;
    Q_INVOKABLE void track_window_stays_on_top(QObject* owner, QWindow* window);
    Q_INVOKABLE QSize native_window_physical_size(QWindow* window, double logical_width,
                                                  double logical_height, double device_pixel_ratio) const;

Q_SIGNALS:
    void application_font_changed();
    void alt_modifier_active_changed();
    void window_flags_revision_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Impl;

    bool start_cocoa_resize(QWindow* window, int edges);
    void update_cocoa_resize(const QPointF& position);
    void finish_cocoa_resize();
    void set_alt_modifier_active(bool active);
    void update_alt_modifier_active();
    void sync_alt_modifier_active();

    std::unique_ptr<Impl> impl_;
};

}
