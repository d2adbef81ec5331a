// Custody records and launch attempts: admission of occurrences, which
// failure stands, change generations, the commit and rollback of a launch's
// reap slot and lifeline, exit facts, reaping, and the replacement of a
// relaunched child's reader.

#include "support/launch_scenario.h"
#include "support/log_capture.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

using detail::Managed_child_launch_attempt;

Managed_process& found_coordinator()
{
    // The coordinator is founded first, and s_mproc is read only after that. The reference is for
    // use within the scenario that called this.
    found_scenario_coordinator();
    return *s_mproc;
}

// Builds a process id by hand: the index goes in the bits from 56 up, with 1 below it. Index 9
// gives 0x0900000000000001.
constexpr std::uint64_t piid_of(std::uint64_t index)
{
    return (index << 56) | 1;
}

// Returns a copy, because the found entry may be used only while the record's mutex is held. An
// occurrence that is not there comes back as a default record, so callers check for a value that
// tells the two apart. The caller must not hold that mutex already.
detail::Managed_child_occurrence_record occurrence_of(const std::shared_ptr<detail::Managed_child_custody_record>& record,
                                                      std::uint64_t piid, std::uint32_t occurrence)
{
    const std::lock_guard<std::mutex> lock(record->mutex);
    const auto* found = detail::find_occurrence_locked(*record, piid, occurrence);
    return found ? *found : detail::Managed_child_occurrence_record{};
}

std::size_t reap_slots(Managed_process& process)
{
    const std::lock_guard<std::mutex> lock(process.spawned_children_mutex);
    return process.spawned_child_reap_slots.size();
}

TEST(corvix_launch_custody, admissions_follow_occurrences_and_a_newer_occurrences_failure_stands)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        Managed_process& process = found_coordinator();
        const auto record = process.accept_child_custody();
        const std::uint64_t piid = piid_of(9);
        {
            // Both attempts made for occurrence 0 and the one for occurrence 1 live in this block.
            // Their end at its closing brace is what settles the occurrences checked after it.
            Managed_child_launch_attempt first = process.admit_child_custody_occurrence(record, piid, 0);
            const Managed_child_launch_attempt again = process.admit_child_custody_occurrence(record, piid, 0);
            scenario.check(first.record && !again.record, "a second admission of one occurrence was not empty");
            const Managed_child_launch_attempt next = process.admit_child_custody_occurrence(record, piid, 1);
            // The lock is declared last, so it is given up before the attempts are destroyed.
            // Their ends therefore do not run with custody_mutex held by this thread.
            const std::lock_guard<std::mutex> lock(process.custody_mutex);
            scenario.check(next.record && process.active_occurrences.at(piid).occurrence == 1,
                           "the newer occurrence is not the active one");
        }
        // A setup of 1 is an occurrence whose attempt ended without a process. The commit test
        // below expects 2 after a process was handed over.
        scenario.check(occurrence_of(record, piid, 0).setup == 1 && occurrence_of(record, piid, 1).setup == 1,
                       "ended attempts did not settle without a process");
        process.request_child_custody_release(record);
        // Occurrence 2 is new and would follow on from 1, so only the requested release can be the
        // reason for the empty attempt.
        scenario.check(!process.admit_child_custody_occurrence(record, piid, 2).record,
                       "admitted after a release was requested");

        struct Case {
            const char* name;
            std::vector<Managed_child_failure> failures;
            std::string stands;
        };
        // In each failure the first number is the kind and the second the occurrence. In the first
        // row the failure of occurrence 1 arrives after that of occurrence 2 and is dropped, so
        // arrival order decides only between failures of the same occurrence. In the last row
        // occurrence 3 is the newest, but its kind 0 keeps it from replacing anything.
        const Case cases[] = {
            {"an older occurrence's failure is ignored", {{6, 2, 0, "newer"}, {6, 1, 0, "older"}}, "newer"},
            {"the same occurrence's later failure replaces", {{6, 2, 0, "first"}, {4, 2, 0, "second"}}, "second"},
            {"a newer occurrence's failure replaces", {{6, 1, 0, "older"}, {6, 2, 0, "newer"}}, "newer"},
            {"a failure of kind 0 is no failure", {{6, 1, 0, "kept"}, {0, 3, 0, "none"}}, "kept"},
        };
        for (const Case& c : cases) {
            // Each case gets a custody of its own, so a failure kept by one row cannot stand in
            // the next.
            const auto failing = process.accept_child_custody();
            for (const Managed_child_failure& failure : c.failures)
                process.note_child_custody_failure(failing, failure);
            scenario.check(Managed_child_custody(failing).status().failure.message == c.stands, c.name);
        }
    }));
}

