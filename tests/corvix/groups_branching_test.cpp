// Branching as a swarm of corvix_swarm_node processes starts with it: the
// options each launched process gets and the entry it runs, the starts that
// fail with their texts, a branch index that names no descriptor, and the
// members meeting at many barriers while one of them may die.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "support/swarm_node_run.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

std::string piid_text(std::uint64_t process_index)
{
    return std::to_string((process_index << 56) | 1);
}

std::vector<QJsonObject> events_of(const Swarm_node_run& run, const char* event)
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& line : run.lines)
        if (line.value("event").toString() == QLatin1String(event))
            found.push_back(line);
    return found;
}

std::vector<std::string> texts_of(const QJsonValue& value)
{
    std::vector<std::string> texts;
    for (const QJsonValue& entry : value.toArray())
        texts.push_back(entry.toString().toStdString());
    return texts;
}

bool finished_ok(const Swarm_node_run& run)
{
    return run.exit_status == 0 && run.event("done").value("ok").toBool();
}

TEST(corvix_groups_branching, each_branch_gets_its_index_before_the_swarm_options_and_runs_its_entry)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // The coordinator's argv[0] is the bare name "branches", which exec finds nowhere.
        const Swarm_node_run run = run_swarm_node({"branches", "--count=2"});
        const std::string output = "\n" + run.standard_output + run.standard_error;
        scenario.check(finished_ok(run), "status " + std::to_string(run.exit_status) + output);
        std::map<int, std::vector<std::string>> arguments_by_entry;
        for (const QJsonObject& line : events_of(run, "barrier")) {
            scenario.check(line.value("name").toString() == "startup" && line.value("passed").toBool(),
                           output);
            arguments_by_entry[line.value("entry").toInt()] = texts_of(line.value("arguments"));
        }
        if (!scenario.check(arguments_by_entry.size() == 3 && arguments_by_entry.contains(0) &&
                                arguments_by_entry.contains(1) && arguments_by_entry.contains(2),
                            "not every process passed the start-up barrier with its own entry" + output))
            return;
        for (const int number : {1, 2}) {
            const std::vector<std::string>& arguments = arguments_by_entry[number];
            const std::vector<std::string> expected = {
                "branches",
                "branches",
                "--count=2",
                "--branch_index",
                std::to_string(number),
                "--swarm_id",
                arguments_by_entry[1].size() > 6 ? arguments_by_entry[1][6] : "",
                "--instance_id",
                piid_text(2 + static_cast<std::uint64_t>(number)),
                "--coordinator_id",
                arguments_by_entry[1].size() > 10 ? arguments_by_entry[1][10] : ""};
            scenario.check(arguments.size() > expected.size() &&
                               std::vector<std::string>(arguments.begin(), arguments.begin() + 11) ==
                                   expected,
                           "branch " + std::to_string(number) + ": command line differs" + output);
        }
    }));
}

TEST(corvix_groups_branching,
     a_program_gets_its_arguments_the_swarm_options_then_its_trailing_ones_and_both_groups)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // A program path takes no branch index of its own: this one is handed over by hand.
        std::vector<Process_descriptor> descriptors(1);
        descriptors[0].entry = [] { return 0; };
        descriptors[0].binary_path = CORVIX_SWARM_NODE;
        descriptors[0].args = {"branches", "--count=1", "--branch_index", "1"};
        descriptors[0].trailing_args = {"--cycles=0"};
        scenario.check(s_mproc->branch(descriptors), "the start-up barrier failed");
        const std::string child = piid_text(3);
        const std::string own = piid_text(2);
        const std::vector<std::string> expected_args = {"branches",         "--count=1",
                                                        "--branch_index",   "1",
                                                        "--swarm_id",       std::to_string(s_mproc->swarm_id),
                                                        "--instance_id",    child,
                                                        "--coordinator_id", std::to_string(s_coord_id)};
        scenario.check(std::to_string(descriptors[0].piid) == child && descriptors[0].args == expected_args,
                       "the descriptor was not filled in");
        std::string launched = "\"arguments\":[\"" + std::string(CORVIX_SWARM_NODE) + "\"";
        for (const std::string& argument : expected_args)
            launched += ",\"" + argument + "\"";
        launched += ",\"--cycles=0\",\"--recovery_occurrence\"";
        scenario.check(scenario.wait_for_output(launched, 20s), "the launched command line differs");

        const auto members_of = [](const char* group) {
            return s_coord->process_group_members(group).value_or(std::unordered_set<std::uint64_t>{});
        };
        const std::unordered_set<std::uint64_t> all = {std::stoull(own), std::stoull(child)};
        const std::unordered_set<std::uint64_t> external = {std::stoull(child)};
        scenario.check(members_of(all_processes_group_name) == all &&
                           members_of(external_processes_group_name) == external,
                       "the standard groups' members differ");
        scenario.check(s_mproc->all_processes_group_id == get_instance_id(all_processes_group_name) &&
                           s_mproc->external_processes_group_id ==
                               get_instance_id(external_processes_group_name) &&
                           s_mproc->all_processes_group_id != 0 && s_mproc->external_processes_group_id != 0,
                       "the group ids are not those published");
        // The branch waits here before it ends.
        Transceiver::rpc_impl<process_group_rpc::barrier>(s_mproc->all_processes_group_id,
                                                          std::string("done"), std::int32_t{0});
    }));
}

