/*
 * Checks what the framework sets up when an application starts: the objects handed to a QML engine
 * through context properties and the theme singleton, the way QML warnings and failed roots reach
 * the log, and the refusal to run without the framework's resources. Three helpers are tried as
 * well: screen geometry, the graphics failure monitor and the pixel-aligned flickable. Where a
 * test uses a manager, it declares it before the engine, so the engine is destroyed first and
 * never holds a dangling manager. Log checks need the recorder to exist before the step that logs.
 */
#include "framework/qvx_app_startup.h"
#include "framework/qvx_graphics_failure_monitor.h"
#include "framework/qvx_manager_base.h"
#include "framework/qvx_provider_color_service.h"
#include "framework/qvx_qml_runtime.h"
#include "framework/qvx_qml_utils.h"
#include "framework/qvx_screen_geometry.h"
#include "framework/qvx_startup_objects.h"
#include "logging/fatal_diagnostics.h"

#include "tests/logging/logger_test_support.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Registers the framework module's qmldir before main; a test takes it away to see the start-up refuse.
int qCleanupResources_qmake_QVX_Framework();

namespace {

// Both hooks do nothing, so what the tests see, such as the utilities and the dark mode, comes
// from QVX_manager_base itself.
class Idle_manager : public QVX_manager_base {
public:
    void prepare_for_exit() override {}

protected:
    void bootstrap_impl() override {}
};

// A property that was never set and one that was set to null both come back as null here, so a
// comparison with nullptr does not tell the two apart.
QObject* context_object(QQmlEngine& engine, const char* name)
{
    return engine.rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>();
}

// The text must match exactly once the first prefix_length characters are skipped, and only
// entries of level error count; the same text logged as a warning is not found.
bool logged_error(const sorvane::test::Recorded_entries& log, const QString& text)
{
    return std::any_of(log.entries.cbegin(), log.entries.cend(), [&text](const Log_entry& entry) {
        return entry.level == Log_entry::error && entry.text.mid(entry.prefix_length) == text;
    });
}

TEST(Startup_objects, each_engine_gets_one_colour_service_and_the_manager_with_its_utilities)
{
    Idle_manager manager;
    // A QPointer turns null when its object is deleted, which lets the check after the inner scope
    // ask about the service without touching freed memory.
    QPointer<QVX_provider_color_service> first_service;
    {
        QQmlEngine engine;
        qvx_wire_startup_context_properties(&engine, &manager);
        first_service = ensure_provider_color_service(&engine);
        EXPECT_EQ(ensure_provider_color_service(&engine), first_service.data());
        EXPECT_EQ(context_object(engine, "qvx_startup_provider_color_service"), first_service.data());
        EXPECT_EQ(context_object(engine, "qvx_startup_manager"), &manager);
        EXPECT_EQ(context_object(engine, "qvx_startup_utils"), manager.utils());
        EXPECT_EQ(manager.utils()->parent(), &manager);

        // The second engine is made while the first still lives. Were the first gone, the
        // allocator could hand out the same address again and the comparison of the two services
        // would mean nothing.
        QQmlEngine second;
        qvx_wire_startup_context_properties(&second, nullptr);
        EXPECT_NE(ensure_provider_color_service(&second), first_service.data());
        EXPECT_EQ(context_object(second, "qvx_startup_manager"), nullptr);
        EXPECT_EQ(context_object(second, "qvx_startup_utils"), nullptr);
    }
    EXPECT_TRUE(first_service.isNull()) << "the service goes with its engine";

    // The manager becomes the parent of the object it is given and so deletes it; the test must
    // not. Passing null afterwards changes nothing, so utils() keeps returning the last real
    // object.
    auto* replacement = new QVX_qml_utils;
    manager.set_utils(replacement);
    EXPECT_EQ(manager.utils(), replacement);
    EXPECT_EQ(replacement->parent(), &manager);
    manager.set_utils(nullptr);
    EXPECT_EQ(manager.utils(), replacement);
}

TEST(Startup_objects, the_theme_singleton_gets_the_start_up_objects_and_follows_the_managers_dark_mode)
{
    Idle_manager manager;
    QQmlApplicationEngine engine;
    ASSERT_TRUE(qvx_init_framework_qml_runtime(engine));
    QObject* globals = qvx_wire_globals_singleton(&engine, &manager);
    // The property reads below go through this pointer, so the test has to stop here if the
    // singleton is missing.
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->property("manager").value<QObject*>(), &manager);
    EXPECT_EQ(globals->property("utils").value<QObject*>(), manager.utils());
    EXPECT_EQ(globals->property("provider_color_service").value<QObject*>(),
              ensure_provider_color_service(&engine));
    EXPECT_EQ(globals->property("dark_mode").toBool(), manager.dark_mode());

