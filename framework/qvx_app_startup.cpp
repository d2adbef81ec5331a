/*
 * Takes a Qt Quick application from main's arguments to its exit status. qvx_run_app drives the
 * sequence: qvx_app_init prepares process-wide settings, then creates the application and the
 * engine; qvx_pre_load_init registers types and publishes the manager; the root QML loads;
 * qvx_post_load_init checks the root, bootstraps the manager and shows the window; the event loop
 * then runs until teardown. The stages can also be called one by one, but in that order, since Qt
 * reads several settings only while the application object is built and QML needs its types and
 * context before loading. The manager is optional throughout.
 */
#include "framework/qvx_app_startup.h"

#include "framework/qvx_manager_base.h"
#include "framework/qvx_qml_runtime.h"
#include "framework/qvx_quick_application.h"
#include "framework/qvx_startup_objects.h"
#include "framework/runtime_paths.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"
#include "logging/qvx_logger.h"
#include "quillpane/quillpane_source_preview.h"
#include "remote/qvx_remote_surface_item.h"
#include "text/qvx_markdown_font_normalizer.h"
#include "text/qvx_text_document_item.h"

#include <QCommandLineParser>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSurfaceFormat>

#include <mutex>

namespace {

QString text_or(const char* text, const char* fallback)
{
    return (text && *text) ? QString::fromUtf8(text) : QString::fromUtf8(fallback);
}

// Help, version and parse errors make process() end the program, so this runs before the engine
// and the manager exist.
void process_command_line(QApplication& application, const QString& name)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(name);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("repository"), QStringLiteral("The repository to open."));
    const char* no_boxes = "QT_COMMAND_LINE_PARSER_NO_GUI_MESSAGE_BOXES";
    const bool set_here = !qEnvironmentVariableIsSet(no_boxes);
    // Qt may show these messages in a dialog where the program has no console; the variable keeps
    // them as text. A value the user set is left alone, and one set here is removed again so that
    // child processes do not inherit it.
    if (set_here)
        qputenv(no_boxes, "1");
    parser.process(application);
    if (set_here)
        qunsetenv(no_boxes);
}

const char* graphics_api_name(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "Software";
    case QSGRendererInterface::OpenVG:
        return "OpenVG";
    case QSGRendererInterface::OpenGL:
        return "OpenGL";
    case QSGRendererInterface::Direct3D11:
        return "Direct3D11";
    case QSGRendererInterface::Vulkan:
        return "Vulkan";
    case QSGRendererInterface::Metal:
        return "Metal";
    case QSGRendererInterface::Null:
        return "Null";
    default:
        return "Unknown";
    }
}

std::string gl_string(QOpenGLFunctions* functions, GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(functions->glGetString(name));
    // glGetString returns null when it fails, and building a std::string from null is undefined
    // behaviour.
    return text ? std::string(text) : std::string("unknown");
}

void log_opengl_context()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        qz_warning() << "OpenGL context is null during scene graph initialization.";
        return;
    }
    QOpenGLFunctions* functions = context->functions();
    if (!functions) {
        qz_warning() << "OpenGL functions are unavailable during scene graph initialization.";
        return;
    }
    qz_debug_info() << "OpenGL context:"
                    << " vendor=" << gl_string(functions, GL_VENDOR)
                    << ", renderer=" << gl_string(functions, GL_RENDERER)
                    << ", version=" << gl_string(functions, GL_VERSION)
                    << ", glsl=" << gl_string(functions, GL_SHADING_LANGUAGE_VERSION);
}

void log_root_creation_failures(QQmlApplicationEngine* engine, QApplication* application, bool fatal)
{
    // The engine emits objectCreated with a null object when a root fails, so a non-null object
    // means success. Using the application as context drops the handler when either end is
    // destroyed.
    QObject::connect(engine, &QQmlApplicationEngine::objectCreated, application,
                     [fatal](QObject* object, const QUrl& url) {
                         if (object)
                             return;
                         qz_error() << "QML root object creation failed:" << url.toString();
                         if (fatal)
                             qvx_emit_fatal_diagnostic("FATAL: QML root object creation failed: " +
                                                       url.toString().toStdString());
                     });
}

}

void qvx_register_pre_load_qml_types()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterType<QVX_text_document_item>("QVX_Framework", 1, 0, "QVX_Text_document_item");
        qmlRegisterType<Quillpane_source_preview>("QVX_Framework", 1, 0, "QVX_TextDocumentPreview");
        qmlRegisterType<QVX_Markdown_font_normalizer>("QVX_Framework", 1, 0, "QVX_MarkdownFontNormalizer");
        qmlRegisterType<qvx::QVX_Hosted_worker_session>("QVX_Framework", 1, 0, "HostedWorkerSession");
    });
    qvx::register_remote_surface_qml_types();
}

