// The writer against readers that keep it out of an octile: which of them it
// evicts, when, what it records, and how it waits meanwhile.

#include "support/probe_child.h"
#include "support/process_states.h"
#include "support/ring_place.h"
#include "support/ring_records.h"
#include "tests/logging/stderr_capture.h"

#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <qvx/platform/process_info.h>

#include <gtest/gtest.h>

#include <QJsonArray>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace corvix::test {
namespace {

namespace slot_state = detail::slot_state;

constexpr auto private_directory = ring_directory_policy::private_directory;
constexpr std::uint64_t octile = ring_size / 8;

using Clock = std::chrono::steady_clock;

// The voluntary context switches of one of this process's threads so far, -1 when it cannot be read.
long voluntary_switches_of(pid_t thread)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

class corvix_ring_eviction : public Ring_test {
protected:
    void TearDown() override
    {
        writer.reset();
        Ring_test::TearDown();
    }

    detail::Ring_control& control() const { return *writer->control(); }
    std::uint64_t head() const { return detail::shared(control().leading_sequence).load(); }
    std::uint32_t state(int slot) const { return detail::shared(control().reader_slots[slot].state).load(); }
    std::uint64_t evictions() const { return detail::shared(control().eviction_count).load(); }

    void write(std::size_t length)
    {
        writer->prepare_write(length, 1);
        writer->done_writing();
    }

    void advance_to(std::uint64_t position)
    {
        while (head() < position)
            write(std::min<std::uint64_t>(octile, position - head()));
    }

    // A reader process stopped as it starts a copy, after the writer's first ten records: the copy keeps
    // the writer out of its octile until the reader goes on.
    void start_reader_stopped_mid_copy(const char* timeout_ms, std::unique_ptr<Probe_child>& reader,
                                       int& slot, std::uint64_t& index)
    {
        Probe_child::Options options;
        options.environment = {"CORVIX_TEST_POINT=copy.started:STOP:5"};
        reader = std::make_unique<Probe_child>(std::vector<std::string>{"ring", "read", place.path(), "e",
                                                                        "--frames", "1000000", "--timeout-ms",
                                                                        timeout_ms},
                                               log_file("reader.err"), options);
        ASSERT_TRUE(wait_until([&] { return reading_slots(control()) == 1; }));
        slot = slot_of(control(), reader->pid());
        for (index = 0; index < 10; ++index)
            write_record(*writer, index);
        ASSERT_TRUE(wait_for_process_state(reader->pid(), 'T'));
        ASSERT_TRUE(state(slot) & slot_state::copy_bit);
    }

