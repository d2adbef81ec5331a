// Crash recovery: a managed child that enabled recovery comes back after a
// crash as the next occurrence of its custody, with its names published
// again; the policy, the runner, a superseded occurrence and a closing
// teardown decide against it; a child that keeps crashing at once waits
// longer before each relaunch, and a shutdown ends that wait. Joining the
// swarm: refused branch indices take no index, a branch still initialising
// is joined once, the swarm's capacity, and a throwing launch leaves nothing
// behind.

#include "support/launch_scenario.h"
#include "support/swarm_node_run.h"
#include "support/test_seed.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/crash_recovery.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// The rows pin the rule: a life under one second doubles the previous pause, starting at 100 ms
// when there was none and stopping at 5000 ms, while a life of one second or more gives no pause.
// So 3200 ms doubles to 6400 and is cut to 5000, and 999 ms against 1000 ms marks the edge between
// short and long.
TEST(corvix_recovery_pause, grows_after_short_lives_up_to_its_bound_and_resets_after_a_long_one)
{
    const struct {
        std::chrono::milliseconds lived;
        std::chrono::milliseconds previous;
        std::chrono::milliseconds pause;
    } rows[] = {
        {0ms, 0ms, 100ms},       {999ms, 100ms, 200ms},  {10ms, 200ms, 400ms}, {10ms, 3200ms, 5000ms},
        {10ms, 5000ms, 5000ms},  {1000ms, 800ms, 0ms},   {5s, 0ms, 0ms},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.lived.count()) + " ms lived after " + std::to_string(row.previous.count()));
        EXPECT_EQ(detail::next_recovery_pause(row.lived, row.previous), row.pause);
    }
}

// On a busy machine a launch can take longer than a short life: the life counts from readiness.
TEST(corvix_recovery_pause, a_life_counts_from_readiness_not_from_a_slow_launch)
{
    // One reading of the clock serves every expectation below, so the lives can be compared for
    // exact equality.
    const auto now = std::chrono::steady_clock::now();
    detail::Managed_child_occurrence_record occurrence;
    // With ready_at still unset, the life falls back to the admission: 1500 ms.
    occurrence.admitted_at = now - 1500ms;
    EXPECT_EQ(detail::recovery_life(occurrence, now), 1500ms);
    occurrence.ready_at = now - 90ms;
    EXPECT_EQ(detail::recovery_life(occurrence, now), 90ms);
    // 90 ms is a short life, so the pause of 100 ms doubles to 200. Counted from the admission,
    // the same occurrence would have lived 1500 ms and its pause would have gone back to 0.
    EXPECT_EQ(detail::next_recovery_pause(detail::recovery_life(occurrence, now), 100ms), 200ms);
}

TEST(corvix_recovery_pause, a_cancel_ends_the_wait_at_once)
{
    std::atomic<bool> cancelled{false};
    const auto should_cancel = [&cancelled] { return cancelled.load(); };
    // True means the pause ran out without a cancel; a pause of zero does so at once.
    EXPECT_TRUE(detail::wait_out_recovery_pause(0ms, should_cancel));
    const auto started = std::chrono::steady_clock::now();
    // The flag turns true about 30 ms into a wait of 5000 ms, so the wait has to notice it while
    // it is under way.
    std::thread canceller([&cancelled] {
        std::this_thread::sleep_for(30ms);
        cancelled = true;
    });
    EXPECT_FALSE(detail::wait_out_recovery_pause(5000ms, should_cancel));
    // The thread writes to a local of this test and must have ended before the test returns.
    canceller.join();
    // Half the full pause is the limit: a wait that ignored the cancel would take 5000 ms, and a
    // busy machine still has ample slack above 30 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    // The flag is already set here, so a wait that starts cancelled must also answer false.
    EXPECT_FALSE(detail::wait_out_recovery_pause(5000ms, should_cancel));
}

// A custody in the scenario's own coordinator whose occurrence 0 of `piid` crashed, with the recipe of the
// latest launch holding `next` as its next occurrence; nothing is launched, the policy records each call.
struct Decision_row {
    const char* name;
    bool recipe = true;
    // The crashed occurrence is 0, so 1 means that it is still the latest, and 2 that occurrence 1
    // has been launched already.
    std::uint32_t next = 1;
    bool enabled = true;
    bool released = false;
    bool teardown_closed = false;
    // The crash report then carries a process instance id that differs from the one in the
    // custody.
    bool other_process = false;
    bool decided = false;      // the policy was asked
    bool skipped_log = false;  // "Recovery skipped for process …"
};