struct Failed_start {
    const char* name;
    std::vector<std::string> arguments;
    std::string failed; // the "failed" array as JSON
    std::string diagnostic;
};

const std::string rule = "======================================================================\n";
const std::string diagnostic_head = rule + "CORVIX INITIALIZATION FAILURE\n" + rule + "\n" +
                                    "Successfully spawned: 3 process(es)\n"
                                    "  - Instance ID: 216172782113783809\n"
                                    "  - Instance ID: 360287970189639681\n"
                                    "  - Instance ID: 144115188075855873\n"
                                    "\n"
                                    "Failed to initialize: 1 process(es)\n"
                                    "\n"
                                    "Process #1:\n";
const std::string diagnostic_tail = rule +
                                    "Initialization cannot continue. Please check:\n"
                                    "  - Binary paths are correct\n"
                                    "  - File permissions allow execution\n"
                                    "  - System resources (memory, file descriptors) are available\n"
                                    "  - Child processes are not crashing during startup\n" +
                                    rule;

TEST(corvix_groups_branching, a_start_that_fails_throws_init_error_with_its_texts)
{
    const Failed_start cases[] = {
        {"missing program",
         {"branches", "--count=3", "--missing=2"},
         R"([{"piid":"288230376151711745","cause":0,"error_code":2}])",
         diagnostic_head +
             "  Binary:      /nonexistent/corvix-branch-program\n"
             "  Instance ID: 288230376151711745\n"
             "  Cause:       Operating system failed to spawn process\n"
             "  Error code:  2\n"
             "  Message:     Failed to spawn process (generic error 2: No such file or directory)\n"
             "\n" +
             diagnostic_tail},
        // Departed before the barrier, which then passed without it.
        {"branch exiting at once",
         {"branches", "--count=3", "--early-exit=2"},
         R"([{"piid":"288230376151711745","cause":1,"error_code":0}])",
         diagnostic_head +
             "  Binary:      \n"
             "  Instance ID: 288230376151711745\n"
             "  Cause:       Process spawned but did not reach initialization barrier\n"
             "               (process may have crashed during startup)\n"
             "  Message:     Process spawned successfully but did not reach initialization barrier "
             "(may have crashed during startup)\n"
             "\n" +
             diagnostic_tail},
    };
    for (const Failed_start& c : cases) {
        SCOPED_TRACE(c.name);
        expect_scenario_passed(run_launch_scenario([&c](Launch_scenario& scenario) {
            const Swarm_node_run run = run_swarm_node(c.arguments);
            const std::string output = "\n" + run.standard_output + run.standard_error;
            const QJsonObject error = run.event("init_error");
            scenario.check(run.exit_status == 1 && !run.event("done").value("ok").toBool(true),
                           "status " + std::to_string(run.exit_status) + output);
            scenario.check(error.value("what").toString() ==
                               "corvix::init() failed: 1 process(es) could not be initialized",
                           "what: " + error.value("what").toString().toStdString() + output);
            scenario.check(error.value("diagnostic").toString().toStdString() == c.diagnostic,
                           "diagnostic:\n" + error.value("diagnostic").toString().toStdString());
            scenario.check(error.value("failed").toArray() ==
                               QJsonDocument::fromJson(c.failed.c_str()).array(),
                           "failed records differ" + output);
        }));
    }
}