    engine.loadData("import QtQuick\nWindow {}\n");
    ASSERT_EQ(qvx_post_load_init(&engine, qApp, &manager, false, false), qvx_post_load_done);
    // Both values are worked out before the loop starts, from the mode the manager has then.
    // Starting from light, the passes set dark and then light again, so each pass is a real change
    // whatever the initial mode is.
    for (const bool dark : {!manager.dark_mode(), manager.dark_mode()}) {
        manager.set_dark_mode(dark);
        EXPECT_EQ(globals->property("dark_mode").toBool(), dark) << "the theme follows the manager";
    }
}

TEST(Startup_objects, without_a_manager_the_theme_singleton_gets_only_the_colour_service)
{
    QQmlEngine engine;
    ASSERT_TRUE(qvx_init_framework_qml_runtime(engine));
    QObject* globals = qvx_wire_globals_singleton(&engine, nullptr);
    ASSERT_TRUE(globals);
    EXPECT_EQ(globals->property("manager").value<QObject*>(), nullptr);
    EXPECT_EQ(globals->property("utils").value<QObject*>(), nullptr);
    EXPECT_EQ(globals->property("provider_color_service").value<QObject*>(),
              ensure_provider_color_service(&engine));
}

TEST(Startup_objects, qml_warnings_reach_the_log_with_their_location)
{
    QQmlEngine engine;
    qvx_wire_qml_engine_warnings(&engine, qApp, false);
    sorvane::test::Recorded_entries log;
    QQmlComponent component(&engine);
    // The URL only names the inline source; no such file has to exist. It gives the warning a
    // location that the check below can look for.
    const QUrl url(QStringLiteral("file:///warned.qml"));
    // missing_name is not defined anywhere, so the binding throws while it is evaluated. QML
    // reports that as a warning and still creates the item, which is why create() is expected to
    // succeed.
    component.setData("import QtQuick\nItem { property int wanted: missing_name.value }\n", url);
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    // The entry is waited for, so the test does not depend on it being in the log as soon as
    // create() returns. Only the start of the text is compared, as the line, column and wording
    // follow the URL.
    ASSERT_TRUE(sorvane::test::wait_until([&] {
        for (const Log_entry& entry : log.entries) {
            if (entry.level == Log_entry::debug_warning &&
                entry.text.mid(entry.prefix_length).startsWith(QStringLiteral("[qml]") + url.toString()))
                return true;
        }
        return false;
    }));
}

TEST(Startup_objects, a_root_that_fails_to_create_is_logged_and_written_as_a_fatal_diagnostic)
{
    QTemporaryDir directory;
    const QString fatal_file = directory.filePath(QStringLiteral("fatal.log"));
    ASSERT_TRUE(qvx_set_fatal_diagnostic_path(fatal_file));
    sorvane::test::Recorded_entries log;
    QQmlApplicationEngine engine;
    qvx_wire_qml_engine_object_creation_logging(&engine, qApp);
    const QUrl url(QStringLiteral("file:///broken_root.qml"));
    // Assigning a property that Window does not have is an error of the component, not a warning
    // as with an undefined name in a binding, so no root object comes into being.
    engine.loadData("import QtQuick\nWindow { missing_property: 1 }\n", url);
    qvx_set_fatal_diagnostic_path(QString());

    EXPECT_TRUE(engine.rootObjects().isEmpty());
    // The two texts differ by one character: the log entry has the URL straight after the colon,
    // the fatal file has a space between them.
    EXPECT_TRUE(logged_error(log, QStringLiteral("QML root object creation failed:") + url.toString()));
    EXPECT_EQ(sorvane::test::read_file(fatal_file),
              "FATAL: QML root object creation failed: " + url.toString().toUtf8() + "\n");
}

