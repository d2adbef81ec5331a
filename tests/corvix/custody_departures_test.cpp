// A managed child leaves the swarm once, however it ended: by a signal it
// reported, by one it could not report, or by an exit of its own. Its names
// are withdrawn, it leaves the standard groups it joined at its launch, and
// the lifecycle handler hears one departure with the reason and the Linux
// signal number, also when it ends inside a call from the coordinator, whose
// call is then cancelled.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "support/swarm_node_run.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/child_release.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

struct Ending {
    const char* name;
    int signal_number;             // sent once the child is ready; 0 for none
    std::vector<std::string> extra; // the child's own action
};

TEST(corvix_custody_departures, a_child_that_could_not_report_its_end_still_loses_its_names)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Ending endings[] = {{"SIGKILL", SIGKILL, {}}, {"_exit(3)", 0, {"--action=exit:3"}}};
        int index = 0;
        for (const Ending& ending : endings) {
            const std::string what = std::string(ending.name) + ": ";
            const std::string name = "node-" + std::to_string(index);
            const Managed_child_custody custody = spawn_swarm_process(child_request(index++, ending.extra));
            const Managed_child_status ready = custody.wait_for_readiness_until(in_seconds(30));
            if (!scenario.check(ready.readiness == Managed_child_readiness_state::ready, what + "not ready"))
                continue;
            if (ending.signal_number != 0)
                sorvane::test::signal_process(native_of(custody).pid, ending.signal_number);
            scenario.check(eventually([&custody] { return native_of(custody).state == 3; }), what + "not reaped");
            scenario.check(eventually([&name] { return !published(name); }), what + "the name stayed published");
            auto& coordinator = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
            scenario.check(!coordinator.initializing(native_of(custody).process_instance_id),
                           what + "still initialising");
        }
    }));
}

// The kernel offers a child's SIGCHLD first to the thread that launched it: the launch's worker, which
// ends just after the child is ready. A child killed at that moment is reaped all the same, each time.
TEST(corvix_custody_departures, children_killed_the_moment_they_are_ready_are_each_reaped)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        for (int index = 0; index < 16; ++index) {
            const std::string what = "node-" + std::to_string(index) + ": ";
            const Managed_child_custody custody = spawn_swarm_process(child_request(index));
            const Managed_child_status ready = custody.wait_for_readiness_until(in_seconds(30));
            if (!scenario.check(ready.readiness == Managed_child_readiness_state::ready, what + "not ready"))
                return;
            sorvane::test::signal_process(native_of(custody).pid, SIGKILL);
            if (!scenario.check(eventually([&custody] { return native_of(custody).state == 3; }),
                                what + "not reaped"))
                return;
        }
    }));
}

using Members = std::optional<std::unordered_set<std::uint64_t>>;

Members members(std::initializer_list<std::uint64_t> ids)
{
    return std::unordered_set<std::uint64_t>(ids);
}

// A swarm founded without branches has no standard groups until its first launch makes them; a launch that
// fails adds no member, and a child that departs is a member no longer.
TEST(corvix_custody_departures, a_launched_child_is_a_member_of_the_standard_groups_until_it_departs)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options missing;
        missing.binary_path = "/nonexistent/corvix-launch-program";
        scenario.check(spawn_swarm_process(missing).wait_until_released(in_seconds(20)).release == 2,
                       "the failed launch was not released");
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        if (!custody.record())
            return;
        const Managed_child_native_status child = native_of(custody);
        scenario.check(s_coord->process_group_members(all_processes_group_name) ==
                           members({s_mproc_id, child.process_instance_id}),
                       "the child is not a member of " + std::string(all_processes_group_name));
        scenario.check(s_coord->process_group_members(external_processes_group_name) ==
                           members({child.process_instance_id}),
                       "the child is not the one member of " + std::string(external_processes_group_name));
        sorvane::test::signal_process(child.pid, SIGKILL);
        scenario.check(eventually([] {
                           return s_coord->process_group_members(all_processes_group_name) == members({s_mproc_id}) &&
                                  s_coord->process_group_members(external_processes_group_name) ==
                                      members({});
                       }),
                       "the departed child is still a member");
    }));
}

// A child that never joins the swarm (it publishes nothing) still leaves the groups when its custody is released.
TEST(corvix_custody_departures, a_released_child_that_never_published_is_a_member_no_longer)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options silent;
        silent.binary_path = "/bin/sh";
        silent.args = {"/bin/sh", "-c", "exec sleep 30"};
        const Managed_child_custody custody = spawn_swarm_process(silent);
        const Managed_child_native_status child = native_of(custody);
        scenario.check(s_coord->process_group_members(all_processes_group_name) ==
                           members({s_mproc_id, child.process_instance_id}),
                       "the child is not a member");
        s_mproc->request_child_custody_release(custody.record(), detail::Release_mode::cleanup);
        scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "not released");
        scenario.check(eventually([] {
                           return s_coord->process_group_members(all_processes_group_name) == members({s_mproc_id});
                       }),
                       "the released child is still a member");
    }));
}