void qvx_configure_qt_startup(const QVX_qt_startup_options& options)
{
    // A QSG_RHI_BACKEND value already in the environment wins over the option, which lets a user
    // switch the backend without changing the program.
    if (!options.scene_graph_backend.isEmpty() && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        qputenv("QSG_RHI_BACKEND", options.scene_graph_backend.toUtf8());
    QLoggingCategory::setFilterRules(options.logging_filter_rules);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(1);
    if (options.debug_graphics_context)
        format.setOption(QSurfaceFormat::DebugContext);
    QSurfaceFormat::setDefaultFormat(format);
    QQuickStyle::setStyle(options.quick_controls_style);
    // Native rendering is chosen only for the word native in any letter case: NATIVE selects it,
    // while an unset variable or any other text gives Qt's rendering.
    const QString render_type = qEnvironmentVariable("QVX_TEXT_RENDER_TYPE");
    // Curve rendering needs Qt 6.7; with Qt 6.4 "curve" falls back to Qt's own rendering.
    if (render_type.compare(QLatin1String("native"), Qt::CaseInsensitive) == 0)
        QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    else
        QQuickWindow::setTextRenderType(QQuickWindow::QtTextRendering);
    // Fractional scales stay as they are, so a 150 % display gives 1.5 rather than 2. Qt accepts
    // this policy only before the application object exists.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
#ifndef Q_OS_MACOS
    // The editor's key handling exchanges Control and Meta unless this is set; only macOS reports the
    // Command key as Control, so elsewhere Control must stay Control.
    QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
#endif
}

QVX_app_init_result qvx_app_init(int& argc, char** argv, const QVX_app_options& options)
{
    QVX_logger::instance()->set_gui_replay_enabled(true);
    qvx_init_platform_stubs();
    qvx_install_process_diagnostics();
    qvx_install_terminate_handlers();
    // An unset or non-numeric variable reads as 0, so QVX_CONSOLE_LOG=1 turns stderr logging on
    // and 0 or yes leaves it off.
    QVX_logger::instance()->set_stderr_logging_enabled(qEnvironmentVariableIntValue("QVX_CONSOLE_LOG") != 0);
    const QString name = text_or(options.application_name, "QVX");
    qvx_apply_runtime_identity(name, text_or(options.runtime_identity, "Brannoway/QVXFramework"));
    qvx_configure_qt_startup(options.qt_startup);

    QVX_app_init_result result;
    result.application = qvx_create_application(argc, argv, qvx_quit_when_windows_close);
    process_command_line(*result.application, name);
    qz_debug_info() << name.toStdString() << ": pid=" << QCoreApplication::applicationPid();
    qRegisterMetaType<QList<Log_entry>>("QList<Log_entry>");
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoway"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brannoway.com"));
    QCoreApplication::setApplicationName(name);

    auto* engine = new QQmlApplicationEngine();
    if (!qvx_init_framework_qml_runtime(*engine)) {
        delete engine;
        return result;
    }
    result.engine = engine;
    qvx_wire_qml_engine_warnings(engine, result.application, false);
    // Connected before the caller loads anything, as objectCreated is not repeated for a root that
    // has already failed.
    log_root_creation_failures(engine, result.application, options.fatal_root_creation_failure);
    return result;
}

void qvx_init_platform_stubs() {}

// Adds its own handler, always with the fatal diagnostic. On an engine from qvx_app_init, which
// already has one, a failure would be reported by both.
void qvx_wire_qml_engine_object_creation_logging(QQmlApplicationEngine* engine, QApplication* application)
{
    log_root_creation_failures(engine, application, true);
}

void qvx_pre_load_init(QQmlApplicationEngine* engine, QApplication*, QVX_manager_base* manager)
{
    qvx_register_pre_load_qml_types();
    qvx_wire_startup_context_properties(engine, manager);
    qvx_wire_globals_singleton(engine, manager);
    if (!manager)
        return;
    // A path the manager already has is kept, and an empty default path is not stored, so the
    // manager then stays without one.
    if (!manager->has_persistence_path()) {
        const QString path = get_persistent_directory_path();
        if (!path.isEmpty())
            manager->set_persistence_path(path);
    }
    // UniqueConnection keeps a repeated call from running the exit work twice per quit. A close
    // through begin_application_close also calls prepare_for_exit, so it can run again here.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, manager, &QVX_manager_base::prepare_for_exit,
                     Qt::UniqueConnection);
}

