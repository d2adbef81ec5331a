#include "framework/runtime_paths.h"
#include "tests/quick/qml_registrations.h"
#include "tests/quick/quick_test_manager.h"
#include "tests/quick/quick_test_support.h"

#include <QApplication>
#include <QDir>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQuickTest>

#include <memory>

// Runs one QML test file (-input FILE.qml) under a QApplication, since the editor panes host widgets.
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Controls look and measure the same on every machine.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    sorvane::test::register_start_up_qml_types();

    // Test mode moves the configuration location into the home directory; the manager's state goes where
    // XDG_CONFIG_HOME points instead (each ctest test has its own), or into a directory of this run.
    QTemporaryDir scratch;
    const QString config_home = qEnvironmentVariable("XDG_CONFIG_HOME");
    set_runtime_persistent_subdir(QDir(config_home.isEmpty() ? scratch.path() : config_home)
                                      .filePath(QStringLiteral("Brannoway/qvx_quick_test")));
    auto manager = std::make_unique<sorvane::test::Quick_test_manager>();
    manager->set_persistence_path(get_persistent_directory_path());

    sorvane::test::Quick_test_support support(manager.get());
    return quick_test_main_with_setup(argc, argv, "qvx_quick_test", nullptr, &support);
}
