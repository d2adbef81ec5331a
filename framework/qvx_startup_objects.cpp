/*
 * Connects C++ objects to a QML engine in two ways: as properties of the root context and as
 * properties of the QVX_Globals singleton. Both take the colour service from the same per-engine
 * lookup, so QML meets one instance whichever way it goes. The overloads that take a manager only
 * fetch its utilities and dark mode and pass them on. QML warnings are routed to the log
 * separately.
 */
#include "framework/qvx_startup_objects.h"

#include "framework/qvx_manager_base.h"
#include "framework/qvx_provider_color_service.h"
#include "framework/qvx_qml_utils.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>

#include <memory>

namespace {

// Name of the dynamic property under which the engine itself keeps its colour service, so no
// global table of engines is needed.
const char color_service_cache[] = "qvx_provider_color_service_cache";

void log_qml_warning(const QQmlError& warning, bool verbose)
{
    const QString text = warning.toString();
    switch (warning.messageType()) {
    case QtWarningMsg:
        qz_debug_warning() << "[qml]" << text;
        break;
    case QtCriticalMsg:
        qz_error() << "[qml]" << text;
        break;
    case QtFatalMsg:
        // A fatal message is logged and also sent as a fatal diagnostic; this function itself does
        // not end the program.
        qz_error() << "[qml]" << text;
        qvx_emit_fatal_diagnostic("FATAL [qml]: " + text.toStdString());
        break;
    case QtDebugMsg:
    case QtInfoMsg:
        if (verbose)
            qz_debug_info() << "[qml]" << text;
        break;
    }
}

// A composite singleton has no type id to ask by before its module is imported, so an import reads it.
QObject* globals_singleton(QQmlEngine* engine)
{
    // The small component exists only to import the module and expose the singleton through a
    // property that C++ can read.
    QQmlComponent reader(engine);
    reader.setData("import QtQml\nimport QVX_Framework 1.0\nQtObject { readonly property QtObject globals: "
                   "QVX_Globals }\n",
                   QUrl());
    // create returns null when the text cannot be compiled, for instance because the module cannot
    // be imported. The reader object is destroyed on return, but the singleton belongs to the
    // engine, so the pointer outlives it.
    const std::unique_ptr<QObject> object(reader.create());
    return object ? object->property("globals").value<QObject*>() : nullptr;
}

}

QVX_provider_color_service* ensure_provider_color_service(QQmlEngine* engine)
{
    auto* cached =
        qobject_cast<QVX_provider_color_service*>(engine->property(color_service_cache).value<QObject*>());
    if (cached)
        return cached;
    auto* service = new QVX_provider_color_service(engine);
    // Stored as a QObject pointer because the lookup above reads that type back. The engine is
    // also the parent, so the service goes away with it.
    engine->setProperty(color_service_cache, QVariant::fromValue<QObject*>(service));
    return service;
}

void qvx_wire_qml_startup_objects(QQmlEngine* engine, QObject* manager, QObject* utils)
{
    QQmlContext* context = engine->rootContext();
    context->setContextProperty(QStringLiteral("qvx_startup_manager"), manager);
    context->setContextProperty(QStringLiteral("qvx_startup_utils"), utils);
    context->setContextProperty(QStringLiteral("qvx_startup_provider_color_service"),
                                ensure_provider_color_service(engine));
}

void qvx_wire_startup_context_properties(QQmlEngine* engine, QVX_manager_base* manager)
{
    // Without a manager the context properties are still set, as nulls, so QML finds the names
    // defined.
    qvx_wire_qml_startup_objects(engine, manager, manager ? manager->utils() : nullptr);
}

QObject* qvx_wire_qml_globals(QQmlEngine* engine, QObject* manager, QObject* utils, bool dark_mode)
{
    QObject* globals = globals_singleton(engine);
    if (!globals)
        return nullptr;
    globals->setProperty("provider_color_service",
                         QVariant::fromValue<QObject*>(ensure_provider_color_service(engine)));
    // dark_mode is written only together with a manager; without one the singleton keeps the value
    // it had and the argument is ignored.
    if (manager) {
        globals->setProperty("manager", QVariant::fromValue(manager));
        globals->setProperty("dark_mode", dark_mode);
    }
    if (utils)
        globals->setProperty("utils", QVariant::fromValue(utils));
    return globals;
}

QObject* qvx_wire_globals_singleton(QQmlEngine* engine, QVX_manager_base* manager)
{
    if (!manager)
        return qvx_wire_qml_globals(engine, nullptr, nullptr, false);
    return qvx_wire_qml_globals(engine, manager, manager->utils(), manager->dark_mode());
}

void qvx_wire_qml_engine_warnings(QQmlEngine* engine, QObject* application, bool verbose)
{
    // Without this the engine would print each warning to standard error as well as sending the
    // signal.
    engine->setOutputWarningsToStandardError(false);
    // The application is the connection's context object, so logging stops when it is destroyed.
    // The verbose flag is copied, and later changes by the caller have no effect.
    QObject::connect(engine, &QQmlEngine::warnings, application, [verbose](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            log_qml_warning(warning, verbose);
    });
}
