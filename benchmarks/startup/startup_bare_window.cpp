// The floor the viewer's first frame is held to: a QGuiApplication with a QQmlApplicationEngine loading one
// window with a ListView of 500 text rows, compiled ahead of time like the viewer's screens. Prints, as one
// JSON line, when main() started and when the first frame was swapped (CLOCK_REALTIME in nanoseconds, as
// startup_timing_probe does) and the peak resident set by then, then exits.
#include "benchmarks/startup/startup_marks.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    using namespace sorvane::startup_bench;
    mark("main");
    qputenv("QML_DISK_CACHE", "aot");
    QGuiApplication application(argc, argv);
    mark("application");
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/Startup_bare_window/BareWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    mark("root_loaded");
    // Stamped on the render thread, as the frame is swapped; the line is printed on the GUI thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &application,
        [&application] {
            if (!mark("first_frame"))
                return;
            QMetaObject::invokeMethod(
                &application,
                [] {
                    record("peak_rss_kib", double(peak_rss_kib()));
                    finish(0);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return QGuiApplication::exec();
}
