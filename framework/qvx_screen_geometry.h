#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

class QWindow;

// The QML singleton "QVX_ScreenGeometry": each screen as {"geometry", "availableGeometry"}.
class QVX_Screen_geometry : public QObject {
    Q_OBJECT

public:
    explicit QVX_Screen_geometry(QObject* parent = nullptr);

    Q_INVOKABLE QVariantList screens() const;
    // Empty for a null window or one without a screen.
    Q_INVOKABLE QVariantMap current_screen(QWindow* window) const;
};
