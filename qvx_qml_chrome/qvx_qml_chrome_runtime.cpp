/*
 * Sets up a QML engine for the chrome in three steps: initialise the compiled-in resources,
 * register the C++ types, then add the import path. The first two happen once per process and the
 * last once per engine. Success hinges on the module's qmldir being found among the resources, so
 * that check comes after the resource step.
 */
#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"

#include "qvx_qml_chrome/qvx_chrome_geometry.h"
#include "qvx_qml_chrome/qvx_device_pixel_geometry_item.h"
#include "qvx_qml_chrome/qvx_native_window_frame.h"
#include "qvx_qml_chrome/qvx_system_window.h"
#include "qvx_qml_chrome/qvx_text_input_clipboard_notifications.h"
#include "qvx_qml_chrome/qvx_text_input_focus_controller.h"

#include <QDebug>
#include <QResource>
#include <QQmlEngine>

#include <mutex>

// Declared at global scope because the generated definitions live there; inside the unnamed
// namespace these would name different functions.
int qInitResources_qmlcache_qvx_qml_chrome();
int qInitResources_qvx_qml_chrome_icon_shaders();

namespace {

const char k_import_path[] = "qrc:/qvx_qml_chrome/qml";
const char k_qmldir_resource[] = ":/qvx_qml_chrome/qml/QVX_Chrome/qmldir";

void ensure_qrc_initialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qInitResources_qmlcache_qvx_qml_chrome();
        qInitResources_qvx_qml_chrome_icon_shaders();
    });
}

void ensure_qml_types_registered()
{
    // QML type registration is process-wide, so a second engine reuses it; call_once also makes
    // concurrent first callers wait until it is done.
    static std::once_flag once;
    std::call_once(once, [] {
        // The engine calls the factory when the singleton is first used and takes ownership of the
        // returned object.
        qmlRegisterSingletonType<qvx_qml_chrome::Chrome_geometry>(
            "QVX_Chrome", 1, 0, "QVX_chrome_geometry",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new qvx_qml_chrome::Chrome_geometry(); });
        qmlRegisterSingletonType<qvx_qml_chrome::System_window>(
            "QVX_Chrome", 1, 0, "QVX_system_window",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new qvx_qml_chrome::System_window(); });
        qmlRegisterType<QVX_Text_input_focus_controller>("QVX_Chrome", 1, 0, "QVX_TextInputFocusController");
        qmlRegisterType<QVX_Text_input_clipboard_notifications>("QVX_Chrome", 1, 0,
                                                                "QVX_TextInputClipboardNotifications");
        qmlRegisterType<QVX_NativeWindowFrame>("QVX_Chrome", 1, 0, "QVX_NativeWindowFrame");
        qmlRegisterType<QVX_Device_pixel_geometry_item>("QVX_Chrome.Private", 1, 0,
                                                        "QVX_DevicePixelGeometryItem");
    });
}

}

bool qvx_init_qml_chrome_runtime(QQmlEngine& engine)
{
    ensure_qrc_initialized();
    ensure_qml_types_registered();
    if (!QResource(QString::fromLatin1(k_qmldir_resource)).isValid()) {
        const QString message =
            QStringLiteral("qvx_qml_chrome resources are unavailable. ") +
            QStringLiteral("The QML module resource targets must be linked into the application. ") +
            QStringLiteral("Missing resource: ") + QString::fromLatin1(k_qmldir_resource);
        qCritical().noquote() << QStringLiteral("FATAL: %1").arg(message);
        return false;
    }
    // A repeated call for the same engine leaves a single entry in its import path list.
    if (!engine.importPathList().contains(QString::fromLatin1(k_import_path)))
        engine.addImportPath(QString::fromLatin1(k_import_path));
    return true;
}
