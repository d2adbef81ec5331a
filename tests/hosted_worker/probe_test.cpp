/*
 * Runs the probe executable as a child process and checks its exit code and the JSON object it
 * prints. Each test hands an argument list, and sometimes standard input, to run_probe() and
 * compares the returned answer with fixed values or bounds. A refused input is mostly a normal
 * answer with exit code 0 and "ok" false, while a malformed command line exits with 1. The tests
 * share no state: those that need a directory make a temporary one, and the binary window test
 * also reads the file the probe leaves there.
 */
#include "plugin_fixture.h"
#include "tests/corvix/support/scoped_environment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

// The defaults are the answer for a probe that did not start or finish: -1 matches neither the 0
// nor the 1 the tests expect, so a hang cannot pass as a refusal. The json is empty when the
// output is not a JSON object.
struct Probe_answer {
    int exit_code = -1;
    bool crashed = false;
    QByteArray output;
    QJsonObject json;
};

Probe_answer run_probe(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess probe;
    // The arguments go to the process as a list without a shell, so JSON with quotes and spaces
    // arrives unchanged.
    probe.start(QStringLiteral(HOSTED_WORKER_PROBE), arguments);
    probe.write(input);
    // A command that reads its input to the end would otherwise wait until the timeout.
    probe.closeWriteChannel();
    // False also when the probe could not be started. After a timeout the QProcess destructor
    // kills the child.
    if (!probe.waitForFinished(60000))
        return {};
    const QByteArray output = probe.readAllStandardOutput();
    return {probe.exitCode(), probe.exitStatus() == QProcess::CrashExit, output,
            QJsonDocument::fromJson(output).object()};
}