TEST(corvix_launch_custody, change_generations_skip_zero_and_a_signal_observed_twice_wakes_once)
{
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // The last pair is the edge: adding 1 to the largest value would wrap to 0, and the step has
    // to land on 1 instead.
    const std::pair<std::uint64_t, std::uint64_t> steps[] = {
        {0, 1}, {1, 2}, {largest - 2, largest - 1}, {largest - 1, largest}, {largest, 1}};
    for (const auto& [from, to] : steps)
        EXPECT_EQ(detail::advance_change_generation(from), to) << from;

    detail::Managed_child_change_condition condition;
    const Managed_child_native_change_signal signal;
    condition.observe(signal);
    // A second observation by the same signal must change nothing. Were it entered twice, the list
    // would hold two observers and notify_all would move the generation from 1 to 3.
    condition.observe(signal);
    // The first observation has already moved the generation to 1, so the wake below is seen as
    // the step from 1 to 2.
    EXPECT_EQ(signal.generation(), 1u);
    EXPECT_EQ(condition.observers.size(), 1u);
    condition.notify_all();
    EXPECT_EQ(signal.generation(), 2u);
}

TEST(corvix_launch_custody, a_family_status_change_wakes_its_condition_once_and_an_unchanged_status_never)
{
    using Status = detail::Native_family_status;
    // Each row makes one change to the same starting status and tells whether that should wake the
    // observer. Between them the rows touch the fields one at a time, so a field left out of the
    // comparison shows up by name.
    const struct {
        const char* name;
        std::function<void(Status&)> change;
        bool wakes;
    } rows[] = {
        {"nothing", [](Status&) {}, false},
        {"a value changed and set back", [](Status& status) { status.state = 9; status.state = 2; }, false},
        {"state", [](Status& status) { status.state = 3; }, true},
        {"phase", [](Status& status) { status.phase = 1; }, true},
        {"admitting", [](Status& status) { status.admitting = true; }, true},
        {"live", [](Status& status) { status.live = false; }, true},
        {"releasing", [](Status& status) { status.releasing = true; }, true},
        {"released", [](Status& status) { status.released = true; }, true},
        {"cleanup_requested", [](Status& status) { status.cleanup_requested = true; }, true},
        {"failed", [](Status& status) { status.failed = true; }, true},
        {"error_code", [](Status& status) { status.error_code = 24; }, true},
        {"generation", [](Status& status) { ++status.generation; }, true},
        {"message", [](Status& status) { status.message += "!"; }, true},
        {"member_pids", [](Status& status) { status.member_pids.back() = 8; }, true},
    };
    for (const auto& row : rows) {
        Status status;
        // The starting values are chosen so that each row's change differs from them: state goes
        // from 2 to 3, live from true to false, generation from 5 to 6. The second row sets state
        // to 9 and back to 2, which has to count as no change.
        status.state = 2;
        status.live = true;
        status.generation = 5;
        status.message = "family";
        // With two members and a change to the last one only, a comparison of just the size or the
        // first pid would miss the difference.
        status.member_pids = {7, 7};
        detail::Managed_child_change_condition condition;
        const Managed_child_native_change_signal signal;
        condition.observe(signal);
        {
            // The publication is made before the change, and leaving the block is what compares
            // and wakes. The braces are therefore part of the test: the generation must be read
            // after the publication has ended.
            const detail::Native_family_change_publication publication(status, condition);
            row.change(status);
        }
        // The observation leaves the generation at 1, so 2 means exactly one wake, and a second
        // would give 3.
        EXPECT_EQ(signal.generation(), row.wakes ? 2u : 1u) << row.name;
    }
}