TEST(corvix_groups_branching, a_branch_index_naming_no_descriptor_ends_the_process_with_status_1)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"past the list", {"--branch_index", "3"}},
        {"without an index", {}},
    };
    expect_scenario_passed(run_launch_scenario([&cases](Launch_scenario& scenario) {
        found_scenario_coordinator();
        for (const Case& c : cases) {
            Spawn_options options;
            options.binary_path = CORVIX_SWARM_NODE;
            options.args = {CORVIX_SWARM_NODE, "branches", "--count=2"};
            options.args.insert(options.args.end(), c.options.begin(), c.options.end());
            const Managed_child_custody custody = spawn_swarm_process(options);
            const bool exited = eventually(
                [&custody] {
                    const Managed_child_native_status child = native_of(custody);
                    return child.state == 3 && child.wait_status_known;
                },
                20s);
            const Managed_child_native_status child = native_of(custody);
            scenario.check(exited && WIFEXITED(child.wait_status) && WEXITSTATUS(child.wait_status) == 1,
                           std::string(c.name) + ": wait status " + std::to_string(child.wait_status));
        }
    }));
}

// One line "cycles" per process that finished its cycles; the pid of the branch that ran entry 1.
struct Cycle_results {
    std::map<std::string, QJsonObject> cycles_by_pid;
    std::string first_branch_pid;
};

Cycle_results cycle_results_of(const Swarm_node_run& run)
{
    Cycle_results results;
    for (const QJsonObject& line : events_of(run, "cycles"))
        results.cycles_by_pid[line.value("pid").toString().toStdString()] = line;
    for (const QJsonObject& line : events_of(run, "barrier"))
        if (line.value("entry").toInt() == 1)
            results.first_branch_pid = line.value("pid").toString().toStdString();
    return results;
}

// Sixteen processes meeting 200 times take as long as the machine lets them: 15 s each for four runs at once
// on two busy cores, 55 s for six. The limits wait out such load and stop only a run that hangs.
constexpr std::chrono::seconds loaded_run_limit{150};
constexpr std::chrono::seconds loaded_scenario_limit{180};

TEST(corvix_groups_branching_load, sixteen_members_meet_at_every_cycle_and_agree_on_the_flush_targets)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run =
            run_swarm_node({"branches", "--count=15", "--cycles=200", "--jitter-ms=2"}, loaded_run_limit);
        const std::string output = "\n" + run.standard_output + run.standard_error;
        scenario.check(finished_ok(run), "status " + std::to_string(run.exit_status) + output);
        const Cycle_results results = cycle_results_of(run);
        std::set<QString> digests;
        int complete = 0;
        for (const auto& [pid, line] : results.cycles_by_pid) {
            complete += line.value("count").toInt() == 200;
            digests.insert(line.value("digest").toString());
        }
        scenario.check(complete == 16 && digests.size() == 1, std::to_string(complete) + " complete, " +
                                                                  std::to_string(digests.size()) +
                                                                  " digests" + output);
    }, loaded_scenario_limit));
}

TEST(corvix_groups_branching_load, a_member_dying_mid_run_is_dropped_and_the_others_finish)
{
    for (const char* signal : {"segv", "kill"}) {
        SCOPED_TRACE(signal);
        expect_scenario_passed(run_launch_scenario([signal](Launch_scenario& scenario) {
            const Swarm_node_run run =
                run_swarm_node({"branches", "--count=15", "--cycles=200", "--jitter-ms=1",
                                std::string("--crash-one=") + signal},
                               loaded_run_limit);
            const std::string output = "\n" + run.standard_output + run.standard_error;
            scenario.check(finished_ok(run), "status " + std::to_string(run.exit_status) + output);
            const Cycle_results results = cycle_results_of(run);
            int complete = 0;
            for (const auto& [pid, line] : results.cycles_by_pid)
                complete += line.value("count").toInt() == 200;
            scenario.check(events_of(run, "barrier").size() == 16 && !results.first_branch_pid.empty() &&
                               !results.cycles_by_pid.contains(results.first_branch_pid) && complete == 15,
                           std::to_string(complete) + " of the 15 others complete" + output);
        }, loaded_scenario_limit));
    }
}

} // namespace
} // namespace corvix::test