// The calls are counted per round and not per thread: 1000 calls in 2 rounds make 2000. How they
// split into ran, refused and cancelled depends on timing, so only their sum is fixed.
TEST(hosted_worker_gate_probe, gate_stress_accounts_for_every_call)
{
    const Probe_answer answer =
        run_probe({"gate-stress", "--threads", "8", "--calls", "1000", "--rounds", "2"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    EXPECT_EQ(answer.output.count('\n'), 1);
    const QJsonObject& j = answer.json;
    // QJsonObject returns its keys sorted, so this list has to be alphabetical; a key added to the
    // answer fails here until it is listed.
    EXPECT_EQ(j.keys(), (QStringList{"calls", "cancelled", "counters_left", "drained_action_runs",
                                     "drained_off_owner", "late_bodies", "ran", "refused", "rounds"}));
    EXPECT_EQ(j["rounds"].toInt(), 2);
    EXPECT_EQ(j["calls"].toInt(), 2000);
    EXPECT_EQ(j["ran"].toInt() + j["refused"].toInt() + j["cancelled"].toInt(), 2000);
    EXPECT_EQ(j["drained_action_runs"].toInt(), 2);
    EXPECT_EQ(j["drained_off_owner"].toInt(), 0);
    EXPECT_EQ(j["late_bodies"].toInt(), 0);
    EXPECT_EQ(j["counters_left"].toInt(), 0);
}

TEST(hosted_worker_gate_probe, gate_stress_refuses_bad_options)
{
    // In order: a zero count, missing options, an unknown option and an unknown command. Each must
    // still print a JSON object with "error" on standard output.
    for (const QStringList& arguments :
         {QStringList{"gate-stress", "--threads", "0", "--calls", "1", "--rounds", "1"},
          QStringList{"gate-stress", "--threads", "2"},
          QStringList{"gate-stress", "--calls", "1", "--rounds", "1", "--speed", "2"},
          QStringList{"unknown"}}) {
        const Probe_answer answer = run_probe(arguments);
        EXPECT_EQ(answer.exit_code, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(answer.json.contains("error")) << arguments.join(' ').toStdString();
    }
}

TEST(hosted_worker_services_probe, services_codes_per_state)
{
    const Probe_answer answer = run_probe({"services"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    const struct {
        const char* state;
        int code;
    } states[] = {{"null_context", 3}, {"invalidated", 4}, {"torn_down", 5}};
    for (const auto& state : states) {
        const QJsonObject codes = answer.json[state.state].toObject();
        // A missing state reads as an empty object, and the loop below would then pass without
        // comparing anything; the count prevents that.
        EXPECT_EQ(codes.size(), 14) << state.state;
        for (auto code = codes.begin(); code != codes.end(); ++code)
            EXPECT_EQ(code.value().toInt(), state.code) << state.state << " " << code.key().toStdString();
    }
    // The count does not tell which names are among the 14, so one that belongs there and one that
    // does not are checked by name.
    EXPECT_TRUE(answer.json["torn_down"].toObject().contains("request_event_binary_credit"));
    EXPECT_FALSE(answer.json["torn_down"].toObject().contains("cancel_event_binary_credit"));
}

TEST(hosted_worker_package_probe, package_and_envelope_answers)
{
    // An existing directory without a qvx_package.json, for the row that expects the open to fail.
    QTemporaryDir empty;
    // The envelope rows fix three rules: "007" stays a string with its zeros, the payload comes
    // back without its spaces, and "qvx." is refused at the start of a key, even inside an array,
    // but allowed in a value such as "qvx.x".
    const struct {
        QStringList arguments;
        QByteArray input;
        QJsonObject expected;
    } cases[] = {
        {{"package", test_package("tp_full")},
         {},
         {{"ok", true}, {"error", ""}, {"mask", 63}, {"has_runtime_controls", true}}},
        {{"package", test_package("tp_schema_mismatch")},
         {},
         {{"ok", true}, {"error", ""}, {"mask", 2}, {"has_runtime_controls", false}}},
        {{"package", empty.path()},
         {},
         {{"ok", false},
          {"error", "failed to open qvx_package.json"},
          {"mask", 0},
          {"has_runtime_controls", false}}},
        {{"envelope"},
         R"({"framework":{"session_id":"007"},"product":{"payload":{ "a" : [1, "qvx.x"] }}})",
         {{"ok", true}, {"error", ""}, {"session_id", "007"}, {"payload_json", R"({"a":[1,"qvx.x"]})"}}},
        {{"envelope"},
         R"({"framework":{"session_id":"1"},"product":{"payload":{"a":[{"qvx.b":1}]}}})",
         {{"ok", false},
          {"error", "product.payload contains a reserved qvx. key"},
          {"session_id", ""},
          {"payload_json", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Probe_answer answer = run_probe(c.arguments, c.input);
        EXPECT_EQ(answer.exit_code, 0);
        EXPECT_EQ(answer.json, c.expected) << answer.output.toStdString();
    }
}

TEST(hosted_worker_headless_probe, headless_answers_and_the_library_is_gone_after)
{
    const auto envelope = [](const QJsonObject& payload) {
        return QString::fromUtf8(test_envelope(payload));
    };
    // Failed rows expect still_mapped to be false too, so the library must also be gone after an
    // error. In the third row the payload scripts the outcome: result 5 and error "boom" for
    // qvx_create come back as code and error.
    const struct {
        QStringList arguments;
        QJsonObject expected;
    } cases[] = {
        {{"headless", test_package("tp_full")},
         {{"ok", true}, {"code", 0}, {"error", ""}, {"still_mapped", false}}},
        {{"headless", test_package("tp_no_create")},
         {{"ok", false}, {"code", 6}, {"error", "missing qvx_create export"}, {"still_mapped", false}}},
        {{"headless", test_package("tp_minimal"), "--envelope",
          envelope({{"results", QJsonObject{{"qvx_create", QJsonArray{5}}}},
                    {"errors", QJsonObject{{"qvx_create", "boom"}}}})},
         {{"ok", false}, {"code", 5}, {"error", "boom"}, {"still_mapped", false}}},
        {{"headless", test_package("tp_minimal"), "--envelope", "{}"},
         {{"ok", false},
          {"code", 6},
          {"error", "framework.session_id must be a decimal string"},
          {"still_mapped", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Probe_answer answer = run_probe(c.arguments);
        EXPECT_EQ(answer.exit_code, 0);
        EXPECT_EQ(answer.json, c.expected) << answer.output.toStdString();
    }
    // The abort takes the probe itself down. Empty output means that no answer had been written by
    // the time qvx_on_stop ran.
    const Probe_answer aborted = run_probe(
        {"headless", test_package("tp_minimal"), "--envelope", envelope({{"abort_in", "qvx_on_stop"}})});
    EXPECT_TRUE(aborted.crashed);
    EXPECT_TRUE(aborted.output.isEmpty());
    EXPECT_EQ(run_probe({"headless"}).exit_code, 1);
    EXPECT_EQ(run_probe({"headless", test_package("tp_minimal"), "--envelope"}).exit_code, 1);
}

}
}

namespace hosted_worker_test {
namespace {

TEST(hosted_worker_provider_probe, provider_race_rounds)
{
    const Probe_answer answer = run_probe({"provider-race", "--rounds", "20"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    const QJsonObject& j = answer.json;
    EXPECT_EQ(j.keys(), (QStringList{"drain_skipped_logs", "late_subscribe_codes", "max_return_ms", "rounds",
                                     "subscriptions_left"}));
    EXPECT_EQ(j["rounds"].toInt(), 20);
    // A removal that waited would never return (the delivery it waited for waits for it); the probe's
    // watchdog gives up after 10 s.
    EXPECT_LT(j["max_return_ms"].toDouble(), 3000.0);
    // One skipped log and one late subscribe code are expected for each of the 20 rounds.
    EXPECT_EQ(j["drain_skipped_logs"].toInt(), 20);
    // The parentheses matter: QVariantList(20, 5) is twenty entries of 5, while braces would make
    // the two entries 20 and 5.
    EXPECT_EQ(j["late_subscribe_codes"].toArray(), QJsonArray::fromVariantList(QVariantList(20, 5)));
    EXPECT_EQ(j["subscriptions_left"].toInt(), 0);
    EXPECT_EQ(run_probe({"provider-race", "--rounds", "0"}).exit_code, 1);
}

}
}

namespace hosted_worker_test {
namespace {

TEST(hosted_worker_framebuffer_probe, reports_the_store_and_removes_its_file)
{
    QTemporaryDir directory;
    // In the accepted rows the file is three slots plus 72 bytes: 3 * 192 + 72 = 648 and 3 *
    // 8294592 + 72 = 24883848. Refused sizes report zeros and an empty mode.
    const struct {
        const char* width;
        const char* height;
        bool ok;
        qint64 slot_size, file_size;
        const char* mode;
    } cases[] = {
        {"1", "1", true, 192, 648, "0600"},
        {"1920", "1080", true, 8294592, 24883848, "0600"},
        {"32768", "32768", false, 0, 0, ""},
        {"1", "0", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Probe_answer answer = run_probe({"framebuffer", c.width, c.height, "--dir", directory.path()});
        ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
        const QJsonObject& j = answer.json;
        EXPECT_EQ(j.keys(), (QStringList{"file_size", "mode", "ok", "slot_size"}));
        EXPECT_EQ(j["ok"].toBool(), c.ok);
        EXPECT_EQ(j["slot_size"].toInteger(), c.slot_size);
        EXPECT_EQ(j["file_size"].toInteger(), c.file_size);
        EXPECT_EQ(j["mode"].toString(), c.mode);
        // The rows share one directory, so a file left by one would fail the later ones as well.
        // Refused sizes must leave nothing either.
        EXPECT_TRUE(QDir(directory.path()).isEmpty());
    }
    // A relative directory is refused.
    EXPECT_FALSE(run_probe({"framebuffer", "1", "1", "--dir", "relative"}).json["ok"].toBool());
    // A missing height, a height that is no number and --dir without a value are command line
    // errors, unlike the relative directory above, which gets an answer.
    for (const QStringList& arguments :
         {QStringList{"framebuffer", "1"}, QStringList{"framebuffer", "1", "x"},
          QStringList{"framebuffer", "1", "1", "--dir"}})
        EXPECT_EQ(run_probe(arguments).exit_code, 1) << arguments.join(' ').toStdString();
}

}
}

namespace hosted_worker_test {
namespace {

TEST(hosted_worker_binary_window_probe, every_call_is_admitted_after_waiting_for_credit_and_recorded)
{
    QTemporaryDir directory;
    // The child inherits this process's environment, so the variable has to be set before
    // run_probe() starts it.
    const corvix::test::Scoped_environment environment("QVX_BINARY_RPC_DIAGNOSTIC_DIR",
                                                       directory.path().toStdString());
    const Probe_answer answer = run_probe({"binary-window", "--calls", "20", "--reply-ms", "200"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    const QJsonObject& j = answer.json;
    EXPECT_EQ(j.keys(), (QStringList{"admitted", "backpressure", "completed"}));
    EXPECT_EQ(j["admitted"].toInt(), 20);
    EXPECT_EQ(j["completed"].toInt(), 20);
    // How often a call has to wait depends on timing; at least one must, or the window was never
    // full.
    EXPECT_GE(j["backpressure"].toInt(), 1);

    const QStringList files = QDir(directory.path()).entryList(QDir::Files);
    // Stops the test here, since files[0] is read next.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith("binary-rpc-") && files[0].endsWith(".jsonl")) << files[0].toStdString();
    QFile file(directory.filePath(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList milestones;
    QList<QJsonObject> summaries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        const QString event = row["event"].toString();
        // The part after the last newline is empty and would otherwise be added as a milestone
        // with no name. Plain "timing" rows are passed over unchecked.
        if (event == "timing_summary")
            summaries.append(row);
        else if (event != "timing" && !line.isEmpty())
            milestones.append(event);
    }
    // Both order and number count: each milestone appears once although 20 calls were made, and
    // the first backpressure comes before the first success.
    EXPECT_EQ(milestones, (QStringList{"first_admission", "first_backpressure", "first_success",
                                       "first_reuse", "window_reused", "first_close", "final"}));
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0]["capacity"].toInteger(), 32768);
    EXPECT_EQ(summaries[0]["seen"].toInteger(), 20);

    for (const QStringList& arguments : {QStringList{"binary-window", "--calls", "0", "--reply-ms", "1"},
                                         QStringList{"binary-window", "--calls", "1"}})
        EXPECT_EQ(run_probe(arguments).exit_code, 1) << arguments.join(' ').toStdString();
}

TEST(hosted_worker_session_object, a_qml_engine_makes_the_registered_type_with_its_defaults_and_override_rule)
{
    const Probe_answer plain = run_probe({"session-defaults"});
    ASSERT_EQ(plain.exit_code, 0) << plain.output.toStdString();
    // The whole object is compared, so a property added to the session class fails here until its
    // default is listed. The override counts must be absent without --overrides.
    const QJsonObject expected{{"host_executable_path", ""}, {"worker_dll_path", ""},
                               {"worker_start_payload", ""}, {"session_id", 1},
                               {"auto_restart_enabled", false}, {"max_auto_restarts", 3},
                               {"restart_cooldown_ms", 500}, {"host_environment_overrides", QJsonArray()},
                               {"phase", 0}, {"starting", false},
                               {"running", false}, {"last_error", ""}};
    EXPECT_EQ(plain.json, expected);
    EXPECT_TRUE(plain.json["phase"].isDouble());

    // Six entries go in and two stay: the repeated "A=1" appears once, "", "=x" and "B" are
    // dropped, and "C=" is kept with its empty value. Only two log warnings are expected for the
    // four that go, and one notification for the whole write.
    const Probe_answer written =
        run_probe({"session-defaults", "--overrides", R"(["A=1","A=1","","=x","B","C="])"});
    ASSERT_EQ(written.exit_code, 0) << written.output.toStdString();
    EXPECT_EQ(written.json["host_environment_overrides"].toArray(), (QJsonArray{"A=1", "C="}));
    // The default of -1 keeps a missing key apart from a real count of 0 in the failure message.
    EXPECT_EQ(written.json["override_notifies"].toInt(-1), 1);
    EXPECT_EQ(written.json["override_warnings"].toInt(-1), 2);

    // An object instead of a list, an entry that is no string, and an unknown option.
    for (const QStringList& arguments : {QStringList{"session-defaults", "--overrides", "{}"},
                                         QStringList{"session-defaults", "--overrides", "[1]"},
                                         QStringList{"session-defaults", "--speed", "2"}}) {
        const Probe_answer refused = run_probe(arguments);
        EXPECT_EQ(refused.exit_code, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(refused.json.contains("error")) << arguments.join(' ').toStdString();
    }
}

}
}
