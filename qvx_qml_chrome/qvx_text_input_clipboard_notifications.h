#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QQuickItem>

#include <memory>

// Takes a text input's clipboard connection over and lets clipboard changes reach it only while it is
// presented, so hidden inputs do not all re-read the clipboard on every copy. Gives the input its own
// connection back when it stops managing it.
class QVX_Text_input_clipboard_notifications : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem* target READ target WRITE set_target NOTIFY target_changed)
    Q_PROPERTY(bool supported READ supported NOTIFY supported_changed)
    Q_PROPERTY(bool presentation_active READ presentation_active WRITE set_presentation_active NOTIFY
                   presentation_active_changed)

public:
    explicit QVX_Text_input_clipboard_notifications(QObject* parent = nullptr);
    ~QVX_Text_input_clipboard_notifications() override;

    QQuickItem* target() const;
    void set_target(QQuickItem* item);
    bool supported() const;
    bool presentation_active() const;
    void set_presentation_active(bool value);

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void target_changed();
    void supported_changed();
    void presentation_active_changed();

private:
    struct Private;

    bool bind_target();
    void observe_window();
    bool eligible() const;
    void update_eligibility();
    void release_target();
    void target_destroyed();
    bool connect_clipboard();
    void set_supported_and_notify(bool value);

    std::unique_ptr<Private> d;
};