struct Recorded_departures {
    std::mutex mutex;
    std::vector<detail::process_lifecycle_event> events;

    // Every departure the scenario's coordinator announces from now on.
    static std::shared_ptr<Recorded_departures> from_the_coordinator()
    {
        auto recorded = std::make_shared<Recorded_departures>();
        dynamic_cast<detail::Name_table_coordinator&>(*s_coord)
            .set_lifecycle_handler([recorded](const detail::process_lifecycle_event& event) {
                const std::lock_guard<std::mutex> lock(recorded->mutex);
                recorded->events.push_back(event);
            });
        return recorded;
    }

    std::vector<detail::process_lifecycle_event> of(std::uint64_t piid)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<detail::process_lifecycle_event> found;
        for (const auto& event : events)
            if (event.process_iid == piid)
                found.push_back(event);
        return found;
    }
};

TEST(corvix_custody_departures, every_ending_is_one_departure_with_its_reason_and_signal_number)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const auto recorded = Recorded_departures::from_the_coordinator();
        struct Case {
            Ending ending;
            detail::Process_departure_reason reason;
            int status;
            int exit_kind; // 1 exited, 2 ended by a signal
            int exit_code;
        };
        const Case cases[] = {
            {{"SIGSEGV", SIGSEGV, {}}, detail::crash, 11, 2, 11},
            {{"SIGABRT", SIGABRT, {}}, detail::crash, 6, 2, 6},
            {{"SIGFPE", SIGFPE, {}}, detail::crash, 8, 2, 8},
            {{"default SIGTERM", SIGTERM, {}}, detail::crash, 15, 2, 15},
            {{"SIGKILL", SIGKILL, {}}, detail::crash, 9, 2, 9},
            {{"_exit(3)", 0, {"--action=exit:3"}}, detail::unexpected_exit, 0, 1, 3},
        };
        int index = 0;
        for (const Case& c : cases) {
            const std::string what = std::string(c.ending.name) + ": ";
            const Managed_child_custody custody = spawn_swarm_process(child_request(index++, c.ending.extra));
            const Managed_child_status ready = custody.wait_for_readiness_until(in_seconds(30));
            if (!scenario.check(ready.readiness == Managed_child_readiness_state::ready, what + "not ready"))
                continue;
            const Managed_child_native_status child = native_of(custody);
            if (c.ending.signal_number != 0)
                sorvane::test::signal_process(child.pid, c.ending.signal_number);
            scenario.check(eventually([&] { return !recorded->of(child.process_instance_id).empty(); }),
                           what + "no departure");
            scenario.check(eventually([&custody] { return native_of(custody).state == 3; }), what + "not reaped");
            // The report and the exit both arrived by now, or the other one never comes.
            std::this_thread::sleep_for(300ms);
            const auto events = recorded->of(child.process_instance_id);
            scenario.check(events.size() == 1, what + std::to_string(events.size()) + " departures");
            if (!events.empty())
                scenario.check(events.front().reason == c.reason && events.front().status == c.status &&
                                   events.front().process_index == (child.process_instance_id >> 56),
                               what + "reason " + std::to_string(events.front().reason) + " status " +
                                   std::to_string(events.front().status));
            const int status = native_of(custody).wait_status;
            const int kind = WIFSIGNALED(status) ? 2 : WIFEXITED(status) ? 1 : 0;
            const int code = kind == 2 ? WTERMSIG(status) : kind == 1 ? WEXITSTATUS(status) : 0;
            scenario.check(kind == c.exit_kind && code == c.exit_code,
                           what + "exit " + std::to_string(kind) + "/" + std::to_string(code));
        }
    }));
}

bool reader_present(std::uint64_t piid)
{
    const std::shared_lock<std::shared_mutex> lock(s_mproc->peer_readers_mutex);
    return s_mproc->peer_readers.count(piid) != 0;
}

// The files of the child's rings that end with the suffix ("_control", or "" for the data files).
std::vector<std::string> ring_files_of(const Managed_child_native_status& child, const std::string& kinds,
                                       const std::string& suffix)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(child.process_instance_id));
    const QRegularExpression ring_file(QRegularExpression::anchoredPattern(
        QString::fromStdString(kinds + hex + "_cust" + std::to_string(child.custody_identity) + "_occ" +
                               std::to_string(child.occurrence) + suffix)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(s_mproc->swarm_directory)) {
        if (ring_file.match(QString::fromStdString(entry.path().filename().string())).hasMatch())
            files.push_back(entry.path().string());
    }
    return files;
}

