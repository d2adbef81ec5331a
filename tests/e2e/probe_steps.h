#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;
class QTimer;

namespace sorvane::probe {

// What the step "wait" waits for: the program's idle state, the signals after which it may have changed, and
// a name for the failure message.
struct Idle_watch {
    std::function<bool()> idle;
    std::function<QList<QMetaObject::Connection>(QObject* receiver, std::function<void()> check)> watch;
    QString name;
    // What holds the wait, or what the idle window shows that a reader of a failed run needs (an error).
    std::function<QString()> describe;
};

// Drives a loaded window through its steps, one after the other, each once the window has shown the
// previous one's effect. Output goes to standard output, one JSON value a line; step times and failures to
// standard error. The event loop ends with 0 after the last step, with 3 at the first failed one.
class Ui_probe : public QObject {
    Q_OBJECT

public:
    Ui_probe(QQuickWindow* window, Idle_watch idle_watch, QStringList steps, QObject* parent);

    // Starts once the window has drawn its first frame.
    void start();

private:
    void run_next();
    void finish_step();
    void fail(const QString& reason);
    void run_step(const QString& step);

    void wait_until_idle();
    void click(const QString& argument, Qt::MouseButton button, bool twice);
    void pick(const QString& name, const QString& text);
    void type(const QString& name, const QString& text);
    void press_keys(const QString& sequence);
    void print_rows(const QString& name);
    void print_shown_texts(const QString& name);
    void take_shot(const QString& file);
    // Ends once no animation below the named item runs (a tab strip's tabs moving and growing).
    void settle(const QString& name);

    QQuickItem* item_or_fail(const QString& name);
    void after_frames(int turns, std::function<void()> then);
    // Runs `then` once `ready` holds: checked now and on every signal `watch` connects the check to; a wait
    // still open after 30 s fails with what `timeout_reason` says then. Checks queued before the wait ended are ignored.
    using Watch = std::function<QList<QMetaObject::Connection>(std::function<void()> check)>;
    void when_ready(std::function<bool()> ready, const Watch& watch, std::function<void()> then,
                    std::function<QString()> timeout_reason);

    QPointer<QQuickWindow> window_;
    Idle_watch idle_watch_;
    QStringList steps_;
    int step_index_ = 0;
    QString current_step_;
    QElapsedTimer step_clock_;
    bool failed_ = false;
    // Only the first end of a step moves on.
    bool step_finished_ = true;
};

}