TEST(corvix_recovery_decisions, only_the_latest_occurrence_of_an_enabled_open_custody_is_recovered)
{
    // The values follow the field order of Decision_row. The first row is the only one that
    // reaches the policy, and each later row changes exactly one input from it. Only a newer
    // occurrence and a missing recipe are expected to log the skipped line; the other refusals are
    // silent.
    const Decision_row rows[] = {
        {"recoverable", true, 1, true, false, false, false, true, false},
        {"a newer occurrence was launched", true, 2, true, false, false, false, false, true},
        {"no recipe", false, 1, true, false, false, false, false, true},
        {"recovery not enabled", true, 1, false, false, false, false, false, false},
        {"release requested", true, 1, true, true, false, false, false, false},
        {"teardown admission closed", true, 1, true, false, true, false, false, false},
        {"the report names another process", true, 1, true, false, false, true, false, false},
    };
    expect_scenario_passed(run_launch_scenario([&rows](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // The cast to a reference throws std::bad_cast if the coordinator is of another type, so
        // the test cannot go on with a null pointer.
        auto& registry = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
        int decisions = 0;
        // The refusal keeps even the recoverable row from launching; the count alone shows whether
        // the decision got as far as the policy.
        registry.set_recovery_policy([&decisions](const detail::Crash_info&) {
            ++decisions;
            return false;
        });
        // Each row gets its own index in the top byte of the id, so a recipe or a log line left by
        // an earlier row cannot match a later one. The row without a recipe depends on this.
        std::uint64_t index = 20;
        for (const Decision_row& row : rows) {
            const std::uint64_t piid = (index++ << 56) | 1;
            Managed_process& process = *s_mproc;
            const auto record = process.accept_child_custody();
            {
                // The block ends before recover_if_required is called, so that call does not run
                // with this mutex held; a std::mutex must not be locked twice by the same thread.
                const std::lock_guard<std::mutex> lock(record->mutex);
                detail::Managed_child_occurrence_record crashed;
                crashed.process_instance_id = piid;
                record->occurrences.push_back(crashed);
                record->recovery_enabled = row.enabled;
                record->release.phase = row.released ? 1 : 0;
            }
            if (row.recipe) {
                Managed_process::Spawn_swarm_process_args recipe;
                recipe.binary_path = "/nonexistent/never-launched";
                recipe.piid = piid;
                recipe.occurrence = row.next;
                recipe.custody = record;
                // The guard lasts only to the end of this if block, so the recipes are unlocked
                // again before the recovery call.
                const std::lock_guard<std::mutex> lock(process.launch_recipes_mutex);
                process.launch_recipes.insert_or_assign(piid, recipe);
            }
            // The id is unique to the row, so the search through all the error text so far finds
            // only this row's line.
            const std::string skipped = "Recovery skipped for process " + std::to_string(piid) + " because";
            const int decided_before = decisions;
            // The flag is shared beyond this row, so it is set for the one call and cleared right
            // after it; left set, it would close the admission for the rows that follow.
            detail::s_teardown_admission_closed.store(row.teardown_closed);
            // The index was already advanced when the id was built, so index - 1 is this row's
            // own: 20 for the first row, when index holds 21. Adding 1 to the top byte names a
            // process that has no custody in this test.
            const detail::Crash_info info{row.other_process ? piid + (std::uint64_t{1} << 56) : piid,
                                          static_cast<std::uint32_t>(index - 1), 11};
            registry.recover_if_required(info, {record, piid, 0});
            detail::s_teardown_admission_closed.store(false);
            scenario.check((decisions > decided_before) == row.decided, std::string(row.name) + ": the policy");
            scenario.check((scenario.error_text().find(skipped) != std::string::npos) == row.skipped_log,
                           std::string(row.name) + ": the skipped line");
            // The record is locked again to read it; a size of 1 means it still holds only the
            // occurrence pushed above.
            const std::lock_guard<std::mutex> lock(record->mutex);
            scenario.check(record->occurrences.size() == 1, std::string(row.name) + ": an occurrence was admitted");
        }
    }));
}

