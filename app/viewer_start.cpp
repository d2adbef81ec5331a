/*
 * Builds the viewer step by step, runs its event loop and tears it down. run_viewer sets the
 * environment, takes the profile options, starts the Qt application and picks the repository; run
 * then creates the manager, fills the QML context, loads the root file and enters the loop. A
 * failure on the way ends in status 1. The engine is deleted before the application.
 */
#include "app/viewer_start.h"

#include "app/branch_row_positions.h"
#include "app/companion_diagnostic_routing.h"
#include "app/pool_threads.h"
#include "app/side_column_width_calculator.h"
#include "app/sorvane_diff_view.h"
#include "app/sorvane_git_log_manager.h"
#include "app/sorvane_side_column_layout_policy.h"
#include "app/start_up_repository.h"
#include "framework/profile_paths.h"
#include "framework/profile_settings.h"
#include "framework/qvx_app_startup.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"
#include "qml/viewer_qml_context.h"
#include "text/qvx_text_document_manager.h"

#include <QApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>

#include <exception>
#include <memory>
#include <optional>

namespace {

// Qt reads one rule per line. The literals are joined into one string, so a rule added at the end
// needs a line break after the one before it.
constexpr char k_logging_rules[] = "qt.qpa.fonts.warning=false\n"
                                   "qt.qml.debug=true\n"
                                   "qt.qml.binding.removal.warning=true\n"
                                   "qt.qml.binding.removal.debug=true\n"
                                   "qt.qml.compiler=true\n"
                                   "qt.qml.connections=true\n"
                                   "qt.quick.controls=true";

int run(QApplication* application, QQmlApplicationEngine* engine, const sorvane::Profile_paths& paths,
        const sorvane::Start_up_repository& repository, const sorvane::Viewer_hooks& hooks)
{
    auto policy = std::make_unique<Sorvane_side_column_layout_policy>(
        make_sorvane_side_column_width_calculator(), QString());
    const QSettings settings =
        sorvane::make_profile_settings(QStringLiteral("Brannoway"), QStringLiteral("Sorvane"));
    auto* manager = new Sorvane_git_log_manager();
    QString reason;
    // An empty reason still ends the start with status 1, only without a log entry.
    if (!manager->start_document_observation(settings, paths.recovery_draft_directory(), &reason)) {
        if (!reason.isEmpty())
            qz_error() << "Sorvane Git Log: Document observation setup failed."
                       << " cause=" << reason.toStdString();
        delete manager;
        return 1;
    }
    // Up to here the manager has no owner, which is why the failure above deletes it by hand. From
    // here on it is deleted together with the engine.
    manager->setParent(engine);
    manager->set_start_up_repository(repository);
    // An unreadable name gives no path that could be opened, so nothing is read early; the manager
    // still gets the repository above.
    if (!repository.name_unreadable)
        manager->begin_start_up_reads(repository.path);
    // The context gets a bare pointer; the policy stays owned by this function and lives past the
    // event loop.
    engine->rootContext()->setContextProperty(QStringLiteral("sorvane_side_column_layout_policy"),
                                              policy.get());
    qvx_pre_load_init(engine, application, manager);
    sorvane::publish_profile_settings_path(*engine->rootContext());
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/brannoway.ico")));
    if (hooks.engine_ready)
        hooks.engine_ready(*engine, *manager);
    const QUrl root(QStringLiteral("qrc:/qml/GitLogViewerApp.qml"), QUrl::TolerantMode);
    {
        // The root's types start loading on the QML loader thread before this thread brings up the graphics
        // stack, which the root window needs the moment it is created: the two overlap in part.
        const QQmlComponent types(engine, root, QQmlComponent::Asynchronous);
        // Neither helper is used for itself: the component is never instantiated and this window
        // is never shown.
        const QQuickWindow graphics;
    }
    engine->load(root);
    // Nothing is deleted here, since run_viewer deletes the engine and the application after
    // either outcome.
    if (qvx_post_load_init(engine, application, manager, true, true) == qvx_post_load_no_root)
        return 1;
    if (hooks.loaded)
        hooks.loaded(*engine, *manager);
    const int status = QApplication::exec();
    // Switched off while the engine and the manager still exist, before run_viewer deletes them.
    QVX_logger::instance()->set_gui_replay_enabled(false);
    return status;
}

}

namespace sorvane {

// argc is a reference because Qt removes the arguments it takes from argc and argv, and
// start_up_repository must see the shortened list.
int run_viewer(int& argc, char** argv, const Viewer_hooks& hooks)
{
    // The environment is settled before the application and the engine exist. Inherited values of
    // the two variables cleared below could otherwise override this choice.
    qputenv("QML_DISK_CACHE", "aot");
    qunsetenv("QML_FORCE_DISK_CACHE");
    qunsetenv("QML_DISABLE_DISK_CACHE");

    QString error;
    const std::optional<sorvane::Profile_command_line> command_line =
        sorvane::take_profile_command_line(argc, argv, &error);
    if (!command_line) {
        qvx_emit_fatal_diagnostic(error.toStdString());
        return 1;
    }
    // Kept in a named variable because the options store only a pointer to its bytes, which must
    // still be there when qvx_app_init runs.
    const QByteArray identity = command_line->paths().qvx_persistent_subdir().toUtf8();
    sorvane::register_diff_view_type();
    sorvane::register_branch_row_positions_type();

    QVX_app_options options;
    options.application_name = "Sorvane Git Log";
    options.runtime_identity = identity.constData();
    options.qt_startup.logging_filter_rules = QString::fromLatin1(k_logging_rules);
    options.qt_startup.quick_controls_style = QStringLiteral("Basic");
    options.fatal_root_creation_failure = true;
    sorvane::reserve_pool_threads_for_waiting_tasks();
    const QVX_app_init_result started = qvx_app_init(argc, argv, options);
    // Qt's parser has taken its options out of the vector and refused those it does not know.
    const std::optional<sorvane::Start_up_repository> repository =
        started.application ? sorvane::start_up_repository(argc, argv, &error) : std::nullopt;
    if (!repository || !started.engine) {
        // Only a refused argument has a text to show here. If the application did not start,
        // start_up_repository never ran and error says nothing about it.
        if (started.application && !repository)
            qvx_emit_fatal_diagnostic(error.toStdString());
        // Either pointer may be null here, which delete accepts.
        delete started.engine;
        delete started.application;
        QVX_logger::instance()->release_for_exit();
        return 1;
    }
    sorvane::companion::set_companion_diagnostic_sink(sorvane::route_companion_diagnostic_to_qvx);
    const int status = run(started.application, started.engine, command_line->paths(), *repository, hooks);
    // The sink is set for the time of run only and is gone before the objects below are deleted.
    sorvane::companion::set_companion_diagnostic_sink(nullptr);
    delete started.engine;
    delete started.application;
    // The last entry of the run is written: its log file closes and its lease goes with it.
    QVX_logger::instance()->release_for_exit();
    return status;
}

}
