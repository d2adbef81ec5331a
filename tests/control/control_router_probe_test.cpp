/*
 * Feeds a JSON script to the router_probe executable beside the test binary and compares its
 * standard output with one expected line per step, in step order.
 */
#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace {

QList<QByteArray> run_script(const QByteArray& script)
{
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(script);
    // Without the flush, the child process could open the file while the script still sits in this
    // process's buffer.
    file.flush();
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + "/router_probe", {"run", file.fileName()});
    EXPECT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);
    return probe.readAllStandardOutput().split('\n');
}

}

TEST(control_router_probe, a_script_prints_one_line_per_step)
{
    // Step numbers count from zero, so both awaits refer to the deferred "hold" call: the first
    // times out after 1 ms, and clearing group 0 then settles it as provider_unavailable for the
    // second.
    const QList<QByteArray> lines = run_script(R"({
        "groups": [{"namespace": "b", "classes": [{"id": "b.x", "instances": ["a"],
            "actions": [{"name": "boom", "reply": {"throw": "kaboom"}}, {"name": "hold", "reply": {"defer": "hold"}}],
            "states": [{"name": "s", "reply": {"result": {"ok": true, "payload": 3}}}]}]}],
        "steps": [
            {"op": "call_action", "class": "b.x", "name": "boom"},
            {"op": "read_state", "class": "b.x", "name": "s"},
            {"op": "call_action_async", "class": "b.x", "name": "hold", "deadline_ms": 60000},
            {"op": "await", "step": 2, "ms": 1},
            {"op": "clear", "group": 0},
            {"op": "await", "step": 2, "ms": 60000},
            {"op": "registration", "group": 0}
        ]})");
    // Stops here on short output, because the indexing below would run past the end of the list.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0],
              R"({"error":"action 'boom' handler threw: kaboom","error_code":"handler_failed","ok":false})");
    EXPECT_EQ(lines[1], R"({"ok":true,"payload":3})");
    EXPECT_EQ(lines[2], R"({"reply":true})");
    EXPECT_EQ(lines[3], R"({"timeout":true})");
    EXPECT_EQ(lines[4], R"({"ok":true,"payload":null})");
    EXPECT_EQ(
        lines[5],
        R"({"error":"Provider is no longer available.","error_code":"provider_unavailable","ok":false})");
    EXPECT_EQ(lines[6], "[]");
}