// In a process of its own: application fonts would otherwise already be there from other tests.
TEST(Startup_objects_death, a_missing_framework_resource_is_fatal_before_any_font_is_registered)
{
    // This style starts the test binary anew for the child and runs only this test there, whereas
    // a plain fork would inherit the fonts and resources of the tests before it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString message = QStringLiteral(
        "qvx_framework resources are unavailable. The automatic Q_INIT_RESOURCE failed -- this should not "
        "happen. Missing resource: :/qvx_framework/qml/QVX_Framework/qmldir");
    // The status is found before the exit, so that the engine is gone by then and leaves nothing behind.
    const auto status = [&message] {
        QTemporaryDir directory;
        qvx_set_fatal_diagnostic_path(directory.filePath(QStringLiteral("fatal.log")));
        // This runs in the child process only, so the resources stay registered for the other
        // tests.
        qCleanupResources_qmake_QVX_Framework();
        sorvane::test::Recorded_entries log;
        QQmlEngine engine;
        // Each way to go wrong has its own exit status: 1 when the set-up succeeds without its
        // resource, 2 when the error is not logged, 3 when a font was registered all the same.
        if (qvx_init_framework_qml_runtime(engine))
            return 1;
        if (!logged_error(log, message))
            return 2;
        // Application fonts get their ids from 0 on.
        return QFontDatabase::applicationFontFamilies(0).isEmpty() ? 0 : 3;
    };
    // The last argument is a pattern matched against the child's standard error, hence the escaped
    // dots; the log comparison inside the lambda uses the plain text.
    EXPECT_EXIT(std::exit(status()),
        testing::ExitedWithCode(0),
        "FATAL: qvx_framework resources are unavailable\\. The automatic Q_INIT_RESOURCE failed -- this "
        "should not happen\\. Missing resource: :/qvx_framework/qml/QVX_Framework/qmldir");
}

TEST(Startup_objects, screen_geometry_describes_every_screen_and_the_window_screen)
{
    const QVX_Screen_geometry geometry;
    const QVariantList screens = geometry.screens();
    ASSERT_EQ(screens.size(), QGuiApplication::screens().size());
    EXPECT_EQ(screens[0].toMap().value("geometry").toRect(), QGuiApplication::screens()[0]->geometry());
    // Without a window the answer is an empty map, not the data of some default screen.
    EXPECT_TRUE(geometry.current_screen(nullptr).isEmpty());
    QQuickWindow window;
    EXPECT_EQ(geometry.current_screen(&window).value("availableGeometry").toRect(),
              window.screen()->availableGeometry());
}

TEST(Startup_objects, the_graphics_monitor_keeps_the_first_failure_and_hides_its_window)
{
    QVX_Graphics_failure_monitor monitor;
    QSignalSpy detected(&monitor, &QVX_Graphics_failure_monitor::failure_detected);
    QQuickWindow window;
    window.show();
    monitor.watch_window(&window);
    // A detail of nothing but blanks is replaced by a general sentence, so a failure has a text to
    // show even when none was supplied.
    monitor.capture_failure(&window, QStringLiteral("  "));
    EXPECT_TRUE(monitor.failed());
    EXPECT_EQ(monitor.failure_detail(),
              QStringLiteral("Qt Quick reported a scene-graph initialization failure."));
    EXPECT_FALSE(window.isVisible());
    // A later failure changes neither the detail nor the number of signals, and ending the watch
    // further down does not clear the failed state.
    monitor.capture_failure(&window, QStringLiteral("second"));
    EXPECT_EQ(monitor.failure_detail(),
              QStringLiteral("Qt Quick reported a scene-graph initialization failure."));
    EXPECT_EQ(detected.count(), 1);
    monitor.stop_watching();
    EXPECT_TRUE(monitor.failed());
}

TEST(Startup_objects, a_pixel_aligned_flickable_settles_on_a_whole_pixel_inside_its_bounds)
{
    // The types have to be registered before the component is compiled, or the import of
    // QVX_Framework.Private would fail.
    ensure_framework_qml_types_registered();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QVX_Framework.Private 1.0\n"
                      "QVX_PixelAlignedFlickable { width: 100; height: 100; contentHeight: 1000 }\n",
                      QUrl());
    std::unique_ptr<QObject> created(component.create());
    auto* flickable = qobject_cast<QQuickItem*>(created.get());
    ASSERT_TRUE(flickable) << component.errorString().toStdString();

    // With a content height of 1000 and a view of 100, contentY may run from 0 to 900. The
    // starting points all lie inside that range, so only the rounding moves them: 10.5 goes up to
    // 11, 250.4 down to 250, and 99 stays.
    const struct {
        bool pixel_aligned;
        qreal from;
        qreal settled;
    } cases[] = {{true, 10.5, 11.0}, {true, 250.4, 250.0}, {true, 99.0, 99.0}};
    for (const auto& c : cases) {
        flickable->setProperty("pixelAligned", c.pixel_aligned);
        flickable->setProperty("contentY", c.from);
        // contentY is read right after the call with no event loop in between, so the flickable
        // has to settle at once and not by an animation.
        QMetaObject::invokeMethod(flickable, "returnToBounds");
        EXPECT_DOUBLE_EQ(flickable->property("contentY").toDouble(), c.settled) << c.from;
    }
}

}
