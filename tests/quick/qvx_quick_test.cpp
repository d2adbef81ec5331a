#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"

#include <QApplication>
#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <cstdio>

// One Qt Quick Test main for every QML library: each engine gets the registrations start-up would make.
namespace {

void register_qml_runtimes(QQmlEngine& engine)
{
    if (!qvx_init_qml_chrome_runtime(engine))
        std::fputs("qvx_quick_test: the chrome runtime did not start\n", stderr);
}

class Quick_test_setup : public QObject {
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine) { register_qml_runtimes(*engine); }
};

}

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Quick_test_setup setup;
    return quick_test_main_with_setup(argc, argv, "qvx_quick_test", nullptr, &setup);
}

#include "qvx_quick_test.moc"