    std::optional<Ring_W<char>> writer{std::in_place, place.path(), "e", ring_size, private_directory};
};

int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::uint64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

TEST_F(corvix_ring_eviction, a_stopped_reader_holding_a_guard_goes_after_5_ms_and_resumes_at_the_head)
{
    Probe_child reader({"ring", "read", place.path(), "e", "--frames", "1000000", "--timeout-ms", "30000"},
                       log_file("reader.err"));
    ASSERT_TRUE(wait_until([&] { return reading_slots(control()) == 1; }));
    const int slot = slot_of(control(), reader.pid());
    std::uint64_t index = 0;
    for (; index < 10; ++index)
        write_record(*writer, index);
    // Caught up and parked.
    ASSERT_TRUE(wait_until([&] {
        return control().reader_slots[slot].reading_sequence == head() && control().parked_count == 1;
    }));
    reader.send(SIGSTOP);
    ASSERT_TRUE(wait_for_process_state(reader.pid(), 'T'));
    const std::uint64_t stopped_at = head();
    const std::uint32_t guarded = slot_state::octile(state(slot));

    Clock::duration blocked{};
    std::uint64_t head_at_eviction = 0;
    while (control().eviction_count == 0 && head() < stopped_at + 2 * ring_size) {
        const auto start = Clock::now();
        const std::uint64_t published = write_record(*writer, index++);
        if (control().eviction_count == 1) {
            blocked = Clock::now() - start;
            head_at_eviction = published;
        }
    }
    ASSERT_EQ(control().eviction_count, 1u);
    EXPECT_GE(blocked, 5ms);
    // Its period is 5 ms of sleep; a writer that waited for the stale count's patience would block 2 s.
    EXPECT_LT(blocked, 1s);
    EXPECT_EQ(control().last_evicted_slot, static_cast<std::uint32_t>(slot));
    EXPECT_EQ(control().last_evicted_reading_sequence, stopped_at);
    EXPECT_EQ(control().last_eviction_leading_sequence, head_at_eviction);
    EXPECT_EQ(control().last_evicted_octile, guarded);
    EXPECT_EQ(slot_state::status(state(slot)), slot_state::status_evicted);

    reader.send(SIGCONT);
    ASSERT_TRUE(wait_until([&] {
        return slot_state::status(state(slot)) == slot_state::status_active &&
               (state(slot) & slot_state::guard_bit);
    }));
    const std::uint64_t resumed_at = head();
    for (const std::uint64_t end = index + 10; index < end;)
        write_record(*writer, index++);
    writer.reset();
    const auto result = reader.read_json();
    ASSERT_TRUE(result.has_value()) << reader.standard_error();
    EXPECT_EQ((*result)["frames"].toInt(), 20);
    EXPECT_EQ((*result)["corrupt"].toInt(), 0);
    EXPECT_EQ((*result)["next"].toInteger(), static_cast<qint64>(index));
    const QJsonArray evicted = (*result)["evicted"].toArray();
    ASSERT_EQ(evicted.size(), 1);
    EXPECT_EQ(evicted[0].toArray()[0].toInteger(), static_cast<qint64>(stopped_at));
    EXPECT_EQ(evicted[0].toArray()[1].toInteger(), static_cast<qint64>(resumed_at));
    EXPECT_EQ(reader.wait(), 0);
}

TEST_F(corvix_ring_eviction, a_reader_a_whole_ring_behind_goes_whatever_octile_it_guards)
{
    advance_to(ring_size + 3 * octile - 16);
    const int on_target = forge_reader(control(), 3, head(), 0, getpid());
    const int behind = forge_reader(control(), 5, 0, 0, getpid());
    const int ahead = forge_reader(control(), 6, head(), 0, getpid());
    write(32);
    EXPECT_EQ(control().eviction_count, 2u);
    EXPECT_EQ(slot_state::status(state(on_target)), slot_state::status_evicted);
    EXPECT_EQ(slot_state::status(state(behind)), slot_state::status_evicted);
    EXPECT_EQ(state(ahead), slot_state::with_status(slot_state::initial, 1) | slot_state::guard_bit | 6);
    EXPECT_EQ(control().octile_guards, std::uint64_t{1} << 48);
}

TEST_F(corvix_ring_eviction, a_reader_stopped_mid_copy_stays_and_the_writer_waits_for_it)
{
    threads_used = true;
    std::unique_ptr<Probe_child> reader;
    int slot = -1;
    std::uint64_t index = 0;
    ASSERT_NO_FATAL_FAILURE(start_reader_stopped_mid_copy("30000", reader, slot, index));

    std::atomic<bool> through{false};
    // Round the ring to the reader's octile, and no further: the reader, once
    // resumed, is not to be overtaken again.
    std::thread writing([&] {
        while (evictions() == 0)
            write_record(*writer, index++);
        through = true;
    });
    // However long the writer takes to get round, once it asks the reader it keeps waiting.
    EXPECT_TRUE(wait_until([&] { return (state(slot) & slot_state::request_bit) != 0; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(through);
    EXPECT_EQ(evictions(), 0u);
    reader->send(SIGCONT);
    EXPECT_TRUE(wait_until([&] { return through.load(); }));
    writing.join();
    EXPECT_EQ(control().eviction_count, 1u);
    EXPECT_EQ(control().last_evicted_slot, static_cast<std::uint32_t>(slot));

    writer.reset();
    const auto result = reader->read_json();
    ASSERT_TRUE(result.has_value()) << reader->standard_error();
    EXPECT_EQ((*result)["corrupt"].toInt(), 0);
    EXPECT_GE((*result)["frames"].toInt(), 5);
    EXPECT_EQ((*result)["evicted"].toArray().size(), 1);
    EXPECT_EQ(reader->wait(), 0);
}

// As a spinlock waiter says so of a holder that does not let go: once, after 2 s of the writer's own effort.
TEST_F(corvix_ring_eviction, a_reader_stopped_mid_copy_is_reported_once_after_sustained_writer_effort)
{
    threads_used = true;
    std::unique_ptr<Probe_child> reader;
    int slot = -1;
    std::uint64_t index = 0;
    ASSERT_NO_FATAL_FAILURE(start_reader_stopped_mid_copy("60000", reader, slot, index));
    const std::string stall = "[corvix][ring] Reader PID " + std::to_string(reader->pid()) + " in slot " +
                              std::to_string(slot) + " is still copying out of octile " +
                              std::to_string(slot_state::octile(state(slot))) +
                              " after sustained writer effort; continuing to wait without evicting it.\n";

    sorvane::test::Stderr_capture capture;
    const auto started = Clock::now();
    std::atomic<bool> through{false};
    std::thread writing([&] {
        while (evictions() == 0)
            write_record(*writer, index++);
        through = true;
    });
    const bool reported =
        wait_until([&] { return capture.so_far().toStdString().find(stall) != std::string::npos; }, 20s);
    const auto waited = Clock::now() - started;
    const bool held = !through;
    reader->send(SIGCONT);
    EXPECT_TRUE(wait_until([&] { return through.load(); }));
    writing.join();
    const std::string written = capture.text().toStdString();
    EXPECT_TRUE(reported) << written;
    EXPECT_GE(waited, 2s);
    EXPECT_TRUE(held);
    EXPECT_EQ(count_of(written, "[corvix]"), 1) << written;
    EXPECT_EQ(control().eviction_count, 1u);

    writer.reset();
    const auto result = reader->read_json();
    ASSERT_TRUE(result.has_value()) << reader->standard_error();
    EXPECT_EQ((*result)["corrupt"].toInt(), 0);
    EXPECT_EQ(reader->wait(), 0);
}

// Another process of the account sets the count of an octile to 0xff. A reader taking a guard there must
// not wrap the count to zero, which would let the writer over a frame still being copied out.
TEST_F(corvix_ring_eviction, a_guard_count_damaged_to_0xff_takes_no_guard_and_keeps_the_writer_off_a_copy)
{
    threads_used = true;
    Ring_R<char> copying(place.path(), "e", ring_size, 0, private_directory);
    copying.start_reading(0);
    write_record(*writer, 1);
    const Reading_range<char> range = copying.wait_for_new_data(Ring_wait_hint::normal);
    ASSERT_EQ(range.size(), sizeof(Record_header));
    std::optional<Ring_R<char>::Local_read_lock> copy_lock(std::in_place, copying);
    ASSERT_EQ(copying.begin_copy(), Ring_R<char>::Copy_start::copying);
    detail::shared(control().octile_guards).fetch_or(0xff);

    Ring_R<char> arriving(place.path(), "e", ring_size, 0, private_directory);
    {
        sorvane::test::Stderr_capture capture;
        EXPECT_THROW(arriving.start_reading(0), corrupted_ring_exception);
        EXPECT_EQ(capture.text().toStdString(),
                  "[corvix][ring] Out-of-range octile guard count 255 in a ring "
                  "control block; refusing the ring.\n");
    }
    // Neither wrapped nor carried into the next octile, and the refused reader announces nothing.
    EXPECT_EQ(control().octile_guards, 0xffu);
    EXPECT_EQ(state(arriving.slot_index()),
              slot_state::with_status(slot_state::initial, slot_state::status_active));

    // Round the ring: the last frame ends in octile 0 and covers the bytes being copied.
    std::atomic<bool> through{false};
    std::thread writing([&] {
        for (int frame = 0; frame < 8; ++frame) {
            std::memset(writer->prepare_write(octile, 1), 0x5a, octile);
            writer->done_writing();
        }
        through = true;
    });
    EXPECT_TRUE(
        wait_until([&] { return through || (state(copying.slot_index()) & slot_state::request_bit); }));
    EXPECT_FALSE(through);
    EXPECT_TRUE(record_intact(range.begin, range.size()));
    copying.end_copy();
    copy_lock.reset();
    EXPECT_TRUE(wait_until([&] { return through.load(); }));
    writing.join();
    EXPECT_EQ(control().eviction_count, 1u);
    EXPECT_EQ(control().last_evicted_slot, static_cast<std::uint32_t>(copying.slot_index()));
    EXPECT_EQ(control().octile_guards, 0u);
}

TEST_F(corvix_ring_eviction, a_writer_held_out_of_an_octile_backs_off_instead_of_spinning)
{
    threads_used = true;
    advance_to(3 * octile - 16);
    const int copying = forge_reader(control(), 3, head(), slot_state::copy_bit, getpid());
    struct Effort {
        long voluntary_switches;
        std::uint64_t cpu_ns;
        std::uint64_t wall_ns;
    };
    std::atomic<pid_t> writer_thread{0};
    std::atomic<long> switches_before{0};
    auto held = std::async(std::launch::async, [this, &writer_thread, &switches_before] {
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        switches_before = before.ru_nvcsw;
        writer_thread = gettid();
        const std::uint64_t cpu = thread_cpu_ns();
        const std::uint64_t wall = qvx::platform::monotonic_ns();
        write(32);
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        return Effort{after.ru_nvcsw - before.ru_nvcsw, thread_cpu_ns() - cpu,
                      qvx::platform::monotonic_ns() - wall};
    });
    // The copy is held for 300 ms and at least until the writer has slept 20 times: on a busy machine the
    // writer may not run at all within the 300 ms. A spinning writer never gets there and is let in after 30
    // s.
    std::this_thread::sleep_for(300ms);
    const auto given_up = Clock::now() + 30s;
    while (Clock::now() < given_up && held.wait_for(0s) != std::future_status::ready &&
           (writer_thread == 0 || voluntary_switches_of(writer_thread) - switches_before < 20))
        std::this_thread::sleep_for(5ms);
    // The copy ends: the next eviction pass lets the writer in.
    control().clear_state_bits(copying, slot_state::copy_bit);
    const Effort effort = held.get();
    EXPECT_EQ(control().eviction_count, 1u);
    EXPECT_GE(effort.wall_ns, 250000000u);
    // Each of the backoff's sleeps is a voluntary switch, which a spinning writer never makes; a busy machine
    // stretches the sleeps, so the count shows that it slept, not how often.
    EXPECT_GE(effort.voluntary_switches, 20);
    EXPECT_LT(effort.cpu_ns, effort.wall_ns / 2);
}

TEST_F(corvix_ring_eviction, a_blocking_reader_that_cannot_be_observed_fails_the_write_and_it_is_undone)
{
    advance_to(3 * octile - 16);
    const std::uint64_t before = head();
    // Process id 0: the probe can never decide about it.
    const int blind = forge_reader(control(), 3, before, slot_state::copy_bit, 0);
    try {
        writer->prepare_write(32, 1);
        ADD_FAILURE() << "the writer entered the octile";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
        EXPECT_EQ(std::string(error.what()),
                  "Corvix cannot observe a blocking reader's process identity: " + error.code().message());
    }
    EXPECT_EQ(head(), before);
    EXPECT_EQ(control().eviction_count, 0u);
    EXPECT_FALSE(state(blind) & slot_state::request_bit);
    control().clear_slot_guard(blind, detail::Slot_read_access_release::counted);
    EXPECT_EQ(writer->prepare_write(32, 1), writer->base() + before);
    writer->done_writing();
    EXPECT_EQ(head(), before + 32);
}

} // namespace
} // namespace corvix::test
