#include "tests/quick/qml_registrations.h"
#include "tests/quick/quick_test_support.h"

#include <QApplication>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQuickTest>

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
    sorvane::test::Quick_test_support support;
    return quick_test_main_with_setup(argc, argv, "qvx_quick_test", nullptr, &support);
}