// A relaunch has no readiness wait: its life counts from its own enable_recovery, whatever its launch took.
TEST(corvix_recovery_decisions, a_relaunched_occurrence_lives_from_its_enable_recovery_not_from_its_admission)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::uint64_t piid = (std::uint64_t{40} << 56) | 1;
        const auto record = s_mproc->accept_child_custody();
        // Admission lies 30 s back, far beyond the 10 s limit checked at the end, so a life
        // wrongly counted from admission cannot pass.
        const auto launched = std::chrono::steady_clock::now() - 30s;
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            detail::Managed_child_occurrence_record relaunched;
            relaunched.process_instance_id = piid;
            relaunched.occurrence = 1;
            relaunched.admitted_at = launched;
            record->occurrences.push_back(relaunched);
        }
        // The request describes the same sender, custody and occurrence 1 as the record above, as
        // if the relaunched child itself had sent it.
        Message_prefix request{};
        request.sender_instance_id = piid;
        request.reader_custody_identity = record->custody_identity;
        request.reader_occurrence = 1;
        // This points at a local, so it is valid only around the call and is cleared before the
        // request goes out of scope.
        s_tl_current_message = &request;
        s_coord->enable_recovery(piid);
        s_tl_current_message = nullptr;
        const std::lock_guard<std::mutex> lock(record->mutex);
        scenario.check(record->recovery_enabled, "recovery enabled");
        // Nothing here sets ready_at, so a life of under 10 s can only come from what
        // enable_recovery recorded.
        const auto lived = detail::recovery_life(record->occurrences.front(), std::chrono::steady_clock::now());
        const auto shown_ms = std::chrono::duration_cast<std::chrono::milliseconds>(lived).count();
        scenario.check(lived < 10s, "lived " + std::to_string(shown_ms) + " ms");
    }));
}

// The lines of one run sorted by event, each list in the order of the output. If the run printed
// no stopped line, that object stays empty and its occurrences read as 0, which fails the checks
// that expect a count.
struct Recovery_lines {
    std::vector<QJsonObject> children;
    std::vector<QJsonObject> departures;
    std::vector<QJsonObject> recovering;
    QJsonObject stopped;
};

Recovery_lines recovery_lines(const Swarm_node_run& run)
{
    Recovery_lines lines;
    for (const QJsonObject& line : run.lines) {
        const QString event = line.value("event").toString();
        // Of the lifecycle lines only those with reason 0 are kept; the tests count them as the
        // crash departures. Lines of other events are dropped.
        if (event == "child")
            lines.children.push_back(line);
        else if (event == "lifecycle" && line.value("reason").toInt() == 0)
            lines.departures.push_back(line);
        else if (event == "recovering")
            lines.recovering.push_back(line);
        else if (event == "stopped")
            lines.stopped = line;
    }
    return lines;
}

// Appended to the messages of the checks, so that a failure shows the whole output of the run,
// standard output first, starting on a line of its own.
std::string shown(const Swarm_node_run& run)
{
    return "\n" + run.standard_output + run.standard_error;
}

// Each launch has the next occurrence and the first one's process instance id; each occurrence found its name.
bool launched_in_order(const Recovery_lines& lines, int count)
{
    // The sizes are checked first because the loop indexes both lists up to count and reads the
    // front of one of them.
    if (static_cast<int>(lines.children.size()) != count || static_cast<int>(lines.recovering.size()) != count)
        return false;
    for (int occurrence = 0; occurrence < count; ++occurrence) {
        const QJsonObject& child = lines.children[static_cast<std::size_t>(occurrence)];
        const QJsonObject& recovering = lines.recovering[static_cast<std::size_t>(occurrence)];
        // The position in the list must equal the occurrence, so a count of 3 needs 0, 1 and 2 in
        // that order; a repeated or missing occurrence fails.
        if (child.value("occurrence").toInt() != occurrence ||
            child.value("piid") != lines.children.front().value("piid") ||
            recovering.value("occurrence").toInt() != occurrence || !recovering.value("named").toBool())
            return false;
    }
    return true;
}

