// A coordinator and its children through the collective shutdown and leave,
// as corvix_swarm_node runs them: the hook once in the coordinator, members
// that die or hang at the shutdown fence, a refused leave, the exit guard
// with children still running, and two threads tearing down at once.

#include "support/launch_scenario.h"
#include "support/swarm_node_run.h"

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// A tally of one node run's JSON lines, filled by teardown_lines(). The lines of the coordinator
// and of its children are mixed, so a test that wants the coordinator's alone filters them with
// coordinator_teardowns().
struct Teardown_lines {
    int hooks = 0;
    // The pid from the last hook line, so it identifies the caller only when hooks is 1.
    QString hook_pid;
    std::vector<QJsonObject> teardowns;
    std::vector<QJsonObject> errors;
    // A subset of exits: a child ended by a signal raises exits alone, so the gap between the two
    // is the number of children that died.
    int clean_exits = 0;
    int exits = 0;
};

// One pass in printed order. Events with other names, such as "done", are skipped here; the tests
// read that one through run.event().
Teardown_lines teardown_lines(const Swarm_node_run& run)
{
    Teardown_lines lines;
    for (const QJsonObject& line : run.lines) {
        const QString event = line.value("event").toString();
        if (event == "hook") {
            ++lines.hooks;
            lines.hook_pid = line.value("pid").toString();
        } else if (event == "teardown") {
            lines.teardowns.push_back(line);
        } else if (event == "teardown_error") {
            lines.errors.push_back(line);
        } else if (event == "exit") {
            ++lines.exits;
            // The && yields 0 or 1 to add. Qt reads a missing number as 0, so a line without a
            // code would look like code 0, but one without a kind never counts.
            lines.clean_exits += line.value("kind").toInt() == 1 && line.value("code").toInt() == 0;
        }
    }
    return lines;
}

// Counts the teardown lines with the given result; a line without one counts as false. Tests pair
// this with teardowns.size(), as neither alone shows both that every expected line came and that
// each succeeded.
int results(const Teardown_lines& lines, bool result)
{
    int count = 0;
    for (const QJsonObject& line : lines.teardowns)
        count += line.value("result").toBool() == result;
    return count;
}

// The teardown lines the coordinator itself printed.
std::vector<QJsonObject> coordinator_teardowns(const Swarm_node_run& run, const Teardown_lines& lines)
{
    // Pids are compared as text: toString() gives an empty string for a JSON number, so both lines
    // must print the pid as a string.
    const QString coordinator = run.event("done").value("pid").toString();
    std::vector<QJsonObject> own;
    for (const QJsonObject& line : lines.teardowns)
        if (line.value("pid").toString() == coordinator)
            own.push_back(line);
    return own;
}

// No swarm directory is left in the scenario's private TMPDIR.
bool swarm_directories_gone(const Launch_scenario& scenario, std::chrono::seconds deadline)
{
    // Each call opens a fresh iterator and so sees the directory as it is now. Only direct entries
    // are looked at.
    const auto left = [&scenario] {
        for (const auto& entry : std::filesystem::directory_iterator(scenario.temporary()))
            if (entry.path().filename().string().starts_with("corvix-"))
                return true;
        return false;
    };
    // The time counts from this call, after the node run has returned, and on the steady clock, so
    // a change of the system time cannot shorten or stretch it.
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The scan comes before the time check, so even a zero deadline gets one look, and a directory
    // that vanishes during the last sleep still passes.
    while (left()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The node's whole output for a failure message, standard output first and then standard error, so
// the order between the two streams is lost. The leading newline sets it apart from the short
// label before it.
std::string shown(const Swarm_node_run& run)
{
    return "\n" + run.standard_output + run.standard_error;
}

TEST(corvix_teardown_swarm, eight_children_shut_down_with_the_coordinator_and_its_hook_runs_once_there)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run =
            run_swarm_node({"coordinator", "--children=8", "--shutdown", "--hook"}, 60s);
        const Teardown_lines lines = teardown_lines(run);
        scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                       "coordinator" + shown(run));
        // The count alone would also accept a hook that ran in a child; matching its pid with that
        // of the "done" line ties it to the coordinator.
        scenario.check(lines.hooks == 1 && lines.hook_pid == run.event("done").value("pid").toString(),
                       "the hook ran " + std::to_string(lines.hooks) + " times" + shown(run));
        // Nine is the eight children plus the coordinator, each with one successful teardown.
        scenario.check(lines.teardowns.size() == 9 && results(lines, true) == 9, "teardowns" + shown(run));
        // Exit lines cover the children only; the coordinator's own end is checked through
        // exit_status above.
        scenario.check(lines.exits == 8 && lines.clean_exits == 8, "child exits" + shown(run));
        scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
    }));
}

