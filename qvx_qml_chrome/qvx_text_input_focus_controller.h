/*
 * Declares a controller driven from two sides: signals of the window and its items keep the list
 * of focused editors current, and an application-wide event filter judges presses against that
 * list. A press that may be inside is held as pending and resolved after delivery, while one that
 * is clearly outside clears focus at once. Both sides share the state behind d.
 */
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

class QPointingDevice;

// Keeps keyboard focus from lingering in a text input the user has left: a press outside it, the window
// losing activation or hiding, or the input itself going out of view takes its focus away.
class QVX_Text_input_focus_controller : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickWindow* window READ window WRITE set_window NOTIFY window_changed)
    Q_PROPERTY(QQuickItem* scope READ scope WRITE set_scope NOTIFY scope_changed)
    Q_PROPERTY(bool include_controls READ include_controls WRITE set_include_controls NOTIFY
                   include_controls_changed)

public:
    explicit QVX_Text_input_focus_controller(QObject* parent = nullptr);
    // Defined out of line, because destroying the unique_ptr needs the complete Private type.
    ~QVX_Text_input_focus_controller() override;

    QQuickWindow* window() const;
    void set_window(QQuickWindow* window);
    QQuickItem* scope() const;
    void set_scope(QQuickItem* item);
    bool include_controls() const;
    void set_include_controls(bool value);

Q_SIGNALS:
    void window_changed();
    void scope_changed();
    void include_controls_changed();

protected:
    // Only observes: the handler passes each event on to the base class and consumes none.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private;
    struct Editor_record;
    // Pairs an editor with the serial its record had at that moment, so it can be matched later.
    struct Editor_context;
    struct Pending_pointer_press;

    bool is_within_scope(QQuickItem* item) const;
    bool tracked_focus_is_eligible(const Editor_record& record) const;
    QQuickItem* find_text_input_boundary(QQuickItem* item) const;
    void stop_tracking_focus();
    void clear_tracked_focus(Qt::FocusReason reason);
    void update_tracked_focus();
    void validate_tracked_focus();
    void prune_destroyed_records();
    void rebuild_eligibility_connections(Editor_record& record);
    void rebuild_all_eligibility_connections();
    QList<Editor_context> contexts_of_all_records() const;
    void clear_focus_items(const QList<Editor_context>& contexts, Qt::FocusReason reason);
    void cancel_editor_pointer_gestures(QQuickItem* item);

    void observe_pointer_target(QQuickItem* item);
    void schedule_pointer_resolution(const QPointingDevice* device, int point_id, QQuickItem* boundary);
    // Returns the boundary a press may belong to; null means nothing is tracked or the focus has
    // just been cleared.
    QQuickItem* begin_pointer_press(QObject* receiver, QPointF global_position);
    QQuickItem* pressed_popup_item(QObject* receiver, QPointF global_position) const;
    QQuickItem* editor_boundary_at_scene_position(QPointF scene_position) const;
    QQuickItem* pointer_press_editor_boundary(const Pending_pointer_press& press) const;
    void resolve_pending_pointer_presses();
    void resolve_now();

    std::unique_ptr<Private> d;
};