// Two attempts are made on one custody. The first reserves a reap slot and is dropped, which has
// to give the slot back. The second goes as far as a commit that reports the child as already
// exited, and must keep neither the slot nor the lifeline.
TEST(corvix_launch_custody, a_child_the_spawn_reaped_commits_as_exited_with_no_slot_and_no_lifeline)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        Managed_process& process = found_coordinator();
        const auto record = process.accept_child_custody();
        const std::uint64_t piid = piid_of(10);
        {
            Managed_child_launch_attempt attempt = process.admit_child_custody_occurrence(record, piid, 0);
            attempt.reserve_posix_reap_slot();
        }
        scenario.check(reap_slots(process) == 0, "an ended attempt left its reap slot");

        // Occurrence 0 was used up by the attempt above, and a second admission of it would be
        // empty, so this one takes occurrence 1.
        Managed_child_launch_attempt attempt = process.admit_child_custody_occurrence(record, piid, 1);
        attempt.reserve_posix_reap_slot();
        scenario.check(attempt.create_lifeline(nullptr), "no lifeline");
        // No child is forked: the test's own pid fills the place of one that has already been
        // reaped. The status 3 << 8 is 768, the form in which Linux reports a normal exit with
        // code 3, since the code sits in bits 8 to 15.
        const unsigned committed = attempt.commit_posix_native_handoff(getpid(), true, true, 3 << 8);
        // A child that is still to be reaped gives 1 in the next test; here the result has only
        // bit 8 set.
        scenario.check(committed == 1u << 8, "commit result " + std::to_string(committed));
        const auto exited = occurrence_of(record, piid, 1);
        // Native state 2 is exited and 1 is live. The status is decoded only after
        // wait_status_known says that there is one.
        scenario.check(exited.native == 2 && exited.wait_status_known && WEXITSTATUS(exited.wait_status) == 3,
                       "not recorded as exited with its status");
        scenario.check(reap_slots(process) == 0, "a reap slot is left");
        // There is no running child to hold the other end, so nothing is transferred, the
        // attempt's own descriptor is gone and the table gets no entry.
        scenario.check(!attempt.transfer_lifeline_write() && attempt.lifeline_write == -1 && process.lifelines.empty(),
                       "an exited child's lifeline was kept");
        std::string second;
        try {
            // The first commit used up the reservation, so this one has nothing to commit and
            // throws. If it did not, the text would stay empty and the check below would fail.
            attempt.commit_posix_native_handoff(getpid(), true, true, 0);
        } catch (const std::runtime_error& error) {
            second = error.what();
        }
        scenario.check(second == "Managed-child POSIX reap reservation is not owned", "second commit: " + second);
        attempt = Managed_child_launch_attempt();
        // The process was recorded as exited, yet the occurrence settles as one that had a
        // process, 2 and not 1.
        scenario.check(occurrence_of(record, piid, 1).setup == 2, "not settled with its process");
    }));
}

