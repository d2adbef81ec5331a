#include "framework/qvx_startup_objects.h"

#include "framework/qvx_manager_base.h"
#include "framework/qvx_provider_color_service.h"
#include "framework/qvx_qml_utils.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>

namespace {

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

}

QVX_provider_color_service* ensure_provider_color_service(QQmlEngine* engine)
{
    auto* cached =
        qobject_cast<QVX_provider_color_service*>(engine->property(color_service_cache).value<QObject*>());
    if (cached)
        return cached;
    auto* service = new QVX_provider_color_service(engine);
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
    qvx_wire_qml_startup_objects(engine, manager, manager ? manager->utils() : nullptr);
}

void qvx_wire_qml_engine_warnings(QQmlEngine* engine, QObject* application, bool verbose)
{
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine, &QQmlEngine::warnings, application, [verbose](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            log_qml_warning(warning, verbose);
    });
}