TEST(corvix_teardown_swarm, a_member_that_dies_at_the_shutdown_fence_is_dropped_and_the_others_finish)
{
    // Both deaths must look the same to the survivors, so the expected counts do not depend on
    // which one is used.
    for (const char* death : {"segv", "kill"}) {
        SCOPED_TRACE(death);
        expect_scenario_passed(run_launch_scenario([death](Launch_scenario& scenario) {
            const Swarm_node_run run = run_swarm_node(
                {"coordinator", "--children=3", "--shutdown", std::string("--child-at-shutdown=") + death},
                60s);
            const Teardown_lines lines = teardown_lines(run);
            scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                           "coordinator" + shown(run));
            // The dead member prints no teardown line: two surviving children and the coordinator
            // make three.
            scenario.check(lines.teardowns.size() == 3 && results(lines, true) == 3,
                           "teardowns" + shown(run));
            scenario.check(lines.exits == 3 && lines.clean_exits == 2, "child exits" + shown(run));
            scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
        }));
    }
}

// The laggard is ended by its lifeline within moments, or without one by the cleanup's ladder seconds after
// the coordinator has withdrawn it; either way the coordinator's own shutdown waits for it and answers true.
TEST(corvix_teardown_swarm_slow, a_member_that_hangs_at_the_shutdown_fence_is_ended_after_the_bound)
{
    for (const bool lifeline : {true, false}) {
        SCOPED_TRACE(lifeline ? "lifeline" : "no lifeline");
        expect_scenario_passed(run_launch_scenario(
            [lifeline](Launch_scenario& scenario) {
                std::vector<std::string> arguments = {"coordinator", "--children=2", "--shutdown",
                                                      "--child-at-shutdown=hang"};
                if (!lifeline)
                    arguments.emplace_back("--lifeline=off");
                // Taken before the node starts, so start-up time only adds to the measured span.
                // That suits a lower bound, but not a tight upper one.
                const auto began = std::chrono::steady_clock::now();
                const Swarm_node_run run = run_swarm_node(arguments, 90s);
                const auto took = std::chrono::steady_clock::now() - began;
                const Teardown_lines lines = teardown_lines(run);
                scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                               "coordinator" + shown(run));
                // The coordinator has to wait out the 20 s bound for the laggard; a shorter run
                // means it gave up on it early or the child never hung.
                scenario.check(took >= 20s, "ended before the bound" + shown(run));
                scenario.check(lines.teardowns.size() == 2 && results(lines, true) == 2,
                               "teardowns" + shown(run));
                scenario.check(lines.exits == 2 && lines.clean_exits == 1, "child exits" + shown(run));
                // This ties the delay to the shutdown barrier. It matches the message's wording,
                // so rewording that message breaks the test.
                scenario.check(run.standard_error.find("did not reach barrier '_corvix_shutdown'") !=
                                   std::string::npos,
                               "no line for the laggard" + shown(run));
            },
            150s));
    }
}