TEST(corvix_recovery_table, a_crashed_child_comes_back_unless_the_policy_refuses_and_a_drained_one_stays_gone)
{
    // A recovered child has one launch more than it has crashes: with --crashes=2, occurrences 0
    // and 1 crash and occurrence 2 stays up, which makes 3 launches. A policy that returns false
    // leaves the single launch, while one that throws is logged and the child is relaunched all
    // the same. A runner that spawns twice still adds only one occurrence.
    const struct {
        const char* name;
        std::vector<std::string> options;
        int launches;
        int crashes;
        // The number of the signal that ended the child: 11 for SIGSEGV, 9 for SIGKILL.
        int status;
        const char* logged; // in the coordinator's standard error, when not empty
        bool held = false;  // the first launch's thread came after the child's crash
    } rows[] = {
        {"SIGSEGV twice", {"--crashes=2"}, 3, 2, 11, ""},
        {"SIGKILL twice", {"--crashes=2", "--signal=kill"}, 3, 2, 9, ""},
        {"policy false", {"--crashes=1", "--policy=false"}, 1, 1, 11, ""},
        {"policy throws", {"--crashes=1", "--policy=throw"}, 2, 1, 11,
         "[corvix] Exception in recovery policy: the policy cannot decide"},
        {"runner spawns twice", {"--crashes=1", "--runner=twice"}, 2, 1, 11, ""},
        // The crash report departed the child before its launch had the coordinator know it: told once.
        {"launching thread after the crash", {"--crashes=1", "--late-knowing"}, 2, 1, 11, "", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_scenario_passed(run_launch_scenario([&row](Launch_scenario& scenario) {
            std::vector<std::string> arguments{"coordinator", "--recovering-child"};
            arguments.insert(arguments.end(), row.options.begin(), row.options.end());
            const Swarm_node_run run = run_swarm_node(arguments, 60s);
            const Recovery_lines lines = recovery_lines(run);
            scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(), "coordinator" + shown(run));
            // Only the held row needs this event; for the others the check passes without looking
            // for it.
            scenario.check(!row.held || run.event("held").value("departed").toBool(), "the held launch" + shown(run));
            scenario.check(launched_in_order(lines, row.launches), "launches" + shown(run));
            // The count must match as well as the statuses: with the loop alone, a run that
            // reported no crash at all would pass.
            bool statuses = static_cast<int>(lines.departures.size()) == row.crashes;
            for (const QJsonObject& departure : lines.departures)
                statuses = statuses && departure.value("status").toInt() == row.status;
            scenario.check(statuses, "crash departures" + shown(run));
            // The last occurrence drained in the shutdown and was not relaunched.
            scenario.check(lines.stopped.value("occurrences").toInt() == row.launches, "occurrences" + shown(run));
            scenario.check(std::string(row.logged).empty() || run.standard_error.find(row.logged) != std::string::npos,
                           "the log" + shown(run));
            // This holds for every row: neither a refused nor a recovered child may leave the
            // shutdown waiting until a limit runs out.
            scenario.check(run.standard_error.find("timed out") == std::string::npos, "a timed-out teardown" + shown(run));
        }));
    }
}

TEST(corvix_recovery_table, a_child_that_never_enabled_recovery_is_not_relaunched_and_nothing_is_logged)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const Swarm_node_run run = run_swarm_node({"coordinator", "--children=1", "--child-action=segv"}, 60s);
        int exits = 0;
        // The comparison adds 1 for each exit line, so a relaunched child that crashed again would
        // raise the count above 1.
        for (const QJsonObject& line : run.lines)
            exits += line.value("event").toString() == "exit";
        scenario.check(run.exit_status == 0 && exits == 1 && run.event("exit").value("occurrence").toInt() == 0,
                       "exits" + shown(run));
        // The search is for the bare word, so it also catches the line about a skipped recovery,
        // which the decision test expects in other cases.
        scenario.check(run.standard_error.find("Recovery") == std::string::npos, "a recovery log" + shown(run));
    }));
}

TEST(corvix_recovery_spacing, a_child_crashing_at_once_waits_longer_before_each_relaunch)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // The growing pauses rely on each child crashing within a second of being ready; a longer
        // life would set the pause back to 0.
        const Swarm_node_run run = run_swarm_node({"coordinator", "--recovering-child", "--crashes=3"}, 60s);
        const Recovery_lines lines = recovery_lines(run);
        scenario.check(run.exit_status == 0 && launched_in_order(lines, 4) && lines.departures.size() == 3,
                       "coordinator" + shown(run));
        // The check above does not leave the lambda, so this return keeps the indexing below in
        // range.
        if (lines.departures.size() != 3 || lines.children.size() != 4)
            return;
        // Each relaunch comes at least its pause after the crash before it: 100, 200, 400 ms.
        long long pause = 100;
        // Crash n is paired with launch n + 1, because the first launch follows no crash.
        for (std::size_t crash = 0; crash < 3; ++crash, pause *= 2) {
            const long long gap = lines.children[crash + 1].value("ms").toInteger() -
                                  lines.departures[crash].value("ms").toInteger();
            // Only a lower limit is checked: a slow machine can lengthen the gap but never shorten
            // it below the pause.
            scenario.check(gap >= pause, "relaunch " + std::to_string(crash + 1) + " after " + std::to_string(gap) +
                                             " ms" + shown(run));
        }
    }));
}

