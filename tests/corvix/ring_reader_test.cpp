// The reader: slots, sessions, waking from the kernel wait, resuming after an
// eviction and the readers that fall a whole ring behind.

#include "support/ring_place.h"
#include "support/ring_records.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/ring_exceptions.h>
#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

constexpr auto private_directory = ring_directory_policy::private_directory;
constexpr auto park_at_once = Ring_wait_hint::park_at_once;

using Clock = std::chrono::steady_clock;

// The writer is opened with the fixture, before any reader. Tests may drop it early, and TearDown
// accepts a writer that is already gone.
class corvix_ring_reader : public Ring_test {
protected:
    void TearDown() override
    {
        // The rings have to be closed before the base class tears down, as they still hold the
        // files and mappings of its directory.
        readers.clear();
        writer.reset();
        Ring_test::TearDown();
    }

    // The reference stays good when the vector grows, since the reader itself is on the heap. It
    // ends with readers.clear().
    Ring_R<char>& add_reader()
    {
        readers.push_back(std::make_unique<Ring_R<char>>(place.path(), "r", ring_size, 0, private_directory));
        return *readers.back();
    }

    // Publishes `length` bytes without filling them in: these tests look at positions and sizes,
    // not at contents.
    void write(std::size_t length)
    {
        writer->prepare_write(length, 1);
        writer->done_writing();
    }

    // Reads through the writer's mapping, so it must not be called after writer.reset(). A test
    // that ends the writer uses the reader's control() instead.
    detail::Ring_control& control() const { return *writer->control(); }

    std::unique_ptr<Ring_W<char>> writer =
        std::make_unique<Ring_W<char>>(place.path(), "r", ring_size, private_directory);
    std::vector<std::unique_ptr<Ring_R<char>>> readers;
};

TEST_F(corvix_ring_reader, the_128th_reader_fails_unless_a_sweep_frees_the_slot_of_a_dead_one)
{
    const pid_t dead = fork();
    if (dead == 0) {
        const Ring_R<char> reader(place.path(), "r", ring_size, 0, private_directory);
        // SIGKILL lets no destructor run, so the slot stays taken in the name of a dead process.
        sorvane::test::signal_process(getpid(), SIGKILL);
    }
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    ASSERT_NE(slot_of(control(), dead), -1);
    // 125 readers of this process, their slots taken as admission takes them.
    for (int count = 0; count < 125; ++count) {
        const int slot = control().pop_free_slot();
        detail::Reader_slot& taken = control().reader_slots[slot];
        // With this process's id and start stamp the slots look owned by a live process, so a
        // sweep leaves them alone.
        taken.pid = getpid();
        taken.start_stamp = current_process_start_stamp().stamp;
        taken.state = detail::slot_state::with_status(taken.state, detail::slot_state::status_active);
    }
    // The dead reader, the 125 taken slots and this reader make 127, which uses up the free slots.
    // The next reader gets in only through the dead one's slot; the one after that finds only live
    // owners and fails.
    add_reader();
    EXPECT_EQ(control().free_slot_count, 0u);
    add_reader();
    EXPECT_EQ(slot_of(control(), dead), -1);
    try {
        add_reader();
        ADD_FAILURE() << "a 128th reader";
    } catch (const ring_acquisition_failure_exception& error) {
        EXPECT_STREQ(error.what(), "Failed to acquire ring buffer.");
    }
}

TEST_F(corvix_ring_reader, a_session_starts_once_at_the_head_and_a_stopped_reader_reads_nothing)
{
    write(100);
    Ring_R<char>& reader = add_reader();
    // With 100 bytes published, asking for the last 10 gives offsets 90 to 99. The reading
    // sequence is the head, 100, not the start of the range.
    const Reading_range<char> last = reader.start_reading(10);
    EXPECT_EQ(last.begin, readers.back()->base() + 90);
    EXPECT_EQ(last.size(), 10u);
    EXPECT_EQ(reader.reading_sequence(), 100u);
    try {
        reader.start_reading(0);
        ADD_FAILURE() << "a second session";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "Corvix Ring: Cannot call start_reading() again before calling done_reading().");
    }
    reader.done_reading();
    // Asking for more history than exists gives what there is, here 100 bytes, and is no error.
    EXPECT_EQ(add_reader().start_reading(1000).size(), 100u);
    // A stop outlasts the call: from then on both start_reading and wait_for_new_data come back
    // empty, although 100 bytes are published.
    reader.request_stop();
    EXPECT_TRUE(reader.start_reading(10).empty());
    EXPECT_TRUE(reader.wait_for_new_data(Ring_wait_hint::normal).empty());
}

