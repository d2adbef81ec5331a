/*
 * Copies the settings file name into a QML context property; the settings object lives only for
 * the call.
 */
#include "qml/viewer_qml_context.h"

#include "framework/profile_settings.h"

#include <QQmlContext>

namespace sorvane {

void publish_profile_settings_path(QQmlContext& context)
{
    const QSettings settings = make_profile_settings(QStringLiteral("Brannoway"), QStringLiteral("Sorvane"));
    context.setContextProperty(QStringLiteral("sorvane_profile_settings_path"), settings.fileName());
}

}
