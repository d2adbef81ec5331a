/*
 * Tests what the probe prints, how it ends and where its clicks land. The first two tests run it
 * through run_probe on a small git repository and read its exit code, output lines and error text.
 * The last one builds a QML window in this process, runs one click on it and compares the window's
 * own count of presses with the exit code.
 */
#include "tests/e2e/probe_run.h"
#include "tests/e2e/probe_steps.h"
#include "tests/logging/stderr_capture.h"
#include "tests/support/git_repository_fixture.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

using sorvane::probe::json_array;
using sorvane::probe::Probe_run;
using sorvane::probe::run_probe;

TEST(Ui_probe, lists_the_rows_and_the_details_of_a_clicked_commit)
{
    sorvane::test::Git_repository_fixture repository;
    // write_file reports fatal gtest failures, which leave only the function they occur in; the
    // macro makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\n"));
    repository.commit_all(QStringLiteral("First <b>change</b>"));
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "two\n"));
    const QString second = repository.commit_all(QStringLiteral("Second change"));

    const Probe_run run =
        run_probe(repository.path(), {QStringLiteral("wait"), QStringLiteral("rows:git_log_commit_list"),
                                      QStringLiteral("click:git_log_commit_list=Second change"),
                                      QStringLiteral("wait"), QStringLiteral("show:git_log_commit_details")});
    ASSERT_EQ(run.exit_code, 0) << run.errors.toStdString();
    // "rows" prints one line per commit, newest first, and "show" prints one; "wait" and "click"
    // print nothing. That makes 2 + 1 = 3.
    ASSERT_EQ(run.lines.size(), 3) << run.errors.toStdString();
    EXPECT_EQ(json_array(run.lines[0]).at(0).toString(), QStringLiteral("Second change"));
    EXPECT_EQ(json_array(run.lines[1]).at(0).toString(), QStringLiteral("First <b>change</b>"));
    const QJsonArray details = json_array(run.lines[2]);
    ASSERT_FALSE(details.isEmpty());
    EXPECT_EQ(details.at(0).toString(),
              QStringLiteral("Commit: ") + second + QStringLiteral(", Branch RevNo: 2"));
    // The step trace goes to the error output, so it does not mix with the JSON lines. Steps count
    // from 1, and "wait" counts too.
    EXPECT_TRUE(run.errors.contains("step 2 rows:git_log_commit_list"));
}

TEST(Ui_probe, ends_with_status_3_at_a_failed_step)
{
    sorvane::test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "one\n"));
    repository.commit_all(QStringLiteral("Only change"));

    const Probe_run run =
        run_probe(repository.path(),
                  {QStringLiteral("wait"), QStringLiteral("click:no_such_item"), QStringLiteral("show")});
    EXPECT_EQ(run.exit_code, 3);
    // "show" would have printed a line, so the empty output proves that the steps after the failed
    // one did not run.
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_TRUE(run.errors.contains("step 2 click:no_such_item failed: no item named \"no_such_item\""))
        << run.errors.toStdString();
}

// A small window in this process: a button-like "target" that counts its presses, and around it what a case
// puts there. The probe clicks the target; the count shows where the press landed.
struct Covered_case {
    const char* name;
    // Placed after the pane in the window, so it is stacked above the target; it can refer to the
    // target by its id.
    const char* scene;
    int exit_code;
    const char* failure;
};

TEST(Ui_probe, a_click_fails_when_something_else_lies_on_the_target)
{
    // The target spans x 20 to 80 and y 20 to 50, so its middle is at (50, 35). An item there
    // blocks the click if it draws something or accepts the press; a transparent rectangle, the
    // target's own label and mouse areas that let the press through do not. In the clipped case
    // the pane ends at x 40, so the middle lies in other_pane although the strip from 20 to 40 is
    // still visible.
    const Covered_case cases[] = {
        {"on top", "", 0, ""},
        {"its own label on it", R"(Text { parent: target; anchors.centerIn: parent; text: "Go" })", 0, ""},
        {"a clear rectangle over it", R"(Rectangle { anchors.fill: parent; color: "transparent" })", 0, ""},
        {"an opaque rectangle over it",
         R"(Rectangle { objectName: "cover"; x: 10; y: 10; width: 100; height: 60; color: "grey" })", 3,
         R"(the target is covered by "cover")"},
        {"an unnamed item over it",
         R"(Item { objectName: "sheet"; anchors.fill: parent; Rectangle { anchors.fill: parent } })", 3,
         R"(the target is covered by QQuickRectangle in "sheet")"},
        {"an input area that draws nothing over it",
         R"(MouseArea { objectName: "catcher"; anchors.fill: parent })", 3,
         R"(the target is covered by "catcher")"},
        {"an input area over it that lets presses through",
         R"(MouseArea { anchors.fill: parent; onPressed: (mouse) => mouse.accepted = false })", 0, ""},
        {"an input area over it for hovering only",
         R"(MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton })", 0, ""},
        {"a disabled input area over it", R"(MouseArea { anchors.fill: parent; enabled: false })", 0, ""},
        {"clipped away by its pane beside another",
         R"(Rectangle { objectName: "other_pane"; x: 40; width: 160; height: 100; color: "grey" })", 3,
         R"(the target is covered by "other_pane")"},
    };
    for (const Covered_case& covered : cases) {
        SCOPED_TRACE(covered.name);
        // The case's name sets the pane's width. Renamed, it would run with a pane 200 wide, where
        // other_pane still covers the middle, and pass without testing any clipping.
        const bool clipped = QByteArray(covered.name).startsWith("clipped");
        const QByteArray scene = QByteArray(R"(
            import QtQuick
            Window {
                id: window
                width: 200; height: 100; visible: true
                property int presses: 0
                Item {
                    objectName: "pane"
                    width: )") + (clipped ? "40" : "200") +
                                 R"(; height: 100; clip: true
                    Rectangle {
                        id: target
                        objectName: "target"
                        x: 20; y: 20; width: 60; height: 30; color: "steelblue"
                        MouseArea { anchors.fill: parent; onPressed: window.presses++ }
                    }
                }
                )" + covered.scene +
                                 R"(
            })";
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(scene, QUrl());
        // Declared after engine and component, so the window is destroyed before both at the end
        // of each round.
        const std::unique_ptr<QObject> root(component.create());
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(window) << component.errorString().toStdString();

        sorvane::test::Stderr_capture errors;
        auto* probe = new sorvane::probe::Ui_probe(window, {}, {QStringLiteral("click:target")}, window);
        probe->start();
        EXPECT_EQ(QCoreApplication::exec(), covered.exit_code);
        const QByteArray text = errors.text();
        // One press shows that the click went through to the target; none shows that the probe
        // gave up before it sent a press there.
        EXPECT_EQ(window->property("presses").toInt(), covered.exit_code == 0 ? 1 : 0);
        EXPECT_TRUE(text.contains(covered.failure)) << text.toStdString();
    }
}

}
