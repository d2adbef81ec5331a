/*
 * Handles the application's quit event by closing the Qt Quick windows one after another, then
 * applies the quit policy. QApplication sees the event only if no window refused and the policy
 * allows quitting.
 */
#include "framework/qvx_quick_application.h"

#include <QQuickWindow>

QVX_Quick_application::QVX_Quick_application(int& argc, char** argv, int quit_policy)
    : QApplication(argc, argv), quit_policy_(quit_policy)
{
}

bool QVX_Quick_application::event(QEvent* event)
{
    if (event->type() != QEvent::Quit)
        return QApplication::event(event);
    for (QWindow* window : topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        // A window without a platform handle is skipped. The first refusal ends the loop, but
        // windows closed before it stay closed.
        if (quick && quick->handle() && !quick->close()) {
            event->ignore();
            return true;
        }
    }
    if (quit_policy_ == qvx_quit_never) {
        event->ignore();
        return true;
    }
    return QApplication::event(event);
}

QApplication* qvx_create_application(int& argc, char** argv, int quit_policy)
{
    return new QVX_Quick_application(argc, argv, quit_policy);
}