TEST_F(corvix_ring_reader, a_parked_reader_wakes_on_publication_stop_and_the_writers_end)
{
    threads_used = true;
    enum class Waker { publication, stop, writer_end };
    for (const Waker waker : {Waker::publication, Waker::stop, Waker::writer_end}) {
        SCOPED_TRACE(static_cast<int>(waker));
        if (!writer)
            writer = std::make_unique<Ring_W<char>>(place.path(), "r", ring_size, private_directory);
        Ring_R<char>& reader = add_reader();
        reader.start_reading(0);
        const std::uint32_t parked_before = control().parked_count;
        auto woken = std::async(std::launch::async, [&reader] {
            const auto start = Clock::now();
            const Reading_range<char> range = reader.wait_for_new_data(park_at_once);
            return std::make_pair(range.size(), Clock::now() - start);
        });
        // The waker may act only once the reader has been counted as parked. Otherwise the reader
        // could find the news before it sleeps, and the wake-up would not be tested.
        ASSERT_TRUE(wait_until([&] { return detail::shared(control().parked_count).load() == parked_before + 1; }));
        // Taken from the reader's mapping because the writer's disappears with the writer in the
        // last case.
        const detail::Ring_control* watched = reader.control();
        switch (waker) {
        case Waker::publication:
            write(64);
            break;
        case Waker::stop:
            reader.request_stop();
            break;
        case Waker::writer_end:
            writer.reset();
            break;
        }
        const auto [size, waited] = woken.get();
        // Well before the kernel wait's own 1 s timeout.
        EXPECT_LT(waited, 900ms);
        EXPECT_EQ(size, waker == Waker::publication ? 64u : 0u);
        // The wait that the writer's end interrupts returns empty without marking the reader
        // stopped. It is the next wait that finds the writer closed with nothing left and stops
        // the reader.
        EXPECT_EQ(reader.stopped(), waker == Waker::stop);
        EXPECT_EQ(watched->writer_closed, waker == Waker::writer_end ? 1u : 0u);
        if (waker == Waker::writer_end) {
            EXPECT_TRUE(reader.wait_for_new_data(park_at_once).empty());
            EXPECT_TRUE(reader.stopped());
        }
        // Each pass gets a new reader, so a stop request from one pass cannot reach the next.
        readers.clear();
    }
}

TEST_F(corvix_ring_reader, after_the_writers_end_a_reader_gets_what_is_left_and_then_stops)
{
    Ring_R<char>& reader = add_reader();
    reader.start_reading(0);
    write(40);
    writer.reset();
    // Published data takes precedence over the writer's end: the 40 bytes come first, and only the
    // following wait, with nothing left, stops the reader.
    EXPECT_EQ(reader.wait_for_new_data(Ring_wait_hint::normal).size(), 40u);
    EXPECT_FALSE(reader.stopped());
    EXPECT_TRUE(reader.wait_for_new_data(Ring_wait_hint::normal).empty());
    EXPECT_TRUE(reader.stopped());
}

// A reader on the parked stack behind the head parked after the publication that moved it: no post is
// coming, only the kernel wait's timeout would wake it. The head moves and readers park under the same
// lock, so the state is never seen in a sound ring, however long the machine keeps either side waiting.
bool parked_behind_the_head(detail::Ring_control& control, int slot)
{
    spinlock::locker wake(control.wake_spinlock);
    // The count comes from shared memory; the limit keeps the index inside parked_stack whatever
    // it holds.
    const std::uint32_t parked =
        std::min<std::uint32_t>(detail::shared(control.parked_count).load(), detail::Ring_control::slot_count);
    for (std::uint32_t index = 0; index < parked; ++index) {
        // A slot found on the stack decides the answer at once: equal sequences mean an ordinary
        // sleep with nothing to read. A slot that is not on the stack is not parked and gives
        // false.
        if (detail::shared(control.parked_stack[index]).load() == slot)
            return detail::shared(control.reader_slots[slot].reading_sequence).load() !=
                   detail::shared(control.leading_sequence).load();
    }
    return false;
}