TEST(corvix_launch_custody, reaping_reports_each_exit_once_and_a_lost_slot_is_found_through_its_token)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        Managed_process& process = found_coordinator();
        Log_capture log;
        const auto record = process.accept_child_custody();
        const std::uint64_t piid = piid_of(11);
        // Reaping needs a real child with a real wait status. Once it has exited it stays a zombie
        // until it is waited for, so its pid cannot pass to another process before the commit
        // below.
        const pid_t child = fork();
        // _exit leaves without running exit handlers or flushing buffers that the child copied
        // from the test process.
        if (child == 0)
            _exit(5);
        Managed_child_launch_attempt attempt = process.admit_child_custody_occurrence(record, piid, 0);
        attempt.reserve_posix_reap_slot();
        {
            // The slot is renumbered, as if its entry were lost and made again.
            const std::lock_guard<std::mutex> lock(process.spawned_children_mutex);
            // The attempt still remembers the old slot number, so a search by number finds
            // nothing. The commit has to find the entry by its record, process id and occurrence.
            process.spawned_child_reap_slots.back().slot_id += 1000;
        }
        const unsigned committed = attempt.commit_posix_native_handoff(child, false, false, 0);
        scenario.check(committed == 1u, "commit result " + std::to_string(committed));
        // The child may have exited by now, but its exit is recorded only by reaping, so it still
        // counts as live.
        scenario.check(occurrence_of(record, piid, 0).native == 1, "not live");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The child ends in its own time, so the reaper is called again every 5 milliseconds until
        // the exit is recorded or 10 seconds are over.
        while (occurrence_of(record, piid, 0).native != 2 && std::chrono::steady_clock::now() < deadline) {
            process.reap_finished_children();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const auto reaped = occurrence_of(record, piid, 0);
        scenario.check(reaped.native == 2 && reaped.wait_status_known && WEXITSTATUS(reaped.wait_status) == 5,
                       "the exit was not reaped with its status");
        // A slot is dropped once its child has been reaped, so the pid, which the system may now
        // give to another process, is not waited for again.
        scenario.check(reap_slots(process) == 0, "the reaped slot is left");

        // Repeated facts: one that agrees is silent, any other is logged and changes nothing.
        const detail::Managed_child_occurrence_token token{record, piid, 0};
        const std::string conflict = "Managed-child exact native-exit fact conflicted with retained authority.\n";
        struct Fact {
            const char* name;
            int status;
            bool known;
            bool logged;
        };
        // The retained fact is exit code 5, a raw status of 5 << 8 = 1280. Repeating it is silent.
        // A status of 0 contradicts it, and so does a report that the status is unknown, even
        // though that one claims no other value.
        const Fact facts[] = {
            {"the same fact", reaped.wait_status, true, false},
            {"another status", 0, true, true},
            {"an unknown status", 0, false, true},
        };
        for (const Fact& fact : facts) {
            const std::size_t before = log.lines().size();
            process.note_child_os_exit(token, fact.status, fact.known);
            const auto lines = log.lines();
            scenario.check(fact.logged ? lines.size() == before + 1 && lines.back().second == conflict
                                       : lines.size() == before,
                           std::string(fact.name) + ": logged wrongly");
            // This is checked after the silent fact as well as after the logged ones: the first
            // report stands in all three.
            scenario.check(occurrence_of(record, piid, 0).wait_status == reaped.wait_status,
                           std::string(fact.name) + ": the first fact changed");
        }
        const std::size_t before = log.lines().size();
        // The attempt is kept in a variable so that occurrence 1 stays admitted, with no process
        // committed to it, while the exit is reported.
        Managed_child_launch_attempt absent = process.admit_child_custody_occurrence(record, piid, 1);
        process.note_child_os_exit({record, piid, 1}, 0, true);
        // The report is logged and the native state stays 0, so an exit cannot stand for a process
        // that was never recorded.
        scenario.check(log.lines().size() == before + 1 && occurrence_of(record, piid, 1).native == 0,
                       "an exit of an occurrence without a process was taken");
    }));
}

