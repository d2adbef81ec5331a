/*
 * Copies the rectangles of Qt's screens into plain maps for QML; each result is a snapshot that
 * does not follow later screen changes.
 */
#include "framework/qvx_screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace {

QVariantMap describe(const QScreen* screen)
{
    // The available rectangle leaves out space the window system reserves, such as panels.
    return {{QStringLiteral("geometry"), screen->geometry()},
            {QStringLiteral("availableGeometry"), screen->availableGeometry()}};
}

}

QVX_Screen_geometry::QVX_Screen_geometry(QObject* parent) : QObject(parent) {}

QVariantList QVX_Screen_geometry::screens() const
{
    QVariantList described;
    for (const QScreen* screen : QGuiApplication::screens())
        described.append(describe(screen));
    return described;
}

QVariantMap QVX_Screen_geometry::current_screen(QWindow* window) const
{
    if (!window || !window->screen())
        return {};
    return describe(window->screen());
}
