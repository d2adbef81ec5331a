#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

// Notices the first scene-graph failure of the watched windows, hides that window and reports it once.
class QVX_Graphics_failure_monitor : public QObject {
    Q_OBJECT

public:
    explicit QVX_Graphics_failure_monitor(QObject* parent = nullptr);
    ~QVX_Graphics_failure_monitor() override;

    // Watches every window the engine creates from now on.
    void watch_engine(QQmlApplicationEngine* engine);
    void watch_window(QQuickWindow* window);
    // The recorded failure stays.
    void stop_watching();
    bool failed() const;
    QString failure_detail() const;
    void capture_failure(QQuickWindow* window, const QString& message);

Q_SIGNALS:
    void failure_detected();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
