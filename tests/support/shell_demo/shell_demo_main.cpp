#include "tests/quick/qml_registrations.h"
#include "tests/support/shell_demo/call_target_run.h"
#include "tests/support/shell_demo/demo_options.h"
#include "tests/support/shell_demo/scenario_run.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr const char* usage =
    "usage: %s --scenario NAME [--dark] [--size WxH] [--hover X,Y] [--pixel X,Y]... [--grab PNG] [--report]\n"
    "          [--ops 'JSON array of [function, arg...]'] [--dump] [--OPTION VALUE]...\n"
    "       %s --call LIB.FUNCTION 'JSON array'\n";

}

// Shows one chrome scenario and prints what it settled on, or calls one demo library function
// (one program, built as qvx_shell_demo and as chrome_gallery).
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    sorvane::test::Demo_options options;
    QString reason;
    if (!sorvane::test::parse_demo_options(application.arguments().mid(1), &options, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        std::fprintf(stderr, usage, argv[0], argv[0]);
        return 2;
    }
    sorvane::test::register_start_up_qml_types();
    QQmlEngine engine;
    sorvane::test::initialize_engine_qml_runtimes(engine);
    return options.call_target.isEmpty() ? sorvane::test::run_scenario(engine, options)
                                         : sorvane::test::run_call(engine, options);
}
