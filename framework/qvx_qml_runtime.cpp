/*
 * Brings one QML engine to the point where it can load the framework's screens. The steps run in
 * order: type registration, a resource check, font registration, then three module initialisers
 * joined by &&. The first failure makes the result false and skips everything after it. Type
 * registration happens once per process, while the module initialisers run for the engine passed
 * in.
 */
#include "framework/qvx_qml_runtime.h"

#include "framework/path_document.h"
#include "framework/qvx_default_side_column_layout_policy.h"
#include "framework/qvx_graphics_failure_monitor.h"
#include "framework/qvx_pixel_aligned_flickable.h"
#include "framework/qvx_process_status.h"
#include "framework/qvx_screen_geometry.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"
#include "qvx_fonts/framework_font_families.h"
#include "qvx_fonts/qvx_font_families.h"
#include "qvx_framework/qvx_framework_qml_runtime.h"
#include "qvx_logger/qvx_logger_qml_runtime.h"
#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"

#include <QQmlEngine>
#include <QResource>

#include <mutex>

void ensure_framework_qml_types_registered()
{
    static std::once_flag registered;
    // A second engine passes straight through, and a thread arriving during the first registration
    // waits until it has finished.
    std::call_once(registered, [] {
        // The factory runs for an engine when that engine first needs the singleton, and QML then
        // owns the returned object, so it is created without a parent.
        qmlRegisterSingletonType<QVX_Font_families>(
            "QVX_Framework.Private", 1, 0, "QVX_FontFamilies",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new QVX_Font_families; });
        qmlRegisterSingletonType<QVX_Screen_geometry>(
            "QVX_Framework.Private", 1, 0, "QVX_ScreenGeometry",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new QVX_Screen_geometry; });
        qmlRegisterType<QVX_Pixel_aligned_flickable>("QVX_Framework.Private", 1, 0,
                                                     "QVX_PixelAlignedFlickable");
        qmlRegisterSingletonType<QVX_Process_status>(
            "QVX_Framework", 1, 0, "QVX_ProcessStatus",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new QVX_Process_status; });
        qRegisterMetaType<QVX_Graphics_failure_monitor*>();
    });
}

bool qvx_init_framework_qml_runtime(QQmlEngine& engine)
{
    ensure_framework_qml_types_registered();
    qvx_register_text_layout_qml_types();
    qvx_register_side_column_layout_policy_qml_types();
    // The module's resources register themselves before main; without them nothing of the framework's QML
    // can load, so no font is registered either.
    const QString qmldir = QString::fromLatin1(qvx_framework_qmldir_resource);
    // QResource is valid only when the path names a registered resource, so the qmldir entry
    // stands for the whole module here.
    if (!QResource(qmldir).isValid()) {
        const std::string message = "qvx_framework resources are unavailable. "
                                    "The automatic Q_INIT_RESOURCE failed -- this should not happen. "
                                    "Missing resource: " +
                                    qmldir.toStdString();
        qz_error() << message;
        qvx_emit_fatal_diagnostic("FATAL: " + message);
        return false;
    }
    const QVX_Framework_font_families& fonts = qvx_framework_font_families();
    // The font set reports failure through its error text; a non-empty text stops the start before
    // a module is initialised.
    if (!fonts.error.isEmpty()) {
        qz_error() << "Failed to register the framework application fonts:" << fonts.error.toStdString();
        return false;
    }
    // The window chrome is prepared only once the logger's module, which every screen logs through, is there.
    return qvx_init_framework_qml_module(engine) && qvx_init_logger_qml_runtime(engine) &&
           qvx_init_qml_chrome_runtime(engine);
}
