// Processes meeting over one private directory through corvix_probe: of many
// publishers of one name exactly one wins, and the file is whole.

#include "support/probe_child.h"
#include "support/published_record.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

// Starts corvix_probe child processes on temporary directories and checks the JSON line each one
// prints together with its exit status. The first test lets sixteen children publish the same name
// at once, then compares their reports with the directory itself: one winner, one file, and the
// winner's pid inside it. The second runs single operations one after another, where later rows
// depend on what earlier ones left behind. Logs go to a directory of their own, so they never
// appear among the published files.
TEST(corvix_files_publish, of_sixteen_processes_publishing_one_name_one_wins_and_leaves_it_whole)
{
    Temp_dir directory;
    Temp_dir logs;
    std::vector<std::unique_ptr<Probe_child>> publishers;
    // Every child is constructed before the first is read from, so that their attempts can
    // overlap.
    for (int index = 0; index < 16; ++index) {
        publishers.push_back(std::make_unique<Probe_child>(
            std::vector<std::string>{"dir", "publish", directory.path(), "ring.ctl"},
            logs.file("publisher" + std::to_string(index) + ".err")));
    }
    int published = 0;
    int already_there = 0;
    qint64 winner = 0;
    for (const auto& publisher : publishers) {
        const std::optional<QJsonObject> line = publisher->read_json();
        ASSERT_TRUE(line.has_value());
        EXPECT_TRUE((*line)["ok"].toBool()) << (*line)["error"].toString().toStdString();
        EXPECT_EQ((*line)["pid"].toInteger(), publisher->pid());
        const qint64 result = (*line)["result"].toInteger();
        // Result 0 marks the publisher that won and 1 one that found the name taken. Any other
        // value is counted nowhere, so the totals of 1 and 15 would not be met.
        if (result == 0) {
            ++published;
            winner = publisher->pid();
        }
        already_there += result == 1;
        EXPECT_EQ(publisher->wait(), std::optional<int>(0));
    }
    EXPECT_EQ(published, 1);
    EXPECT_EQ(already_there, 15);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory.path()))
        names.push_back(entry.path().filename().string());
    // The whole listing is compared, so a temporary file left by any publisher fails the test.
    EXPECT_EQ(names, std::vector<std::string>{"ring.ctl"});
    std::ifstream file(directory.file("ring.ctl"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Must hold before the memcpy below, which reads a full record from these bytes.
    ASSERT_EQ(bytes.size(), sizeof(Published_record));
    Published_record record{};
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.fingerprint, Published_record::fingerprint_value);
    // Ties the content to the process that reported success, not just to some publisher.
    EXPECT_EQ(record.pid, static_cast<std::uint64_t>(winner));
}

TEST(corvix_files_publish, the_probe_reports_each_directory_operation)
{
    Temp_dir directory;
    Temp_dir logs;
    const std::string shared = directory.file("shared");
    // Mode 0750 lets the group in, so the directory is not private and the last row expects a
    // refusal.
    ASSERT_EQ(mkdir(shared.c_str(), 0750), 0);
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        qint64 result;
        const char* error;
    };
    // The order matters: the first row creates "ring", the second fails because it exists, and the
    // third opens it.
    const Case cases[] = {
        {{"dir", "create", directory.path(), "ring"}, true, 1, ""},
        {{"dir", "create", directory.path(), "ring"}, false, 0, ""},
        {{"dir", "open", directory.path(), "ring"}, true, 64, ""},
        {{"dir", "open", directory.path(), "missing"}, false, 0, "Ring backing file is unavailable."},
        {{"dir", "publish", shared, "ring"}, false, 0, "Private ring directory is unavailable."},
    };
    for (const Case& operation : cases) {
        SCOPED_TRACE(operation.arguments[1] + " " + operation.arguments[3]);
        Probe_child probe(operation.arguments, logs.file("probe.err"));
        const std::optional<QJsonObject> line = probe.read_json();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ((*line)["ok"].toBool(), operation.ok);
        EXPECT_EQ((*line)["result"].toInteger(), operation.result);
        EXPECT_EQ((*line)["error"].toString().toStdString(), operation.error);
        // The expected value is a raw wait status, not an exit code: W_EXITCODE(1, 0) is 256 on
        // Linux.
        EXPECT_EQ(probe.wait(), std::optional<int>(W_EXITCODE(operation.ok ? 0 : 1, 0)));
    }
}

} // namespace
} // namespace corvix::test
