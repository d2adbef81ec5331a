/*
 * Prepares an engine for the logger's QML. The resources and the LoggerBackend type are set up
 * once per process, while the import path is added to each engine that lacks it. A missing qmldir
 * is reported through the log, and the engine's import path then stays as it was.
 */
#include "qvx_logger/qvx_logger_qml_runtime.h"

#include "framework/path_document.h"
#include "qvx_logger/qvx_logger_qml_api.h"
#include "logging/log_stream.h"

#include <QQmlEngine>
#include <QtQml>
#include <QResource>
#include <QString>

#include <mutex>

int qInitResources_qmlcache_qvx_logger();

namespace {

const char k_import_path[] = "qrc:/qvx_logger/qml";
const char k_qmldir_resource[] = ":/qvx_logger/qml/QVX_Logger/qmldir";

}

bool qvx_init_logger_qml_runtime(QQmlEngine& engine)
{
    static std::once_flag resources_once;
    std::call_once(resources_once, [] { qInitResources_qmlcache_qvx_logger(); });
    static std::once_flag types_once;
    std::call_once(types_once,
                   [] { qmlRegisterType<QVX_logger_qml_api>("QVX_Logger", 1, 0, "LoggerBackend"); });
    qvx_register_text_layout_qml_types();
    // Looked up after the initialiser has run, since that is what registers the embedded files.
    if (!QResource(QString::fromLatin1(k_qmldir_resource)).isValid()) {
        Log_stream(Log_entry::error, true, "", 0)
            << "qvx_logger resources are unavailable. Missing resource: " << k_qmldir_resource;
        return false;
    }
    if (!engine.importPathList().contains(QString::fromLatin1(k_import_path)))
        engine.addImportPath(QString::fromLatin1(k_import_path));
    return true;
}
