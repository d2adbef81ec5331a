// remote_probe adapter: the adapter driven as a hosted worker session drives it, with a worker host's stand-in
// in a process of its own that announces its store, floods frame notices and reports what its input receiver
// decoded.

#include "tests/corvix/support/temp_dir.h"
#include "tests/remote/support/run_remote_probe.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qvx::test {
namespace {

// The probe's answer; its framebuffer files go to `directory`.
QJsonObject run_adapter_probe(const QStringList& arguments, const std::string& directory)
{
    // The variable is changed in a copy of the environment, so the probe's files go to the test's
    // directory and this process keeps its own setting.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", QString::fromStdString(directory));
    return run_remote_probe(QStringList{"adapter"} + arguments, environment);
}

std::vector<std::string> texts(const QJsonArray& array)
{
    std::vector<std::string> list;
    for (const QJsonValue& value : array)
        list.push_back(value.toString().toStdString());
    return list;
}

// Five recorded states and three further messages make a replay of 8; with 200 racing moves the
// host has to report 208 entries, none lost and none in between.
TEST(remote_adapter_peer, the_host_sees_the_replay_before_any_racing_input_and_one_frame_signal_per_flood)
{
    corvix::test::Temp_dir directory;
    const QJsonObject answer = run_adapter_probe({"--record", "scale=2,size=300x200,visible=1,dark=1,focus=1",
                                                  "--racing-inputs", "200", "--frame-flood", "10000"},
                                                 directory.path());
    const std::vector<std::string> peer = texts(answer["peer"].toArray());
    ASSERT_EQ(peer.size(), 208u);
    EXPECT_EQ(std::vector<std::string>(peer.begin(), peer.begin() + 8),
              std::vector<std::string>(
                  {"state:4", "state:1", "state:3", "state:5", "state:2", "touch:0", "drop:0", "state:7"}));
    EXPECT_EQ(std::vector<std::string>(peer.begin() + 8, peer.end()), std::vector<std::string>(200, "input:1"));
    // The 10,000 notices collapse into one signal, so a fast producer cannot fill the
    // application's event queue with repaints.
    EXPECT_EQ(answer["frame_ready_signals"].toInt(), 1);
    const std::string framebuffer = answer["framebuffer"].toString().toStdString();
    // Position 0 makes this a prefix check: the store lies directly in the directory given through
    // TMPDIR.
    EXPECT_EQ(framebuffer.rfind(directory.path() + "/ui_surface_", 0), 0u) << framebuffer;
    EXPECT_FALSE(answer["file_after_disconnect"].toBool()) << "the crashed host's store is removed";
}

TEST(remote_adapter_peer, the_hosts_first_one_way_notice_arrives)
{
    // The notice's id is resolved by name at the coordinator on first use, through the same ring the notice
    // is written to.
    corvix::test::Temp_dir directory;
    // Each round is a new probe run, so the name is resolved for the first time again. With a
    // single notice there is no later one that could hide the loss of the first.
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(run_adapter_probe({"--frame-flood", "1"}, directory.path())["frame_ready_signals"].toInt(), 1);
}

TEST(remote_adapter_peer, a_disconnect_removes_only_a_crashed_hosts_own_store)
{
    corvix::test::Temp_dir directory;
    const std::string victim = directory.file("victim.txt");
    std::ofstream(victim) << "keep me";
    // The link is named like a store, so its name alone would not keep it from being removed; what
    // it points to is an unrelated file.
    const std::string link = directory.file("ui_surface_1_x_1_gen1_surf1.qrui");
    std::filesystem::create_symlink(victim, link);
    const std::string foreign = directory.file("notes.txt");
    std::ofstream(foreign) << "mine";

    struct Case {
        const char* name;
        QStringList arguments;
        bool file_after;
    };
    const Case cases[] = {
        {"its store after a crash", {"--disconnect", "host_ended"}, false},
        {"its store on a close", {"--disconnect", "closed"}, true},
        {"a reported link", {"--surface-path", QString::fromStdString(link)}, true},
        {"a reported file of another name", {"--surface-path", QString::fromStdString(foreign)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject answer = run_adapter_probe(c.arguments, directory.path());
        // No state was recorded here, so the replay shrinks to the three messages that are sent
        // regardless. It also shows that the transport was ready before the disconnect.
        EXPECT_EQ(answer["peer"].toArray().size(), 3);
        EXPECT_EQ(answer["file_after_disconnect"].toBool(), c.file_after);
    }
    // Checked apart from the table: the reported link may survive while its target is deleted
    // through it.
    EXPECT_TRUE(std::filesystem::exists(victim));
}

}
}