int qvx_post_load_init(QQmlApplicationEngine* engine, QApplication*, QVX_manager_base* manager,
                       bool fatal_on_empty_root, bool apply_visibility)
{
    const QList<QObject*> roots = engine->rootObjects();
    if (roots.isEmpty()) {
        const std::string message = "QQmlApplicationEngine.rootObjects() is empty (UI failed to load).";
        qz_error() << message;
        if (fatal_on_empty_root)
            qvx_emit_fatal_diagnostic("FATAL: " + message);
        return qvx_post_load_no_root;
    }
    QVX_logger::instance()->set_gui_initialized(true);
    // Called again to get the object QML sees, which may be gone later, so it is held weakly. With
    // the manager as sender and the engine as context, the connection ends when either is
    // destroyed.
    const QPointer<QObject> globals = qvx_wire_globals_singleton(engine, manager);
    if (manager && globals)
        QObject::connect(manager, &QVX_manager_base::dark_mode_changed, engine, [manager, globals] {
            if (globals)
                globals->setProperty("dark_mode", manager->dark_mode());
        });
    // Only the first root counts. A root that is no window returns here, before bootstrap, yet
    // qvx_run_app still runs the event loop for it.
    auto* window = qobject_cast<QWindow*>(roots.first());
    if (!window)
        return qvx_post_load_root_not_window;
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        // With a threaded render loop this signal comes from the render thread, where the OpenGL
        // context is current. The direct connection runs the logging there; a queued one would
        // find no current context on the GUI thread.
        QObject::connect(
            quick, &QQuickWindow::sceneGraphInitialized, quick,
            [quick] { qvx_log_scene_graph_backend(quick); }, Qt::DirectConnection);
        QObject::connect(
            quick, &QQuickWindow::sceneGraphError, quick,
            [](QQuickWindow::SceneGraphError error, const QString& message) {
                qz_error() << "Qt Quick scene graph error=" << int(error) << ", message=" << message;
            },
            Qt::DirectConnection);
    }
    if (manager)
        manager->bootstrap();
    if (!apply_visibility)
        return qvx_post_load_done;
    // The root's own property wins over the stored setting, and 2 applies when neither exists.
    // Mode 4 shows the window maximized and every other value shows it plainly, so a property of 4
    // beats a stored 2.
    const QVariant stated = window->property("initial_visibility_mode");
    const int mode = stated.isValid() ? stated.toInt()
                     : manager        ? manager->conf_get_int(QStringLiteral("window_visibility_mode"), 2)
                                      : 2;
    qvx::qt::post(window, qvx::qt::detail::qt_warning_reporter, window,
                  mode == 4 ? &QWindow::showMaximized : &QWindow::show);
    return qvx_post_load_done;
}

int qvx_run_app(int& argc, char** argv, const QVX_run_options& options)
{
    const QVX_app_init_result started = qvx_app_init(argc, argv, options.app);
    if (!started.application || !started.engine) {
        delete started.engine;
        delete started.application;
        return 1;
    }
    QVX_manager_base* manager = options.manager_factory ? options.manager_factory(started.engine) : nullptr;
    // A manager without a parent goes to the engine, whose deletion then destroys it; one with a
    // parent stays with that owner.
    if (manager && !manager->parent())
        manager->setParent(started.engine);
    qvx_pre_load_init(started.engine, started.application, manager);
    if (options.pre_load_hook)
        options.pre_load_hook(started.engine, manager);
    started.engine->load(options.root_qml_url);
    int status = 1;
    // The status stays 1 and the event loop is skipped only when no root was created.
    if (qvx_post_load_init(started.engine, started.application, manager,
                           options.app.fatal_root_creation_failure, true) != qvx_post_load_no_root) {
        status = QApplication::exec();
        QVX_logger::instance()->set_gui_replay_enabled(false);
    }
    delete started.engine;
    delete started.application;
    return status;
}

void qvx_log_scene_graph_backend(QQuickWindow* window)
{
    if (!window)
        return;
    const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
    qz_debug_info() << "Qt Quick graphics API:" << graphics_api_name(api);
    // With another interface there is no OpenGL context to query, and the call would only log a
    // misleading warning.
    if (api == QSGRendererInterface::OpenGL)
        log_opengl_context();
}
