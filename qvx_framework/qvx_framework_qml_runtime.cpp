/*
 * Sets up an engine for the framework's QML: the embedded resources are initialised once per
 * process, the module's qmldir is then looked up as proof that they are there, and the import path
 * is added to the engine.
 */
#include "qvx_framework/qvx_framework_qml_runtime.h"

#include <QDebug>
#include <QResource>
#include <QQmlEngine>

#include <mutex>

int qInitResources_qmlcache_qvx_framework();
int qInitResources_qmlcache_qvx_framework_attention();

namespace {

const char k_import_path[] = "qrc:/qvx_framework/qml";

}

bool qvx_init_framework_qml_module(QQmlEngine& engine)
{
    static std::once_flag once;
    std::call_once(once, [] {
        qInitResources_qmlcache_qvx_framework();
        qInitResources_qmlcache_qvx_framework_attention();
    });
    if (!QResource(QString::fromLatin1(qvx_framework_qmldir_resource)).isValid()) {
        qCritical().noquote()
            << QStringLiteral("FATAL: the QVX_Framework QML module is not linked in. Missing resource: ") +
                   QString::fromLatin1(qvx_framework_qmldir_resource);
        return false;
    }
    // Keeps the path from being added again when the same engine is passed twice.
    if (!engine.importPathList().contains(QString::fromLatin1(k_import_path)))
        engine.addImportPath(QString::fromLatin1(k_import_path));
    return true;
}
