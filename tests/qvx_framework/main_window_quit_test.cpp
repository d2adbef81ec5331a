/*
 * Drives the close handshake between a main window and its manager and watches for the engine's
 * quit signal. Each test supplies the manager's answer as QML text, shows the window, closes it
 * and then looks at the signal count and the window's state. The first close is refused in all
 * three tests, even when the manager agrees at once; the quit follows later from the event loop.
 */
#include "tests/quick/qml_registrations.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A main window whose manager answers every close request at once, as given.
QByteArray main_window_source(const QByteArray& close_answer)
{
    // close_answer lands inside the manager object, so it has to be empty or a valid QML member.
    // There it can use close_requests and emit the two signals by name. Settings live in the
    // stored map only, so each window starts without saved ones.
    return "import QtQuick\nimport QVX_Framework 1.0\n"
           "QVX_MainWindow {\n"
           "    side_column_layout_policy: QVX_DefaultSideColumnLayoutPolicy {}\n"
           "    initial_windowed_geometry: function(available) { return {x: 10, y: 10, width: 800, height: "
           "600} }\n"
           "    manager: QtObject {\n"
           "        property var stored: ({})\n"
           "        property int close_requests: 0\n"
           "        signal application_close_ready()\n"
           "        signal application_close_cancelled()\n"
           "        function conf_get(key, fallback) { return stored[key] !== undefined ? stored[key] : "
           "fallback }\n"
           "        function conf_set(key, value) { stored[key] = value }\n" +
           close_answer +
           "    }\n"
           "}\n";
}

class Main_window_quit : public ::testing::Test {
protected:
    void SetUp() override
    {
        sorvane::test::register_start_up_qml_types();
        sorvane::test::initialize_engine_qml_runtimes(engine_);
    }

    std::unique_ptr<QQuickWindow> shown_window(const QByteArray& close_answer)
    {
        QQmlComponent component(&engine_);
        component.setData(main_window_source(close_answer),
                          QUrl::fromLocalFile(QStringLiteral("/main_window.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            // The function returns a value, so it records the failure and returns null; the
            // callers assert on the pointer.
            ADD_FAILURE() << component.status() << ' ' << component.errorString().toStdString();
            return nullptr;
        }
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Runs the work queued so far, callLater turns included, without waiting for anything else.
    static void run_queued_work()
    {
        // Work run in one turn may queue more, which the next turn picks up. The fixed number of
        // turns keeps this from looping when work keeps queueing itself.
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // The windows are local to the test bodies and so are destroyed before this engine.
    QQmlEngine engine_;
};

TEST_F(Main_window_quit, a_granted_close_quits_once_and_the_next_close_is_accepted)
{
    const auto window = shown_window(
        "        function begin_application_close() { ++close_requests; application_close_ready() }\n");
    ASSERT_TRUE(window);
    QSignalSpy quit(&engine_, &QQmlEngine::quit);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // wait() counts only signals that arrive while it runs. A quit emitted inside close() would
    // let it time out, so this also checks that the quit comes after close() has returned.
    ASSERT_TRUE(quit.wait(30000));
    run_queued_work();
    EXPECT_EQ(quit.count(), 1);
    QObject* const manager = window->property("manager").value<QObject*>();
    EXPECT_EQ(manager->property("close_requests").toInt(), 1);
    EXPECT_TRUE(window->property("application_close_granted").toBool());
    // The quit asks the windows to close once more: granted now, the window goes.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // Gives a second quit the chance to show up. The unchanged counts prove that the granted close
    // neither asks the manager again nor quits again.
    run_queued_work();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_EQ(manager->property("close_requests").toInt(), 1);
}

TEST_F(Main_window_quit, a_manager_without_a_close_protocol_quits_at_the_first_request)
{
    // The manager still has both signals but no begin_application_close(), so nothing could ever
    // answer the request; the window has to quit by itself.
    const auto window = shown_window("");
    ASSERT_TRUE(window);
    QSignalSpy quit(&engine_, &QQmlEngine::quit);
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(quit.wait(30000));
    run_queued_work();
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(Main_window_quit, a_cancelled_close_never_quits)
{
    const auto window =
        shown_window("        function begin_application_close() { application_close_cancelled() }\n");
    ASSERT_TRUE(window);
    QSignalSpy quit(&engine_, &QQmlEngine::quit);
    EXPECT_FALSE(window->close());
    // There is no signal to wait for here, so the queued work is run to let a wrong quit appear
    // before the count is read.
    run_queued_work();
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(window->property("application_close_pending").toBool());
    EXPECT_TRUE(window->isVisible());
}

}