TEST(corvix_launch_custody, a_reader_authority_is_captured_only_by_its_own_occurrence_and_reader)
{
    // The first text is for a reader that belongs to another occurrence than the token. The second
    // is for the right occurrence whose recorded authority does not agree with the reader given.
    const char* const mismatch = "Managed-child communication authority identity mismatch.\n";
    const char* const changed = "Managed-child communication authority changed for an exact occurrence.\n";
    // The process's reader of its own rings: its occurrence 0, no custody.
    const struct {
        // Going by the rows, a result of 0 lets the caller go on, 1 says that the occurrence is
        // already settled and 2 is a refusal, which is also logged. The state runs from 0, nothing
        // captured, through 1, captured, and 2, being retired, to 3, retired. The first row shows
        // the order of the checks: its occurrence is settled, yet the wrong reader still gives 2
        // and not 1.
        const char* name;
        std::optional<std::uint32_t> kept; // the occurrence the record holds
        std::uint32_t asked;               // the token's occurrence
        std::uint32_t state;
        bool settled;
        bool recorded; // the reader was recorded before
        bool given;
        std::uint8_t result;
        const char* logged;
        std::uint32_t state_after;
    } rows[] = {
        {"a reader of another occurrence, that one settled", 1, 1, 3, true, false, true, 2, mismatch, 3},
        {"a reader of another occurrence, that one unknown", std::nullopt, 1, 0, false, false, true, 2, mismatch, 0},
        {"settled", 0, 0, 3, true, false, false, 1, nullptr, 3},
        {"retired but not settled, no reader on either side", 0, 0, 3, false, false, false, 0, nullptr, 3},
        {"retired but not settled, a reader given", 0, 0, 3, false, false, true, 2, changed, 3},
        {"nothing captured yet", 0, 0, 0, false, false, true, 0, nullptr, 1},
        {"captured by the same reader", 0, 0, 1, false, true, true, 0, nullptr, 1},
        {"being retired, no reader given", 0, 0, 2, false, true, false, 2, changed, 2},
    };
    expect_scenario_passed(run_launch_scenario([&rows](Launch_scenario& scenario) {
        Managed_process& process = found_coordinator();
        const std::uint64_t own = process_id_of(s_mproc_id);
        std::shared_ptr<Process_message_reader> reader;
        {
            const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
            // The shared pointer is copied out, so the lock is gone before the rows run and the
            // reader stays alive for all of them.
            reader = process.peer_readers.at(own);
        }
        const Log_capture log;
        for (const auto& row : rows) {
            // The record is made directly and not through accept_child_custody, so it carries no
            // assigned identity and matches the process's own reader, which has no custody. A new
            // one for each row keeps the states apart.
            const auto record = std::make_shared<detail::Managed_child_custody_record>();
            if (row.kept) {
                detail::Managed_child_occurrence_record occurrence;
                occurrence.occurrence = *row.kept;
                occurrence.process_instance_id = own;
                occurrence.transport = {row.settled, row.state, row.recorded ? reader : nullptr};
                record->occurrences.push_back(occurrence);
            }
            const std::size_t before = log.lines().size();
            const std::uint8_t result = process.capture_child_communication_retirement_authority(
                {record, own, row.asked}, row.given ? reader : nullptr);
            scenario.check(result == row.result, std::string(row.name) + ": " + std::to_string(result));
            const auto lines = log.lines();
            // A row without a text demands silence, so a needless message fails just as a missing
            // one does.
            const bool logged_as_told = row.logged ? lines.size() == before + 1 && lines.back().second == row.logged
                                                   : lines.size() == before;
            scenario.check(logged_as_told, std::string(row.name) + ": the log");
            // One row holds no occurrence at all, so there is no state to compare afterwards.
            if (row.kept) {
                const detail::Managed_child_occurrence_record after = occurrence_of(record, own, row.asked);
                // The reader should be on the record if it was there before, or if this call
                // captured it, which is the step from state 0 to 1. In the other rows its presence
                // would be an error, so the comparison below works both ways.
                const bool recorded = row.recorded || (row.state == 0 && row.state_after == 1);
                scenario.check(after.transport.state == row.state_after &&
                                   (after.transport.reader == reader) == recorded,
                               std::string(row.name) + ": the state after");
            }
        }
    }));
}

