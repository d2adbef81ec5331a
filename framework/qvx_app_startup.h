#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QApplication;
class QQmlApplicationEngine;
class QQuickWindow;
class QVX_manager_base;

struct QVX_qt_startup_options {
    QString scene_graph_backend;
    QString logging_filter_rules;
    QString quick_controls_style;
    bool debug_graphics_context = false;
};

struct QVX_app_options {
    const char* application_name = nullptr;
    const char* runtime_identity = nullptr;
    QVX_qt_startup_options qt_startup;
    bool fatal_root_creation_failure = false;
};

// The caller owns both and deletes the engine first; the engine is null when the QML runtime failed.
struct QVX_app_init_result {
    QApplication* application = nullptr;
    QQmlApplicationEngine* engine = nullptr;
};

// For a product that brings only options, its manager and what it publishes before the root file loads.
struct QVX_run_options {
    QVX_app_options app;
    std::function<QVX_manager_base*(QQmlApplicationEngine*)> manager_factory;
    QUrl root_qml_url;
    std::function<void(QQmlApplicationEngine*, QVX_manager_base*)> pre_load_hook;
};

enum QVX_post_load_result : int {
    qvx_post_load_done = 0,
    qvx_post_load_no_root = 1,
    qvx_post_load_root_not_window = 2,
};

// Must run before any Qt application object exists.
void qvx_configure_qt_startup(const QVX_qt_startup_options& options);

// Where a platform installs stand-ins for what it lacks before anything else starts; this one needs none.
void qvx_init_platform_stubs();

// Qt's command-line parser may end the process here (help, version, unknown option).
QVX_app_init_result qvx_app_init(int& argc, char** argv, const QVX_app_options& options);
// A root object that fails to create is logged as an error and written as a fatal diagnostic.
void qvx_wire_qml_engine_object_creation_logging(QQmlApplicationEngine* engine, QApplication* application);
// Once per process: the editor and remote surface types the root QML may create.
void qvx_register_pre_load_qml_types();
void qvx_pre_load_init(QQmlApplicationEngine* engine, QApplication* application, QVX_manager_base* manager);
int qvx_post_load_init(QQmlApplicationEngine* engine, QApplication* application, QVX_manager_base* manager,
                       bool fatal_on_empty_root, bool apply_visibility);
// The whole start, event loop and teardown; the exit status.
int qvx_run_app(int& argc, char** argv, const QVX_run_options& options);
// Which graphics interface Qt Quick renders with, for the log.
void qvx_log_scene_graph_backend(QQuickWindow* window);