TEST(corvix_recovery_spacing, a_shutdown_inside_the_pause_ends_it_and_launches_nothing)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // The sixth relaunch would wait 3.2 s.
        const Swarm_node_run run =
            run_swarm_node({"coordinator", "--recovering-child", "--crashes=6", "--shutdown-in-pause"}, 60s);
        const Recovery_lines lines = recovery_lines(run);
        scenario.check(run.exit_status == 0 && run.event("done").value("ok").toBool(), "coordinator" + shown(run));
        // Six children and six crashes mean that the last crash had no relaunch; a seventh child
        // would show that the pause ended in a launch.
        scenario.check(lines.children.size() == 6 && lines.departures.size() == 6 &&
                           lines.stopped.value("occurrences").toInt() == 6,
                       "launches" + shown(run));
        // Calling back() on an empty vector is undefined, so a run without departures stops here,
        // after the check above has failed.
        if (lines.departures.empty())
            return;
        const long long took =
            lines.stopped.value("ms").toInteger() - lines.departures.back().value("ms").toInteger();
        // Measured from the last crash to the stop. A pause waited out in full would take at least
        // 3200 ms and fail.
        scenario.check(took < 2500, "the shutdown took " + std::to_string(took) + " ms" + shown(run));
    }));
}

TEST(corvix_recovery_join, refused_branches_take_no_index_and_a_branch_still_initialising_is_joined_once)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // The accepted branches are 1 to 126, so 0, 127 and -1 lie just outside or below the
        // range, and the two requests for 5 come close together.
        const Swarm_node_run run = run_swarm_node({"coordinator", "--join=0,127,-1,5,5"}, 60s);
        std::vector<QJsonObject> joins;
        int joined = 0;
        for (const QJsonObject& line : run.lines) {
            if (line.value("event").toString() == "join")
                joins.push_back(line);
            else if (line.value("event").toString() == "joined")
                joined += line.value("branch").toInt() == 5 ? 1 : 100;
        }
        scenario.check(run.exit_status == 0 && joins.size() == 5, "coordinator" + shown(run));
        if (joins.size() != 5)
            return;
        for (std::size_t refused = 0; refused < 3; ++refused)
            scenario.check(joins[refused].value("piid").toString() == "0", "a refused branch" + shown(run));
        // The coordinator took index 2; the refusals took none.
        const std::uint64_t piid = joins[3].value("piid").toString().toULongLong();
        // Index 3 is the next after the coordinator's 2; had the three refusals each taken one, it
        // would be 6. The second request must answer the id of the first.
        scenario.check(piid == ((std::uint64_t{3} << 56) | 1) && joins[4].value("piid") == joins[3].value("piid"),
                       "the joins of branch 5" + shown(run));
        scenario.check(joined == 1, "processes started for branch 5: " + std::to_string(joined) + shown(run));
    }));
}

TEST(corvix_recovery_join, a_coordinator_whose_program_file_was_deleted_still_joins_its_own_program)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // A copy to delete, as an upgrade deletes the program that runs.
        const std::string copy = scenario.temporary() + "/upgraded_swarm_node";
        // The copy keeps the real program in place for the other tests. A failed copy throws, so
        // the run never starts without it.
        std::filesystem::copy_file(CORVIX_SWARM_NODE, copy);
        const Swarm_node_run run = run_swarm_node({"coordinator", "--join=5", "--delete-own-program"}, 60s, copy);
        // Both the program's own report and the file system must confirm the deletion, or the join
        // below would prove nothing.
        scenario.check(run.event("deleted").value("ok").toBool() && !std::filesystem::exists(copy),
                       "the program was not deleted" + shown(run));
        // An id other than 0 shows only that the launch was accepted; the joined line shows that
        // the new process really ran and got its branch.
        scenario.check(run.exit_status == 0 && run.event("join").value("piid").toString() != "0" &&
                           run.event("joined").value("branch").toInt() == 5,
                       "the join" + shown(run));
    }));
}