// A real child supplies the first reader. The replacement is then tried three times: while another
// reader holds the old occurrence's authority, after that has been cleared, and once more without
// permission to replace.
TEST(corvix_launch_custody, a_relaunchs_reader_replaces_the_old_one_only_after_its_authority_is_captured)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        Managed_process& process = found_coordinator();
        Spawn_options options;
        options.binary_path = CORVIX_SWARM_NODE;
        options.args = {CORVIX_SWARM_NODE, "child", "--index=0"};
        options.wait_for_instance_name = "node-0";
        const Managed_child_custody custody = spawn_swarm_process(options);
        const auto status = custody.wait_for_readiness_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        if (!scenario.check(status.readiness == Managed_child_readiness_state::ready, "not ready"))
            return;
        const auto& record = custody.record();
        std::uint64_t piid;
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            piid = record->occurrences.front().process_instance_id;
        }
        // Returns a copy of the pointer, or null when the table has no entry, so the reader can be
        // examined after the lock is given up.
        const auto reader_of = [&process, piid] {
            const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
            const auto found = process.peer_readers.find(piid);
            return found == process.peer_readers.end() ? nullptr : found->second;
        };
        const std::shared_ptr<Process_message_reader> old_reader = reader_of();
        // The reader names the custody and occurrence it serves; the capture compares these with
        // the record before the reader may be replaced.
        scenario.check(old_reader && old_reader->custody() == record->custody_identity && old_reader->occurrence() == 0,
                       "the child's reader does not carry its custody");
        // Admitting occurrence 1 makes it the active one, and this is what the new reader has to
        // carry. The attempt is kept to the end of the test, so the occurrence is not settled in
        // between.
        Managed_child_launch_attempt relaunch = process.admit_child_custody_occurrence(record, piid, 1);

        // Another reader holds the old occurrence's authority: the old reader stays.
        {
            const std::shared_lock<std::shared_mutex> readers(process.peer_readers_mutex);
            const std::lock_guard<std::mutex> lock(record->mutex);
            auto* occurrence = detail::find_occurrence_locked(*record, piid, 0);
            occurrence->transport.state = 1;
            // The process's own reader is put in as the holder. State 1 with a reader other than
            // the child's is a conflict that the capture must refuse.
            occurrence->transport.reader = process.peer_readers.at(process_id_of(s_mproc_id));
        }
        // The refusal must leave everything as it was: the same reader in the table and still
        // running. Stopping it first and failing afterwards would leave the child without a
        // reader.
        scenario.check(!process.prepare_process_reader(piid, 1, true) && reader_of() == old_reader &&
                           old_reader->state() == Process_message_reader::running,
                       "the old reader was replaced without its authority");
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            auto* occurrence = detail::find_occurrence_locked(*record, piid, 0);
            // Back to the default, in which nothing is captured, so the next try can capture the
            // authority for the right reader.
            occurrence->transport = {};
        }
        scenario.check(process.prepare_process_reader(piid, 1, true), "not replaced");
        const std::shared_ptr<Process_message_reader> new_reader = reader_of();
        const auto retired = occurrence_of(record, piid, 0).transport;
        scenario.check(new_reader && new_reader != old_reader && new_reader->custody() == record->custody_identity &&
                           new_reader->occurrence() == 1,
                       "the new reader does not carry the active occurrence");
        // The old reader is out of the table but lives on through old_reader and the record. The
        // record has to name it, because the retirement of occurrence 0 refers to that reader and
        // not to the new one.
        scenario.check(retired.state == 1 && retired.reader == old_reader &&
                           old_reader->state() == Process_message_reader::stopping,
                       "the old reader's authority was not captured before it stopped");
        // The last argument allows a replacement. With false the call fails and the reader of
        // occurrence 1 stays, even though the occurrence asked for is its own.
        scenario.check(!process.prepare_process_reader(piid, 1, false) && reader_of() == new_reader,
                       "a reader was replaced without being asked to");
    }));
}

} // namespace
} // namespace corvix::test
