/*
 * Records the first scene-graph failure among the watched windows. watch_engine passes each
 * created root window to watch_window, whose handler ends in capture_failure; the stored detail
 * text also serves as the failed state.
 */
#include "framework/qvx_graphics_failure_monitor.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <vector>

struct QVX_Graphics_failure_monitor::Impl {
    QString failure_detail;
    QMetaObject::Connection engine_connection;
    std::vector<QMetaObject::Connection> window_connections;
};

QVX_Graphics_failure_monitor::QVX_Graphics_failure_monitor(QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
}

QVX_Graphics_failure_monitor::~QVX_Graphics_failure_monitor() = default;

void QVX_Graphics_failure_monitor::watch_engine(QQmlApplicationEngine* engine)
{
    d->engine_connection =
        connect(engine, &QQmlApplicationEngine::objectCreated, this, [this](QObject* object) {
            // A failed load reports a null object, and the cast turns other types into null, so
            // both are skipped.
            if (auto* window = qobject_cast<QQuickWindow*>(object))
                watch_window(window);
        });
}

void QVX_Graphics_failure_monitor::watch_window(QQuickWindow* window)
{
    // A report from the render thread arrives queued, and the window may be gone by then.
    const QPointer<QQuickWindow> guarded(window);
    d->window_connections.push_back(
        connect(window, &QQuickWindow::sceneGraphError, this,
                [this, guarded](QQuickWindow::SceneGraphError, const QString& message) {
                    if (guarded)
                        capture_failure(guarded, message);
                }));
}

void QVX_Graphics_failure_monitor::stop_watching()
{
    disconnect(d->engine_connection);
    for (const QMetaObject::Connection& connection : d->window_connections)
        disconnect(connection);
    d->window_connections.clear();
}

bool QVX_Graphics_failure_monitor::failed() const
{
    return !d->failure_detail.isEmpty();
}

QString QVX_Graphics_failure_monitor::failure_detail() const
{
    return d->failure_detail;
}

void QVX_Graphics_failure_monitor::capture_failure(QQuickWindow* window, const QString& message)
{
    if (failed())
        return;
    const QString detail = message.trimmed();
    // A blank message gets a stock text, because an empty detail would read as no failure and let
    // a later report in.
    d->failure_detail =
        detail.isEmpty() ? QStringLiteral("Qt Quick reported a scene-graph initialization failure.") : detail;
    if (window)
        window->hide();
    // Emitted last, so receivers already find the detail stored and the window hidden.
    Q_EMIT failure_detected();
}