// Another process of the user cuts the files of rings that a child writes: the coordinator gives them up
// and stops the child's reader, and the child, whom nobody reads any more, is ended by its custody as a
// crash, never left running unread, and departs once; a child beside it goes on.
TEST(corvix_custody_departures, a_child_whose_ring_files_are_cut_is_ended_as_a_crash_and_departs_once)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const auto recorded = Recorded_departures::from_the_coordinator();
        const struct {
            const char* name;
            const char* kinds;
            const char* suffix;
            std::size_t files;
        } cases[] = {
            {"both control files", "re[qp]", "_control", 2},
            {"both data files", "re[qp]", "", 2},
            {"the request ring's control file alone", "req", "_control", 1},
        };
        const Managed_child_custody bystander = launch_ready_child(scenario, child_request(0));
        if (!bystander.record())
            return;
        int index = 1;
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + ": ";
            const std::string name = "node-" + std::to_string(index);
            const Managed_child_custody custody = launch_ready_child(scenario, child_request(index++));
            if (!custody.record())
                continue;
            const Managed_child_native_status child = native_of(custody);
            const std::vector<std::string> files = ring_files_of(child, c.kinds, c.suffix);
            if (!scenario.check(files.size() == c.files, what + std::to_string(files.size()) + " files"))
                continue;
            for (const std::string& file : files)
                scenario.check(::truncate(file.c_str(), 0) == 0, what + "could not cut " + file);
            if (!scenario.check(eventually([&custody] { return native_of(custody).state == 3; }, 20s),
                                what + "the child was left running"))
                continue;
            const int status = native_of(custody).wait_status;
            scenario.check(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL,
                           what + "wait status " + std::to_string(status));
            scenario.check(eventually([&] { return !recorded->of(child.process_instance_id).empty(); }),
                           what + "no departure");
            scenario.check(eventually([&name] { return !published(name); }), what + "the name stayed published");
            std::this_thread::sleep_for(300ms);
            const auto events = recorded->of(child.process_instance_id);
            scenario.check(events.size() == 1 && events.front().reason == detail::crash &&
                               events.front().status == SIGKILL,
                           what + std::to_string(events.size()) + " departures");
            // Both reader threads may fail on the cut; the child is ended once.
            const std::string child_line = "Managed child " + std::to_string(child.process_instance_id) +
                                           " occurrence " + std::to_string(child.occurrence);
            const std::string errors = scenario.error_text();
            std::size_t endings = 0;
            for (std::size_t at = errors.find(child_line + " can no longer be read"); at != std::string::npos;
                 at = errors.find(child_line + " can no longer be read", at + 1))
                ++endings;
            scenario.check(endings == 1 && errors.find(child_line + " could not be ended") == std::string::npos,
                           what + std::to_string(endings) + " endings");
            // Its holder lets the crashed child go, as after any crash, and its stopped reader goes with it.
            s_mproc->request_child_custody_release(custody.record(), detail::Release_mode::passive);
            scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, what + "not released");
            scenario.check(!reader_present(child.process_instance_id), what + "its reader was left in place");
        }
        const Managed_child_native_status beside = native_of(bystander);
        scenario.check(beside.state == 2 && published("node-0") && reader_present(beside.process_instance_id),
                       "the child beside them did not go on");
    }));
}

// A step of another thread held until the test opens it, for at most a while.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened_changed;
    bool opened = false;

    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        opened_changed.wait_for(lock, std::chrono::seconds(30), [this] { return opened; });
    }
    void open()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            opened = true;
        }
        opened_changed.notify_all();
    }
};

// A native termination asks for the custody's release before its SIGKILL: the runtime ended the child,
// which departs once as drained, also when its exit is noticed before the release marks it draining.
TEST(corvix_custody_departures, a_child_ended_by_a_native_termination_departs_as_drained_whatever_comes_first)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const auto recorded = Recorded_departures::from_the_coordinator();
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        if (!custody.record())
            return;
        const Managed_child_native_status child = native_of(custody);
        auto gate = std::make_shared<Gate>();
        detail::set_release_draining_hold([gate] { gate->pass(); });
        const Managed_child_native_termination_request answer = custody.request_native_termination(
            {child.process_instance_id, child.occurrence, child.custody_identity}, in_seconds(20));
        scenario.check(answer.disposition == 1, "not started: " + answer.error.message);
        scenario.check(eventually([&] { return native_of(custody).state == 3; }), "not reaped");
        scenario.check(eventually([&] { return !recorded->of(child.process_instance_id).empty(); }),
                       "no departure while the release was held");
        gate->open();
        scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "not released");
        const auto events = recorded->of(child.process_instance_id);
        scenario.check(events.size() == 1, std::to_string(events.size()) + " departures");
        if (!events.empty())
            scenario.check(events.front().reason == detail::normal_exit && events.front().status == 0,
                           "reason " + std::to_string(events.front().reason) + " status " +
                               std::to_string(events.front().status));
        scenario.check(!published("node-0"), "the name stayed published");
    }));
}