TEST_F(corvix_ring_reader, no_wake_up_is_lost_in_100000_publications_to_a_reader_of_another_process)
{
    constexpr std::uint64_t cycles = 100000;
    // On a busy machine each hand-over may wait for a time slice: the publisher stops early then and says
    // how far it came.
    constexpr auto publishing_time = 60s;
    // A lost wake-up keeps the reader asleep for the kernel wait's whole second; a hand-over slower than
    // this is looked at, a faster one is left alone so the looking does not crowd the lock.
    constexpr auto worth_a_look = 20ms;
    struct Outcome {
        std::uint64_t published = 0;
        std::uint64_t lost_wake_ups = 0;
    };
    // The child opens a writer of its own. With the fixture's writer gone, the reader below opens
    // the ring afresh at sequence 0, which the count of 8 * cycle relies on.
    writer.reset();
    Ring_R<char>& reader = add_reader();
    reader.start_reading(0);
    const int slot = reader.slot_index();
    int outcome_pipe[2];
    ASSERT_EQ(pipe(outcome_pipe), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(outcome_pipe[0]);
        Outcome outcome;
        {
            // The inner block ends the publisher before _exit, which would skip its destructor.
            // The writer's end is what lets the parent's reading loop stop.
            Ring_W<char> publisher(place.path(), "r", ring_size, private_directory);
            detail::Ring_control& shared_control = *publisher.control();
            detail::Reader_slot& watched = shared_control.reader_slots[slot];
            const auto until = Clock::now() + publishing_time;
            for (std::uint64_t cycle = 0; cycle < cycles && Clock::now() < until; ++cycle) {
                // Publish once the reader has taken the last record, sometimes at once and
                // sometimes a little later, so the reader is caught at every step of parking.
                const auto last_published = Clock::now();
                bool lost = false;
                // Every publication is 8 bytes, so a position of 8 * cycle means the reader has
                // taken all of them: before cycle 3 publishes, it waits for 24.
                while (detail::shared(watched.reading_sequence).load() != 8 * cycle) {
                    // A hand-over counts as lost at most once, however long it lasts. The cheap
                    // time check comes first, so the lock is taken only for slow ones.
                    if (!lost && Clock::now() - last_published >= worth_a_look &&
                        parked_behind_the_head(shared_control, slot)) {
                        lost = true;
                        ++outcome.lost_wake_ups;
                    }
                    sched_yield();
                }
                // The pause runs through 0, 50, 100 and so on to 300 spin hints, then starts over.
                for (std::uint64_t pause = cycle % 7 * 50; pause > 0; --pause)
                    detail::spin_wait_hint();
                publisher.prepare_write(8, 8);
                publisher.done_writing();
                ++outcome.published;
            }
        }
        // The child's counters are in its own memory, so they go back through the pipe. The :: is
        // needed because the fixture's write(length) hides the system call.
        const bool told = ::write(outcome_pipe[1], &outcome, sizeof outcome) == sizeof outcome;
        _exit(told ? 0 : 1);
    }
    // With the parent's write end closed, the read below sees end of file if the child ended
    // without reporting, instead of blocking for ever.
    close(outcome_pipe[1]);
    std::uint64_t received = 0;
    for (;;) {
        const Reading_range<char> range = reader.wait_for_new_data(park_at_once);
        // An empty range alone does not end the loop, since a wait may also return without data.
        // Only a stopped reader means the publisher has gone and everything was read.
        if (range.empty() && reader.stopped())
            break;
        received += range.size();
        reader.done_reading_new_data();
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Outcome outcome;
    EXPECT_EQ(::read(outcome_pipe[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
    close(outcome_pipe[0]);
    EXPECT_EQ(outcome.lost_wake_ups, 0u);
    EXPECT_GT(outcome.published, 0u);
    // Checked against what was really published, as the time limit may end the run before 100000.
    // At 8 bytes each, a lost or repeated range would show as a different sum.
    EXPECT_EQ(received, 8 * outcome.published);
}

TEST_F(corvix_ring_reader, an_evicted_reader_resumes_at_the_head_and_owes_a_report)
{
    Ring_R<char>& reader = add_reader();
    reader.start_reading(0);
    write(1000);
    // The reader keeps its guard on octile 0 without reading: the writer evicts it on its way round.
    for (std::size_t written = 0; written < ring_size; written += 64 * 1024)
        write(64 * 1024);
    // The eviction record describes the reader as the writer found it: still at sequence 0 in
    // octile 0, since it never took the 1000 bytes.
    EXPECT_EQ(control().eviction_count, 1u);
    EXPECT_EQ(control().last_evicted_slot, static_cast<std::uint32_t>(reader.slot_index()));
    EXPECT_EQ(control().last_evicted_octile, 0u);
    EXPECT_EQ(control().last_evicted_reading_sequence, 0u);
    // The first wait after an eviction hands out nothing, because the unread bytes may be
    // overwritten. It moves the reader to the head and leaves one report, which taking it clears.
    EXPECT_TRUE(reader.wait_for_new_data(Ring_wait_hint::normal).empty());
    EXPECT_TRUE(reader.take_eviction_report());
    EXPECT_FALSE(reader.take_eviction_report());
    const std::uint64_t head = control().leading_sequence;
    EXPECT_EQ(reader.reading_sequence(), head);
    write(32);
    const Reading_range<char> next = reader.wait_for_new_data(Ring_wait_hint::normal);
    // The remainder turns a sequence into an offset. If ring_size is a multiple of 65536, the head
    // is ring_size + 1000 and the range begins at offset 1000.
    EXPECT_EQ(next.begin, reader.base() + head % ring_size);
    EXPECT_EQ(next.size(), 32u);
}

TEST_F(corvix_ring_reader, a_reader_a_whole_ring_behind_gets_one_ring_and_an_overrun_record)
{
    // Publishing one and a half rings first keeps `behind` from going below zero. The reader joins
    // afterwards, so the writer does not come round to its guard and evict it.
    for (std::size_t written = 0; written < 3 * ring_size / 2; written += 64 * 1024)
        write(64 * 1024);
    Ring_R<char>& reader = add_reader();
    reader.start_reading(0);
    write(64);
    const std::uint64_t head = control().leading_sequence;
    const std::uint64_t behind = head - ring_size - 64;
    // The position is set back by hand to make a lag of ring_size + 64 bytes without an eviction.
    detail::shared(control().reader_slots[reader.slot_index()].reading_sequence).store(behind);
    const Reading_range<char> range = reader.wait_for_new_data(Ring_wait_hint::normal);
    EXPECT_EQ(range.size(), ring_size);
    EXPECT_EQ(control().overrun_count, 1u);
    // The peak is the whole lag, ring_size + 64, not just the 64 bytes beyond one ring, although
    // the range handed out is limited to ring_size.
    EXPECT_EQ(control().peak_overrun, ring_size + 64);
    EXPECT_EQ(control().last_overrun_slot, static_cast<std::uint32_t>(reader.slot_index()));
    EXPECT_EQ(control().last_overrun_reading_sequence, behind);
    EXPECT_EQ(control().last_overrun_leading_sequence, head);
}

TEST_F(corvix_ring_reader, a_new_writer_generation_makes_a_polling_reader_return_at_once)
{
    threads_used = true;
    Ring_R<char>& reader = add_reader();
    reader.start_reading(0);
    auto returned = std::async(std::launch::async, [&reader] {
        const auto start = Clock::now();
        const bool empty = reader.wait_for_new_data(Ring_wait_hint::normal).empty();
        return std::make_pair(empty, Clock::now() - start);
    });
    // Gives the other thread time to enter its wait, so that the change of generation meets a
    // reader already waiting.
    std::this_thread::sleep_for(20ms);
    detail::shared(control().writer_generation).fetch_add(1);
    const auto [empty, waited] = returned.get();
    EXPECT_TRUE(empty);
    // The limit is below the kernel wait's one second, so a return by timeout would fail. The
    // reader is not stopped and could go on waiting for the new writer.
    EXPECT_LT(waited, 900ms);
    EXPECT_FALSE(reader.stopped());
}

TEST(corvix_ring_reader_wake_errors, an_error_is_written_once_while_it_repeats_and_again_when_it_changes)
{
    // Two error codes are equal only if both value and category match, so the same number in two
    // categories makes two different errors.
    const std::error_code generic_io(EIO, std::generic_category());
    const std::error_code system_io(EIO, std::system_category());
    const std::error_code generic_busy(EBUSY, std::generic_category());
    const std::error_code system_busy(EBUSY, std::system_category());
    struct Step {
        std::error_code error;
        bool written;
    };
    // A change of value and category together, then of the category alone, is a new error each time.
    const Step steps[] = {
        {generic_io, true},    {generic_io, false}, {system_busy, true}, {generic_busy, true},
        {generic_busy, false}, {system_io, true},   {generic_io, true},
    };
    // One memory serves all steps, so their order matters. It compares with the last error only:
    // generic_io is written again at the end although it was the first one seen.
    detail::Wake_error_memory memory;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.error.category().name() + std::string(" ") + std::to_string(step.error.value()));
        EXPECT_EQ(memory.remember(step.error), step.written);
    }
}

} // namespace
} // namespace corvix::test