TEST(corvix_teardown_swarm, leave_is_refused_while_a_peer_lives_and_the_runtime_still_shuts_down)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run =
            run_swarm_node({"coordinator", "--children=1", "--leave", "--shutdown"}, 60s);
        const Teardown_lines lines = teardown_lines(run);
        // The size is checked first, so front() is never called on an empty vector. The text must
        // match in full, including the advice to use shutdown().
        scenario.check(
            lines.errors.size() == 1 &&
                lines.errors.front().value("what").toString() ==
                    "corvix::leave() is not supported on a coordinator while other known processes are "
                    "still alive. Use shutdown() for collective termination.",
            "refusal" + shown(run));
        scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                       "coordinator" + shown(run));
        // The refused leave shows up as a teardown_error, not as a teardown with a false result,
        // so one child and the coordinator still give two lines, both true.
        scenario.check(lines.teardowns.size() == 2 && results(lines, true) == 2, "teardowns" + shown(run));
        scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
    }));
    // The counterpart: with no children there is no peer to refuse for, and leave alone must tear
    // the coordinator down.
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run = run_swarm_node({"coordinator", "--children=0", "--leave"});
        const Teardown_lines lines = teardown_lines(run);
        // The "how" value shows that the single teardown came from leave and not from a shutdown.
        scenario.check(lines.errors.empty() && lines.teardowns.size() == 1 && results(lines, true) == 1 &&
                           lines.teardowns.front().value("how").toString() == "leave",
                       "lone leave" + shown(run));
        scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
    }));
}

// A child still running after it left the swarm keeps the coordinator's custody of it open: the first
// finalisation stops early and a later shutdown call, which resumes it, tears the coordinator down.
TEST(corvix_teardown_swarm, a_shutdown_stopped_by_an_unsettled_child_is_finished_by_the_next_call)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run =
            run_swarm_node({"coordinator", "--children=2", "--shutdown", "--child-at-shutdown=linger"}, 60s);
        const Teardown_lines lines = teardown_lines(run);
        const std::vector<QJsonObject> own = coordinator_teardowns(run, lines);
        scenario.check(lines.errors.empty() && lines.teardowns.size() == 3 && results(lines, true) == 3,
                       "teardowns" + shown(run));
        // The repeated calls are folded into one teardown line that carries their number. The
        // early stop is therefore visible only in "calls": a value of 1 would mean the first call
        // went straight through and the resumption was never exercised.
        scenario.check(own.size() == 1 && own.front().value("calls").toInt() > 1,
                       "the coordinator's first call did not stop early" + shown(run));
        // The lingering children are waited for, not killed: both still end with code 0.
        scenario.check(run.exit_status == 0 && lines.clean_exits == 2, "exits" + shown(run));
        scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
    }));
}

TEST(corvix_teardown_swarm, returning_from_main_with_children_running_ends_them_and_removes_the_directory)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // Neither --shutdown nor --leave is passed, so the teardown is left to the exit guard, and
        // no teardown lines are counted here.
        const Swarm_node_run run = run_swarm_node({"coordinator", "--children=2"}, 60s);
        scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(),
                       "coordinator" + shown(run));
        // One match is enough, so this shows that at least one child was ended by its lifeline,
        // not that both were.
        scenario.check(run.standard_error.find("Hard exit with code 99") != std::string::npos,
                       "the children's lifelines" + shown(run));
        scenario.check(swarm_directories_gone(scenario, 5s), "the swarm directory stayed");
    }));
}

TEST(corvix_teardown_swarm, of_two_threads_tearing_down_at_once_one_tears_down_and_the_other_returns_false)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run =
            run_swarm_node({"coordinator", "--children=2", "--shutdown", "--concurrent"}, 60s);
        const Teardown_lines lines = teardown_lines(run);
        // Which thread wins is left open; only the split of one true and one false is fixed.
        int own_true = 0;
        int own_false = 0;
        for (const QJsonObject& line : coordinator_teardowns(run, lines)) {
            own_true += line.value("result").toBool();
            own_false += !line.value("result").toBool();
        }
        scenario.check(lines.errors.empty() && own_true == 1 && own_false == 1,
                       "coordinator's calls" + shown(run));
        // Two children with one line each and two calls in the coordinator make four lines; the
        // losing call is the only false one, which leaves three true.
        scenario.check(lines.teardowns.size() == 4 && results(lines, true) == 3, "teardowns" + shown(run));
        scenario.check(run.exit_status == 0 && lines.clean_exits == 2, "exits" + shown(run));
    }));
}

} // namespace
} // namespace corvix::test
