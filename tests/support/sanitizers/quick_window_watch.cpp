// Loaded by the sanitizer defaults into a program of the address build that has Qt Quick: tells them once the
// program shows a Qt Quick window, after which LeakSanitizer cannot judge the program at exit. Qt Quick leaves
// its own scene-graph textures, decoded images and paint engines in cycles that nothing points to, and their
// allocation stacks end inside Qt, where no suppression can tell them from a leak of the program's own.

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

namespace {

std::atomic<bool>* window_shown = nullptr;

class Quick_window_watch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->inherits("QQuickWindow")) {
            window_shown->store(true);
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

void watch_the_application()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new Quick_window_watch(application));
}

}

extern "C" __attribute__((visibility("default"))) void sorvane_watch_quick_windows(std::atomic<bool>* shown)
{
    window_shown = shown;
    // Run by every application object made from now on, and at once for one that exists.
    qAddPreRoutine(watch_the_application);
}
