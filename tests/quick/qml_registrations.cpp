/*
 * Prepares QML tests in two stages: type registrations that hold for the whole process, and module
 * runtimes started on one engine at a time. The registrations have to be in place before an engine
 * loads QML that imports them, while the second stage is repeated for each new engine. Neither
 * function returns a result, so a module that fails to start shows only as a line on stderr.
 */
#include "tests/quick/qml_registrations.h"

#include "app/branch_row_positions.h"
#include "app/sorvane_diff_view.h"
#include "app/sorvane_git_log_manager.h"
#include "framework/path_document.h"
#include "framework/qvx_app_startup.h"
#include "framework/qvx_default_side_column_layout_policy.h"
#include "framework/qvx_qml_runtime.h"
#include "qvx_framework/qvx_framework_qml_runtime.h"
#include "qvx_logger/qvx_logger_qml_runtime.h"
#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"
#include "tests/quick/log_model_fixture.h"
#include "tests/quick/read_counter.h"
#include "tests/quick/recording_settings_store.h"
#include "tests/quick/scripted_side_column_policy.h"
#include "tests/quick/scripted_remote_surface_session.h"
#include "tests/qml/fake_git_log_manager.h"
#include "tests/qml/log_capture.h"

#include <QtQml>

#include <cstdio>

namespace sorvane::test {

void register_start_up_qml_types()
{
    // The registrations, one line each, as start-up makes them.
    sorvane::register_diff_view_type();
    sorvane::register_branch_row_positions_type();
    ensure_framework_qml_types_registered();
    qvx_register_text_layout_qml_types();
    qvx_register_pre_load_qml_types();
    qvx_register_side_column_layout_policy_qml_types();
    // Not start-up's: a settings store that tests hand to components in place of the manager.
    qmlRegisterType<Recording_settings_store>("Sorvane_Test", 1, 0, "Recording_settings_store");
    // QML creates the types registered here by itself, so each needs a constructor that can be
    // called without arguments. An object that needs something passed in, such as the support
    // object with its manager, has to reach QML as a context property instead.
    qmlRegisterType<Log_model_fixture>("Sorvane_Test", 1, 0, "Log_model_fixture");
    qmlRegisterType<Fake_git_log_manager>("Sorvane_Test", 1, 0, "Fake_git_log_manager");
    // The viewer's own root manager, for tests that must meet the real object.
    qmlRegisterType<Sorvane_git_log_manager>("Sorvane_Test", 1, 0, "Sorvane_git_log_manager");
    qmlRegisterType<Log_capture>("Sorvane_Test", 1, 0, "Log_capture");
    qmlRegisterType<Scripted_side_column_policy>("Sorvane_Test", 1, 0, "Scripted_side_column_policy");
    qmlRegisterType<Scripted_remote_surface_session>("Sorvane_Test", 1, 0, "Scripted_remote_surface_session");
    // A new test type needs its own line here, with a name that starts with a capital letter, as
    // QML demands of type names.
    qmlRegisterType<Read_counter>("Sorvane_Test", 1, 0, "Read_counter");
}

void initialize_engine_qml_runtimes(QQmlEngine& engine)
{
    // A failure does not end the set-up: the other modules still get their turn on this engine.
    if (!qvx_init_qml_chrome_runtime(engine))
        std::fputs("qvx_quick_test: the chrome runtime did not start\n", stderr);
    if (!qvx_init_framework_qml_module(engine))
        std::fputs("qvx_quick_test: the framework module did not start\n", stderr);
    if (!qvx_init_logger_qml_runtime(engine))
        std::fputs("qvx_quick_test: the logger module did not start\n", stderr);
}

}
