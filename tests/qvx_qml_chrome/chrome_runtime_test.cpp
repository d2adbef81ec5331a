/*
 * Checks that the chrome's QML module can be set up on several engines of one process. The init
 * function is called per engine, then inline QML is created to see that imports, types and
 * singletons resolve. The last test takes the module's qmldir resource away for a while, which
 * changes state shared by the whole process and has to be undone before it ends.
 */
#include "qvx_qml_chrome/qvx_native_window_frame.h"
#include "qvx_qml_chrome/qvx_qml_chrome_runtime.h"
#include "qvx_qml_chrome/qvx_system_window.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

// These functions come from Qt's resource compiler and live in the global namespace. Declared
// inside the unnamed namespace below, they would name other functions and fail to link.
int qInitResources_qvx_qml_chrome_qmldir();
int qCleanupResources_qvx_qml_chrome_qmldir();

namespace {

const QString import_path = QStringLiteral("qrc:/qvx_qml_chrome/qml");

// Kept outside the tests because a Qt message handler is a plain function pointer and cannot carry
// state.
QStringList critical_messages;

// Messages of other types or categories are dropped, so unrelated output from Qt cannot disturb
// the exact comparison.
void record_critical(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtCriticalMsg && QLatin1String(context.category) == QLatin1String("default"))
        critical_messages.append(message);
}

// Creates the root object of inline QML. The caller owns it and must destroy it before the engine.
// On a QML error the test is marked failed with the error text and null is returned, so callers
// have to check before use.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl::fromLocalFile(QStringLiteral("/chrome_runtime_test.qml")));
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

TEST(Chrome_runtime, adds_the_import_path_once_per_engine)
{
    QQmlEngine first;
    QQmlEngine second;
    ASSERT_TRUE(qvx_init_qml_chrome_runtime(first));
    // The repeated call must succeed without adding the path again.
    ASSERT_TRUE(qvx_init_qml_chrome_runtime(first));
    ASSERT_TRUE(qvx_init_qml_chrome_runtime(second));
    EXPECT_EQ(first.importPathList().count(import_path), 1);
    EXPECT_EQ(second.importPathList().count(import_path), 1);
}

TEST(Chrome_runtime, each_engine_gets_its_own_singletons_and_the_module_loads)
{
    QQmlEngine first;
    QQmlEngine second;
    ASSERT_TRUE(qvx_init_qml_chrome_runtime(first));
    ASSERT_TRUE(qvx_init_qml_chrome_runtime(second));
    const QByteArray qml = "import QtQuick\nimport QVX_Chrome 1.0\nimport QVX_Chrome.Private 1.0\n"
                           "QtObject {\n"
                           "    property QtObject system: QVX_system_window\n"
                           "    property real inward: QVX_chrome_geometry.resize_inward_extent(0)\n"
                           "    property QtObject theme: QVX_ChromeTheme {}\n"
                           "    property QtObject frame: QVX_NativeWindowFrame {}\n"
                           "    property Item snapped: QVX_DevicePixelGeometryItem {}\n"
                           "}\n";
    // Declared after the engines, so both objects are destroyed before them.
    const std::unique_ptr<QObject> in_first = create(first, qml);
    const std::unique_ptr<QObject> in_second = create(second, qml);
    ASSERT_TRUE(in_first && in_second);
    EXPECT_EQ(in_first->property("inward").toDouble(), 3.0);
    QObject* const system = in_first->property("system").value<QObject*>();
    ASSERT_TRUE(qobject_cast<qvx_qml_chrome::System_window*>(system));
    // A singleton shared between engines would give the same pointer here.
    EXPECT_NE(system, in_second->property("system").value<QObject*>());
    EXPECT_EQ(system->parent(), nullptr);
    EXPECT_EQ(in_first->property("theme").value<QObject*>()->property("titlebar").value<QColor>(),
              QColor("#202124"));
}

TEST(Chrome_runtime, without_the_qmldir_resource_reports_each_call_and_still_registers_the_types)
{
    // Unregisters the resource to stand for an application that was linked without it.
    qCleanupResources_qvx_qml_chrome_qmldir();
    critical_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(record_critical);
    QQmlEngine engine;
    const QStringList paths_before = engine.importPathList();
    const bool first = qvx_init_qml_chrome_runtime(engine);
    const bool second = qvx_init_qml_chrome_runtime(engine);
    // The handler and the resource are put back before the first check, so a failing check cannot
    // leave later tests without them.
    qInstallMessageHandler(previous);
    qInitResources_qvx_qml_chrome_qmldir();

    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    const QString expected =
        QStringLiteral("FATAL: qvx_qml_chrome resources are unavailable. The QML module resource targets "
                       "must be linked into "
                       "the application. Missing resource: :/qvx_qml_chrome/qml/QVX_Chrome/qmldir");
    // Two equal entries: the second call reports again instead of staying silent after the first
    // failure.
    EXPECT_EQ(critical_messages, QStringList({expected, expected}));
    EXPECT_EQ(engine.importPathList(), paths_before);
    // The resource is back, but this engine never received the import path, so the import has to
    // resolve through the types registered from C++.
    const std::unique_ptr<QObject> frame =
        create(engine, "import QVX_Chrome 1.0\nQVX_NativeWindowFrame {}\n");
    EXPECT_TRUE(qobject_cast<QVX_NativeWindowFrame*>(frame.get()));
}

}