TEST(corvix_custody_departures, a_child_killed_inside_a_coordinator_call_is_forgotten_and_a_new_one_republishes)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        auto& coordinator = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
        for (const int signal_number : {SIGSEGV, SIGKILL}) {
            const std::string what = "signal " + std::to_string(signal_number) + ": ";
            const Managed_child_custody custody = launch_ready_child(scenario, child_request(0, {"--action=wait-call"}));
            if (!custody.record())
                return;
            if (!scenario.check(eventually([&coordinator] { return coordinator.waiting_callers() == 1; }),
                                what + "the call did not wait"))
                return;
            sorvane::test::signal_process(native_of(custody).pid, signal_number);
            scenario.check(eventually([&coordinator] { return coordinator.waiting_callers() == 0; }, 1s),
                           what + "the departed caller still waits");
            scenario.check(eventually([] { return !published("node-0"); }), what + "the name stayed published");
            scenario.check(eventually([&custody] { return native_of(custody).state == 3; }), what + "not reaped");
            const Managed_child_custody next = launch_ready_child(scenario, child_request(0));
            scenario.check(next.record() && published("node-0"), what + "a new child did not republish the name");
            if (next.record())
                sorvane::test::signal_process(native_of(next).pid, SIGKILL);
            scenario.check(next.record() && eventually([&next] { return native_of(next).state == 3; }),
                           what + "the new child was not reaped");
        }
    }));
}

TEST(corvix_custody_departures, a_coordinator_node_s_call_ends_with_what_its_child_did_inside_it)
{
    struct Case {
        const char* action;
        const char* result;
        detail::Process_departure_reason reason; // of the child's one departure
        int status;
        int exit_kind;
        int exit_code;
        bool terminate; // the child outlives the call and is ended by a native termination
    };
    // A SIGTERM the child's own handler takes ends nothing: the call returns, and the child departs only
    // when the termination kills it. A child that dies inside the call is not terminated: its crash report
    // ends the call a moment before the death, and a SIGKILL then could come first.
    const Case cases[] = {
        {"segv", "rpc cancelled", detail::crash, 11, 2, 11, false},
        {"kill", "rpc cancelled", detail::crash, 9, 2, 9, false},
        {"term", "rpc cancelled", detail::crash, 15, 2, 15, false},
        {"exit:3", "rpc cancelled", detail::unexpected_exit, 0, 1, 3, false},
        {"ignore-term", "ok", detail::normal_exit, 0, 2, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        expect_scenario_passed(run_launch_scenario([&c](Launch_scenario& scenario) {
            std::vector<std::string> arguments{"coordinator", "--children=1", "--call-ms=200",
                                               std::string("--child-action=") + c.action};
            if (c.terminate)
                arguments.emplace_back("--terminate-all");
            const Swarm_node_run run = run_swarm_node(arguments);
            const QString piid = run.event("child").value("piid").toString();
            QStringList seen;
            int calls = 0;
            int departures = 0;
            bool exited = false;
            for (const QJsonObject& line : run.lines) {
                const QString event = line.value("event").toString();
                if (line.value("piid").toString() != piid)
                    continue;
                seen << event;
                if (event == "call")
                    calls += line.value("result").toString() == c.result;
                else if (event == "lifecycle")
                    departures += line.value("reason").toInteger() == static_cast<qint64>(c.reason) &&
                                  line.value("status").toInt() == c.status;
                else if (event == "exit")
                    exited = line.value("kind").toInt() == c.exit_kind && line.value("code").toInt() == c.exit_code;
            }
            const std::string output = "\n" + run.standard_output;
            scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                           "status " + std::to_string(run.exit_status) + output);
            scenario.check(calls == 1 && departures == 1 && exited, seen.join(",").toStdString() + output);
            // The call runs before the termination, so what ended it was the child's own doing.
            if (c.terminate)
                scenario.check(seen.indexOf("call") >= 0 && seen.indexOf("call") < seen.indexOf("terminate"), output);
        }));
    }
}

} // namespace
} // namespace corvix::test