TEST(corvix_recovery_join, with_126_processes_known_one_more_is_launched_and_with_127_none)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        auto& registry = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
        // The coordinator's own process and 125 stand-ins; their ids take no process index. The group is made
        // after them, so that it holds the coordinator's process alone.
        for (std::uint64_t known = 1; known <= 125; ++known)
            registry.know_launched_process({0, known << 8, 0});
        s_coord->make_process_group(all_processes_group_name, {s_mproc_id});
        // Both a refused and a failed launch answer 0, so the index counter tells them apart: an
        // attempt takes an index, a refusal does not.
        const std::string missing = "/nonexistent/corvix-joining-program";
        const std::uint64_t before = detail::s_process_index_counter.load();
        // The join stands to the left of &&, so it has finished before the counter is read.
        scenario.check(registry.join_swarm(missing, 5) == 0 && detail::s_process_index_counter.load() == before + 1,
                       "126 known: the launch was not tried");
        // The failed launch left no join record and no membership behind.
        scenario.check(registry.join_swarm(missing, 5) == 0 && detail::s_process_index_counter.load() == before + 2,
                       "the failed join of branch 5 was remembered");
        const auto members = s_coord->process_group_members(all_processes_group_name);
        scenario.check(members && *members == std::unordered_set<std::uint64_t>{s_mproc_id},
                       "the failed join stayed in the group");
        // 126 is the first number the loop did not use, so this adds a new process and brings the
        // total to 127.
        registry.know_launched_process({0, std::uint64_t{126} << 8, 0});
        // Branch 6 has not been asked for before, so the refusal can come only from the capacity.
        scenario.check(registry.join_swarm(missing, 6) == 0 && detail::s_process_index_counter.load() == before + 2,
                       "127 known: an index was taken");
    }));
}

TEST(corvix_recovery_join, a_throwing_launch_is_undone_like_a_failed_one)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        auto& registry = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
        s_coord->make_process_group(all_processes_group_name, {s_mproc_id});
        // Both groups exist before the join, so a member left behind in either would be seen
        // below.
        s_coord->make_process_group(external_processes_group_name, {});
        // The reader of the new process cannot open rings in a missing directory: the launch throws. A program
        // that does not exist is never started, whatever happens.
        const std::string missing = "/nonexistent/corvix-joining-program";
        // The real directory is kept and put back right after the attempt, because the scenario
        // and the second join below still need it.
        const std::string directory = s_mproc->swarm_directory;
        s_mproc->swarm_directory = scenario.temporary() + "/no-such-swarm-directory";
        bool threw = false;
        try {
            registry.join_swarm(missing, 5);
        } catch (const std::exception&) {
            threw = true;
        }
        s_mproc->swarm_directory = directory;
        scenario.check(threw, "the launch did not throw");
        // Each result is tested before it is dereferenced, so a group that is gone fails the check
        // instead of being read.
        const auto all = s_coord->process_group_members(all_processes_group_name);
        const auto external = s_coord->process_group_members(external_processes_group_name);
        scenario.check(all && *all == std::unordered_set<std::uint64_t>{s_mproc_id} && external && external->empty(),
                       "the thrown join stayed in a group");
        // A remembered join of branch 5 would answer its id again without taking an index.
        const std::uint64_t before = detail::s_process_index_counter.load();
        // With the directory restored, the missing program makes this join fail with 0 instead of
        // throwing, and the counter shows that it was a new attempt.
        scenario.check(registry.join_swarm(missing, 5) == 0 && detail::s_process_index_counter.load() == before + 1,
                       "the thrown join of branch 5 was remembered");
    }));
}

TEST(corvix_recovery_join, seeded_requests_outside_the_branch_range_are_refused_without_an_index)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        std::mt19937_64 random(announced_test_seed());
        const std::uint64_t before = detail::s_process_index_counter.load();
        int accepted = 0;
        for (int request = 0; request < 500; ++request) {
            // The cast keeps the low 32 bits as a signed number, so about half the requests are
            // negative.
            std::int32_t branch = static_cast<std::int32_t>(random());
            // The rare draw inside the range is moved out of it: to 0 on even requests, to 128
            // through 252 on odd ones. Branch 5 at request 3 becomes 132.
            if (branch >= 1 && branch <= 126)
                branch = request % 2 == 0 ? 0 : 127 + branch;
            // The program is 0 to 39 random bytes, zero bytes included, so the refusal must not
            // depend on a readable path.
            std::string program(random() % 40, '\0');
            for (char& byte : program)
                byte = static_cast<char>(random());
            accepted += s_coord->join_swarm(program, branch) != 0;
        }
        // The counter is compared as well, because a request that took an index and then failed
        // would also answer 0.
        scenario.check(accepted == 0 && detail::s_process_index_counter.load() == before,
                       "a request outside 1 to 126 was taken");
    }));
}

} // namespace
} // namespace corvix::test
