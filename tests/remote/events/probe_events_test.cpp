// remote_probe binary-events and receipts: the bridge and a peer in processes of their own, with the
// diagnostics file that the application's side writes when asked to.

#include "reply_recording.h"

#include "tests/remote/support/run_remote_probe.h"

#include "tests/corvix/support/temp_dir.h"

#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace qvx::test {
namespace {

constexpr const char* variable = "QVX_BINARY_RPC_DIAGNOSTIC_DIR";

// The probe's JSON line, run with the diagnostics variable set to `directory` (unset when none), in
// `working` when given.
QJsonObject run_probe(const QStringList& arguments, const std::optional<std::string>& directory,
                      const std::string& working = {})
{
    // The variable is removed from the inherited environment first, so that a value set in the
    // shell running the tests cannot reach a run meant to have none.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(variable);
    // Only a missing optional leaves the variable unset. An optional holding an empty string still
    // inserts it, so a caller can tell "set but empty" from "unset".
    if (directory)
        environment.insert(variable, QString::fromStdString(*directory));
    return run_remote_probe(arguments, environment, working);
}

std::vector<std::string> texts(const QJsonArray& array)
{
    std::vector<std::string> list;
    for (const QJsonValue& value : array)
        list.push_back(value.toString().toStdString());
    return list;
}

TEST(remote_events_probe, binary_events_refuses_counts_and_sizes_that_are_not_plain_numbers_in_range)
{
    // Each entry breaks one rule: a sign, trailing text, an empty value, zero, a number above the
    // 64-bit maximum of 18446744073709551615, a payload one byte over 65536, and a hold of 4 out
    // of only 3 events.
    const QStringList refused[] = {
        {"--count", "-5"},  {"--count", "4x"},  {"--count", ""},           {"--count", "0"},
        {"--count", "99999999999999999999"}, {"--count", "3", "--payload", "65537"},
        {"--count", "3", "--hold", "4"},
    };
    for (const QStringList& arguments : refused) {
        // The process is started directly because this test needs the exit code and the raw usage
        // text, whereas run_probe gives back only a JSON object.
        QProcess probe;
        probe.start(QStringLiteral(REMOTE_PROBE), QStringList{"binary-events"} + arguments);
        ASSERT_TRUE(probe.waitForFinished(30000)) << arguments.join(' ').toStdString();
        EXPECT_EQ(probe.exitCode(), 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(probe.readAllStandardOutput().contains("usage: remote_probe binary-events"))
            << arguments.join(' ').toStdString();
    }
}

TEST(remote_events_probe, binary_events_answer_each_event_and_write_the_diagnostics)
{
    corvix::test::Temp_dir directory;
    const QJsonObject answer =
        run_probe({"binary-events", "--count", "40", "--fail-first", "400", "--hold", "3"}, directory.path());
    // The 40 replies fall into three groups: index 0 carries the 400-character failure, 1 to 36
    // are empty because they succeeded, and 37 to 39 are the three held ones, answered only by
    // retirement.
    std::vector<std::string> expected(40, "");
    expected[0] = std::string(400, 'x');
    for (int held = 37; held < 40; ++held)
        expected[held] = "Binary delivery receiver was retired";
    EXPECT_EQ(texts(answer.value("replies").toArray()), expected);

    // The file name contains the pid that the probe reports about itself, so the rows read below
    // come from this run.
    const std::string file =
        directory.file("binary-rpc-" + std::to_string(answer.value("pid").toInteger()) + ".jsonl");
    const auto rows = read_json_lines(file);
    ASSERT_FALSE(rows.empty());
    for (const QJsonObject& row : rows)
        ASSERT_FALSE(row.contains("unparsed")) << row.value("unparsed").toString().toStdString();
    for (const char* event : {"first_created", "first_failure", "first_close", "final"})
        EXPECT_EQ(rows_with_event(rows, event).size(), 1u) << event;
    // The very first reply of this run is a failure, and no first_success row is expected even
    // though 36 later replies are empty.
    EXPECT_TRUE(rows_with_event(rows, "first_success").empty());
    const auto failure = rows_with_event(rows, "first_failure");
    ASSERT_EQ(failure.size(), 1u);
    // The error is stored as two hex digits a byte, so 768 digits are the first 384 bytes of the
    // 400-byte text; the rest is cut, which the truncated flag reports.
    EXPECT_EQ(failure[0].value("error_hex").toString().size(), 768);
    EXPECT_EQ(failure[0].value("error_truncated").toInteger(), 1);
    EXPECT_EQ(rows_with_event(rows, "timing").size(), 40u);
    const auto summary = rows_with_event(rows, "timing_summary");
    ASSERT_EQ(summary.size(), 1u);
    // Nothing dropped and 40 seen agree with the 40 timing rows counted above: one row for each
    // event.
    EXPECT_EQ(summary[0].value("dropped").toInteger(), 0);
    EXPECT_EQ(summary[0].value("seen").toInteger(), 40);
    const auto final_row = rows_with_event(rows, "final");
    ASSERT_EQ(final_row.size(), 1u);
    EXPECT_EQ(final_row[0].value("created").toInteger(), 40);
    // Four failures are the one made by --fail-first plus the three held replies that were
    // retired. None may remain in flight once the final row is written.
    EXPECT_EQ(final_row[0].value("failed").toInteger(), 4);
    EXPECT_EQ(final_row[0].value("in_flight").toInteger(), 0);
}

TEST(remote_events_probe, binary_events_past_their_deadline_expire_and_no_variable_writes_no_file)
{
    // The probe runs in this empty directory, so a diagnostics file written to a relative path
    // would show up in the check after the loop.
    corvix::test::Temp_dir working;
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        // The optional converts to true whenever it holds a string, even an empty one, so the
        // trace names the two cases correctly.
        SCOPED_TRACE(value ? "empty" : "unset");
        const QJsonObject answer = run_probe(
            {"binary-events", "--count", "4", "--expired", "--payload", "64"}, value, working.path());
        EXPECT_EQ(texts(answer.value("replies").toArray()),
                  std::vector<std::string>(4, "Binary delivery deadline expired"));
        const std::string name = "binary-rpc-" + std::to_string(answer.value("pid").toInteger()) + ".jsonl";
        // An empty directory joined to the file name with a slash would put the file in the root,
        // which the check of the working directory could not notice.
        EXPECT_FALSE(std::filesystem::exists("/" + name));
    }
    EXPECT_TRUE(std::filesystem::is_empty(working.path()));
}

TEST(remote_events_probe, receipts_name_the_reserved_host_only)
{
    const std::optional<std::string> unset;
    const QJsonObject answer = run_probe({"receipts"}, unset);
    const QString provenance = "Native receipt provenance does not match the reserved host";
    EXPECT_EQ(answer.value("registered").toString(), "qvx.native_receipt.accepted");
    // A wrong process, a wrong capability and a call from within the same process all get one and
    // the same text, so the answer does not tell the sender which condition failed. Only a
    // capability that was never registered is reported differently.
    EXPECT_EQ(answer.value("other_process").toString(), provenance);
    EXPECT_EQ(answer.value("other_capability").toString(), provenance);
    EXPECT_EQ(answer.value("same_process").toString(), provenance);
    EXPECT_EQ(answer.value("unregistered").toString(), "Native receipt capability is not registered");
}

} // namespace
} // namespace qvx::test
