// Processes that die at any step of the ring protocol: a writer mid-record,
// publishing or evicting, a reader at every step of taking, moving and
// using its guard. The others go on, and what the dead left is cleared.

#include "support/probe_child.h"
#include "support/ring_place.h"
#include "support/ring_records.h"

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_test_hooks.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

namespace slot_state = detail::slot_state;

// Kills a reader or a writer at a chosen step and checks, from the side that survives, that the
// stream goes on and that the control block ends up clear. The step is named by a test point, set
// through CORVIX_TEST_POINT in a probe child's environment or armed directly in a forked child;
// otherwise the test sends SIGKILL itself once the victim is seen paused or parked. The tests
// cover a writer replaced by a second one, a reader killed under a living writer, and a writer
// killed halfway through evicting a living reader.
constexpr auto private_directory = ring_directory_policy::private_directory;

using Clock = std::chrono::steady_clock;

class corvix_ring_crash : public Ring_test {
protected:
    Probe_child start_reader(const std::string& name, const std::string& log, const char* frames,
                             const std::vector<std::string>& environment = {})
    {
        Probe_child::Options options;
        // The test point reaches this one child only, so other processes pass the same step
        // unharmed.
        options.environment = environment;
        return Probe_child({"ring", "read", place.path(), name, "--frames", frames, "--timeout-ms", "30000"},
                           log_file(log), options);
    }
};

// Records 0 to 149 come from the writer that dies and 150 to 199 from its successor, so 200 frames
// with "next" at 200, none corrupt and no eviction mean that the change of writer lost and
// repeated nothing.
void expect_whole_stream(Probe_child& reader)
{
    const auto result = reader.read_json(30s);
    ASSERT_TRUE(result.has_value()) << reader.standard_error();
    EXPECT_EQ((*result)["frames"].toInt(), 200);
    EXPECT_EQ((*result)["corrupt"].toInt(), 0);
    EXPECT_TRUE((*result)["evicted"].toArray().isEmpty());
    EXPECT_EQ((*result)["next"].toInt(), 200);
    EXPECT_EQ(reader.wait(), 0);
}

TEST_F(corvix_ring_crash, a_writer_dying_mid_record_or_while_publishing_is_taken_over_and_readers_go_on)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
    };
    const Case cases[] = {
        {"mid_record", {"--pause-mid-frame", "150"}, {}},
        // Killed holding the wake lock, with record 149 published and nobody woken.
        {"publishing", {}, {"CORVIX_TEST_POINT=publish.head_stored:KILL:150"}},
    };
    // The whole stream fits in three quarters of the ring: however late the
    // readers are scheduled, no writer ever reaches their guards, so they
    // must get every record.
    std::uint64_t stream = 0;
    for (int index = 0; index < 200; ++index)
        stream += record_size(index);
    ASSERT_LT(stream, 3 * ring_size / 4);
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The case name doubles as the ring name, so the two cases use separate files and logs.
        const std::string ring = item.name;
        Probe_child first_reader = start_reader(ring, ring + "_reader1.err", "200");
        Probe_child second_reader = start_reader(ring, ring + "_reader2.err", "200");
        std::vector<std::string> arguments{"ring", "write", place.path(), ring, "--frames", "200", "--wait-readers", "2"};
        arguments.insert(arguments.end(), item.arguments.begin(), item.arguments.end());
        Probe_child::Options options;
        options.environment = item.environment;
        Probe_child first_writer(arguments, log_file(ring + "_writer1.err"), options);
        // Only the writer that pauses prints a line and has to be killed from here; the other one
        // kills itself at the 150th pass of its test point, which is record 149 when counting from
        // 0.
        if (item.environment.empty()) {
            const auto paused = first_writer.read_json();
            ASSERT_TRUE(paused.has_value()) << first_writer.standard_error();
            EXPECT_EQ((*paused)["paused_at"].toInt(), 150);
            const Control_view control(place.file(ring + "_control"));
            // Both readers took everything published and sleep in the kernel.
            EXPECT_TRUE(wait_until([&] { return control->parked_count == 2; }));
            first_writer.send(SIGKILL);
        }
        // Reaping the first writer also makes sure that it is dead before the second one attaches
        // to the ring.
        const auto ended = first_writer.wait();
        ASSERT_TRUE(ended.has_value());
        EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGKILL);

        // Starts at 150 in both cases: one writer died inside record 150 and never published it,
        // the other had already stored the head for 149. The 50 records from there complete the
        // 200.
        Probe_child second_writer({"ring", "write", place.path(), ring, "--frames", "50", "--first", "150"},
                                  log_file(ring + "_writer2.err"));
        const auto written = second_writer.read_json();
        ASSERT_TRUE(written.has_value()) << second_writer.standard_error();
        EXPECT_EQ((*written)["written"].toInt(), 50);
        EXPECT_EQ(second_writer.wait(), 0);
        ASSERT_NO_FATAL_FAILURE(expect_whole_stream(first_reader));
        ASSERT_NO_FATAL_FAILURE(expect_whole_stream(second_reader));
    }
}

struct Reader_death {
    const char* point; // empty: killed from outside while parked
    // Which pass of the point kills: 2 lets the reader through once and ends it the second time.
    // For a parked reader it only shows up in the test's name.
    unsigned hit;
};

// gtest finds this by argument-dependent lookup and prints, for example, "guard.moved #1" instead
// of the raw bytes of the struct.
void PrintTo(const Reader_death& death, std::ostream* out)
{
    *out << (*death.point ? death.point : "parked") << " #" << death.hit;
}

class corvix_ring_crash_reader : public corvix_ring_crash, public ::testing::WithParamInterface<Reader_death> {};

TEST_P(corvix_ring_crash_reader, a_reader_killed_at_any_step_never_holds_the_writer_back)
{
    Ring_W<char> writer(place.path(), "k", ring_size, private_directory);
    detail::Ring_control& control = *writer.control();
    const Reader_death death = GetParam();
    std::vector<std::string> environment;
    if (*death.point)
        environment.push_back(std::string("CORVIX_TEST_POINT=") + death.point + ":KILL:" + std::to_string(death.hit));
    Probe_child reader = start_reader("k", "reader.err", "1000000", environment);
    std::uint64_t index = 0;
    // No test point is armed for this case, so the kill has to wait until parked_count shows the
    // reader parked.
    if (!*death.point) {
        ASSERT_TRUE(wait_until([&] { return reading_slots(control) == 1; }));
        write_record(writer, index++);
        ASSERT_TRUE(wait_until([&] { return control.parked_count == 1; }));
        reader.send(SIGKILL);
    }
    // Feed the reader until it dies at its step.
    std::optional<int> status;
    const auto give_up = Clock::now() + 10s;
    // Polls without blocking and writes one record per pass. If the reader has not died within 10
    // s, status stays empty and the assertion below ends the test.
    while (!(status = reader.wait(0ms)) && Clock::now() < give_up)
        write_record(writer, index++);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);

    // Three times round the ring, through every octile the dead reader may still hold.
    Clock::duration longest{};
    for (const std::uint64_t end = control.leading_sequence + 3 * ring_size; control.leading_sequence < end;) {
        const auto start = Clock::now();
        write_record(writer, index++);
        longest = std::max(longest, Clock::now() - start);
    }
    // Bounds the slowest single write, not the whole lap. A guard count without an owner is waited
    // on for about 2 s before it is cleared, so the limit lies just above that.
    EXPECT_LT(longest, 2500ms);
    // Checked before the sweep: going round the ring must by itself have removed the dead reader's
    // guard.
    EXPECT_EQ(control.octile_guards, 0u);
    // The next sweep, as an admission or a held-out writer runs it, returns the slot.
    detail::Wakeup_errors errors;
    EXPECT_TRUE(control.scavenge_orphans(errors));
    // 127 is the full number of slots; the dead reader held the only one taken.
    EXPECT_EQ(control.free_slot_count, 127u);
    EXPECT_EQ(control.parked_count, 0u);
    for (const detail::Reader_slot& slot : control.reader_slots)
        EXPECT_EQ(slot_state::status(slot.state), slot_state::status_free);
}

// gtest test names take only letters, digits and underscores, so guard.moved with hit 1 becomes
// guard_moved_1. The hit keeps apart the entries that share a point.
std::string death_name(const ::testing::TestParamInfo<Reader_death>& info)
{
    std::string name = *info.param.point ? info.param.point : "parked";
    std::replace(name.begin(), name.end(), '.', '_');
    return name + "_" + std::to_string(info.param.hit);
}

// The first guard is taken without one to give up; the second moves it from the octile before.
INSTANTIATE_TEST_SUITE_P(table, corvix_ring_crash_reader,
                         ::testing::Values(Reader_death{"", 1}, Reader_death{"admission.slot_taken", 1},
                                           Reader_death{"guard.announced", 1}, Reader_death{"guard.counted", 1},
                                           Reader_death{"guard.announced", 2}, Reader_death{"guard.counted", 2},
                                           Reader_death{"guard.moved", 1}, Reader_death{"copy.started", 3}),
                         death_name);

TEST_F(corvix_ring_crash, a_writer_killed_while_evicting_leaves_a_count_its_successor_clears)
{
    // Held in an optional so that the test can choose when the reader is destroyed, which it does
    // after the successor writer has gone.
    std::optional<Ring_R<char>> reader{std::in_place, place.path(), "v", ring_size, 0, private_directory};
    reader->start_reading(0);
    const pid_t child = fork();
    if (child == 0) {
        // Armed after the fork and in the child only, so the successor, which runs in the parent,
        // gets past the same point.
        detail::arm_ring_test_point("eviction.marked", SIGKILL, 1);
        Ring_W<char> doomed(place.path(), "v", ring_size, private_directory);
        // Round the ring to the reader's octile: the eviction kills this process.
        for (;;)
            write_record(doomed, 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    detail::Ring_control& control = *reader->control();
    // The dead writer got as far as marking the slot evicted but not to lowering the guard count:
    // octile 0 still counts 1, though no active slot stands behind it.
    const std::uint32_t state = control.reader_slots[reader->slot_index()].state;
    EXPECT_EQ(slot_state::status(state), slot_state::status_evicted);
    EXPECT_EQ(detail::octile_byte(control.octile_guards, 0), 1u);

    {
        Ring_W<char> successor(place.path(), "v", ring_size, private_directory);
        // Taken before the lap, so that the check can ask for exactly one repair: the stale count
        // is cleared once and not met again.
        const std::uint64_t repairs = control.guard_repair_count;
        for (const std::uint64_t end = control.leading_sequence + ring_size; control.leading_sequence < end;)
            write_record(successor, 1);
        EXPECT_EQ(control.guard_repair_count, repairs + 1);
        EXPECT_EQ(control.octile_guards, 0u);
        // The reader itself is alive and learns of the eviction from this wait: it gets an empty
        // range, a report to take, and a position moved up to the head, past the records it lost.
        EXPECT_TRUE(reader->wait_for_new_data(Ring_wait_hint::normal).empty());
        EXPECT_TRUE(reader->take_eviction_report());
        EXPECT_EQ(reader->reading_sequence(), control.leading_sequence);
    }
    reader.reset();
}

} // namespace
} // namespace corvix::test
