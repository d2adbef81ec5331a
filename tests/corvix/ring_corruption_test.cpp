// A ring whose shared bytes another process of the account damaged: one field
// of the control block at a time, or a file cut short. Each run is a process
// of its own, writer and reader together, so that a crash or a hang shows as
// a failure: the reader refuses the ring with a line, or goes on.

#include "support/launch_scenario.h"
#include "support/probe_child.h"
#include "support/ring_place.h"
#include "support/ring_records.h"
#include "support/temp_dir.h"
#include "tests/logging/stderr_capture.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

using detail::Ring_control;
using detail::shared;
namespace slot_state = detail::slot_state;

// Damages the shared files of a ring and checks that its users neither crash nor hang. For most
// tests a forked child holds writer and reader together, with its standard error sent to a file;
// the parent then judges the wait status and the text of that file. Tables of single-field damage
// and of cut files go through run_in_child to run_damaged_ring, while the record-copy and
// regrown-control tests fork bodies of their own. The test that counts log lines stays in the test
// process, and the last one leaves writer, reader and cutter to the probe program.
constexpr auto private_directory = ring_directory_policy::private_directory;
// Kept apart from 0 and from the children's exits 3 (a truncate failed) and 4 (no first record),
// so that a broken set-up cannot pass for a refusal.
constexpr int refused_status = 2;

// before_admission applies the damage while no reader exists, so the reader's constructor is the
// first to meet it; while_reading applies it after start_reading has returned, when the reader has
// a slot index to aim at.
enum class Phase { before_admission, while_reading };

// The damage runs inside the child, on the block the child's own writer has mapped, and stores
// straight into the shared words without going through the ring's operations.
struct Corruption {
    const char* name;
    Phase phase;
    // Damages the block; the slot is the reader's, or -1 before admission.
    std::function<void(Ring_control&, int slot)> damage;
};

// A ring file cut short while the reader reads, and made whole again for the writer's end.
struct Cut {
    std::string path;
    // Length while the reader works; 0 leaves no page behind the mapping.
    off_t size = 0;
    // Must be the file's full original length, because the writer's destructor still uses the
    // mapping after the file is restored.
    off_t whole = 0;
};

// Publishes a range without filling it: run_damaged_ring looks at no content, only at whether the
// ring's calls return or throw.
void write_bytes(Ring_W<char>& writer, std::size_t length)
{
    writer.prepare_write(length, 1);
    writer.done_writing();
}

// The reader's life against a writer of the same process: admission, a
// session, data, a park ended by a stop, the writer lapping it, the end.
// Exits 0 when the reader went on, refused_status when it refused the ring.
[[noreturn]] void run_damaged_ring(const std::string& directory, const Corruption& corruption,
                                   const std::optional<Cut>& cut)
{
    // Handed to _exit only after the inner block has closed, so the writer's destructor has to
    // cope with the damaged block as well.
    int status = 0;
    {
        Ring_W<char> writer(directory, "r", ring_size, private_directory);
        Ring_control& control = *writer.control();
        // The reader is declared inside the try, so an exception destroys it before the handler
        // runs. A crash or hang in its destructor therefore counts against the case too.
        try {
            // No slot is taken yet, hence the -1; a before_admission case must not index
            // reader_slots with it.
            if (corruption.phase == Phase::before_admission)
                corruption.damage(control, -1);
            Ring_R<char> reader(directory, "r", ring_size, 0, private_directory);
            reader.start_reading(0);
            if (corruption.phase == Phase::while_reading)
                corruption.damage(control, reader.slot_index());
            // Publishes before the wait below, so that the normal wait has data to find and does
            // not depend on a second thread.
            write_bytes(writer, 1000);
            // The cut falls between publication and the reader's wait, which makes the wait the
            // first reader call after it. Exit 3 marks a cut that did not happen.
            if (cut && truncate(cut->path.c_str(), cut->size) != 0)
                _exit(3);
            reader.wait_for_new_data(Ring_wait_hint::normal);
            reader.done_reading_new_data();
            // This thread is the writer as well, so nothing can be published while it parks. The
            // stop from a second thread, 200 ms later, is what ends an undamaged park; without it
            // the child would run into the parent's 30 s limit.
            std::thread stopper([&reader] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                reader.request_stop();
            });
            try {
                reader.wait_for_new_data(Ring_wait_hint::park_at_once);
            } catch (...) {
                // Destroying a joinable std::thread calls std::terminate, which would turn a
                // refusal into death by a signal. The join also has to come before unwinding
                // destroys the reader that the thread refers to.
                stopper.join();
                throw;
            }
            stopper.join();
            if (!cut) {
                // Nine eighths of the ring, one octile more than it holds, so the writer comes
                // round to where the reader stands while that reader still exists.
                for (int chunk = 0; chunk < 9; ++chunk)
                    write_bytes(writer, ring_size / 8);
            }
            reader.done_reading();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "refused: %s\n", error.what());
            status = refused_status;
        }
        // Restores the length after the reader is destroyed and before the writer is: the reader's
        // whole end meets the short file, the writer's end meets a whole one.
        if (cut && truncate(cut->path.c_str(), cut->whole) != 0)
            _exit(3);
        // A second lap with the reader gone, whether it finished or threw, takes the writer over
        // what it left in the block. This lies outside the try, so an exception from the writer is
        // not counted as a refusal.
        if (!cut) {
            for (int chunk = 0; chunk < 9; ++chunk)
                write_bytes(writer, ring_size / 8);
        }
    }
    // _exit flushes no stdio buffers, hence the flush. It is used because returning or calling
    // exit would run the test program's own remaining code and exit handlers in the child.
    std::fflush(stderr);
    _exit(status);
}

class corvix_ring_corruption : public Ring_test {
protected:
    // The child's wait status; its standard error is in `errors`.
    int run_in_child(const Corruption& corruption, const std::optional<Cut>& cut = std::nullopt)
    {
        const std::string log = log_file("child.err");
        // There is no exec, so the child goes on with a copy of this memory and can call the
        // std::function in corruption directly.
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
            run_damaged_ring(place.path(), corruption, cut);
        }
        // The value -1 stands for a child still running after 30 s and is kept as the result, so
        // that the caller can tell a hang from a death.
        const int status = wait_for_exit(pid, std::chrono::seconds(30));
        // Kills and reaps the hung child, so that it neither stays a zombie nor goes on using the
        // ring files when the next case starts.
        if (status == -1)
            sorvane::test::signal_process(pid, SIGKILL), waitpid(pid, nullptr, 0);
        std::ifstream in(log);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return status;
    }

    // -1 is no wait status, so it is ruled out before the WIF macros look at it. A failed ASSERT
    // leaves only this method, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    void expect_refused_or_gone_on(int status) const
    {
        ASSERT_NE(status, -1) << "hung; " << errors;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                       << "; " << errors;
        ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == refused_status) << errors;
        // A refusal must also have been logged by the ring. The child's own "refused: " text lacks
        // this prefix, so an exception without a log line fails; a child that went on need not
        // have logged.
        if (WEXITSTATUS(status) == refused_status) {
            EXPECT_NE(errors.find("[corvix][ring] "), std::string::npos) << errors;
        }
    }

    // Replaced as a whole for each child, so a case sees only the output of its own run.
    std::string errors;
};

TEST_F(corvix_ring_corruption, a_single_damaged_field_is_refused_or_survived_never_a_crash)
{
    threads_used = true;
    const auto before = Phase::before_admission;
    const auto reading = Phase::while_reading;
    using C = Ring_control;
    // Gives an atomic reference to the mapped state word, not a copy of it, so a case can load the
    // current bits, change some and store them back.
    auto state = [](C& control, int slot) -> std::atomic_ref<std::uint32_t> {
        return shared(control.reader_slots[slot].state);
    };
    // There are 127 slots, so 128 is the first count out of range, and 127, a valid count, is the
    // first index out of range. The free-slot entry cases write at count - 1, the top of the
    // stack, because an entry further down would not be the next one taken.
    const Corruption cases[] = {
        {"free-slot count all ones", before, [](C& c, int) { shared(c.free_slot_count).store(~0u); }},
        {"free-slot count one past the slots", before, [](C& c, int) { shared(c.free_slot_count).store(128); }},
        {"free-slot count at its maximum while a slot is held", reading,
         [](C& c, int) { shared(c.free_slot_count).store(C::slot_count); }},
        {"free-slot entry past the slots", before,
         [](C& c, int) { shared(c.free_slot_stack[shared(c.free_slot_count).load() - 1]).store(127); }},
        {"free-slot entry negative", before,
         [](C& c, int) { shared(c.free_slot_stack[shared(c.free_slot_count).load() - 1]).store(-5); }},
        {"free-slot entry huge", before,
         [](C& c, int) { shared(c.free_slot_stack[shared(c.free_slot_count).load() - 1]).store(0x7fffffff); }},
        {"parked count all ones", reading, [](C& c, int) { shared(c.parked_count).store(~0u); }},
        {"parked count one past the slots", reading, [](C& c, int) { shared(c.parked_count).store(128); }},
        {"parked count at its maximum", reading, [](C& c, int) { shared(c.parked_count).store(C::slot_count); }},
        {"parked count over unset entries", reading, [](C& c, int) { shared(c.parked_count).store(5); }},
        {"parked entry past the slots", reading,
         [](C& c, int) {
             // The count of 1 makes entry 0 part of the stack; with a count of 0 the bad entry
             // would lie past its end and prove nothing.
             shared(c.parked_stack[0]).store(5000);
             shared(c.parked_count).store(1);
         }},
        {"head all ones", reading, [](C& c, int) { shared(c.leading_sequence).store(~std::uint64_t{0}); }},
        {"head three rings ahead", reading,
         [](C& c, int) { shared(c.leading_sequence).fetch_add(3 * ring_size + 5); }},
        {"reading sequence all ones", reading,
         [](C& c, int slot) { shared(c.reader_slots[slot].reading_sequence).store(~std::uint64_t{0}); }},
        {"slot status unknown", reading,
         [state](C& c, int slot) { state(c, slot).store(slot_state::with_status(state(c, slot).load(), 7)); }},
        {"guarded octile byte all ones", reading,
         [state](C& c, int slot) { state(c, slot).fetch_or(slot_state::octile_mask | slot_state::guard_bit); }},
        {"transition octile stuck", reading,
         [state](C& c, int slot) {
             state(c, slot).store(slot_state::with_transition(state(c, slot).load(), 0x42));
         }},
        {"every guard count at its maximum", reading,
         [](C& c, int) { shared(c.octile_guards).store(~std::uint64_t{0}); }},
        {"wake count all ones", reading, [](C& c, int slot) { shared(c.wake_records[slot].count).store(~0u); }},
        {"writer generation moved", reading, [](C& c, int) { shared(c.writer_generation).fetch_add(1); }},
        {"writer closed", reading, [](C& c, int) { shared(c.writer_closed).store(1); }},
    };
    // One child per case keeps a crash, a hang or a leftover mapping from reaching the next one.
    // The loop stops at the first case that fails.
    for (const Corruption& corruption : cases) {
        SCOPED_TRACE(corruption.name);
        ASSERT_NO_FATAL_FAILURE(expect_refused_or_gone_on(run_in_child(corruption)));
    }
}

TEST_F(corvix_ring_corruption, a_file_cut_short_under_a_reader_is_refused_not_a_fault)
{
    threads_used = true;
    struct Case {
        const char* name;
        std::string suffix;
        off_t size;
    };
    // Touching a mapped page that lies wholly past the end of its file raises SIGBUS. Unless the
    // ring turns that into a refusal, the child dies by the signal and the case fails.
    const Case cases[] = {
        {"control file", "_control", 4096},
        {"data file", "", 4096},
        {"data file emptied", "", 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // The length to restore depends on the file: the control file is exactly one Ring_control
        // long, the data file ring_size bytes.
        const off_t whole = item.suffix.empty() ? off_t{ring_size} : off_t{sizeof(Ring_control)};
        // Its damage does nothing, so the cut is the only harm done and the phase makes no
        // difference.
        const Corruption untouched{item.name, Phase::while_reading, [](Ring_control&, int) {}};
        const int status = run_in_child(untouched, Cut{place.file("r" + item.suffix), item.size, whole});
        ASSERT_NO_FATAL_FAILURE(expect_refused_or_gone_on(status));
        // The check before this one also accepts exit 0. Here going on is not enough: a reader
        // whose file was cut must refuse the ring.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == refused_status) << errors;
        EXPECT_NE(errors.find("[corvix][ring] Ring file cut short under reader slot "), std::string::npos)
            << errors;
    }
}

// The probe's record reader copies records straight out of the data views, as a frame reader does.
TEST_F(corvix_ring_corruption, a_record_reader_whose_data_file_is_cut_is_refused_not_a_fault)
{
    const std::string log = log_file("records.err");
    const std::string directory = place.path();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0)
            dup2(fd, STDERR_FILENO);
        int status = 0;
        {
            Ring_W<char> writer(directory, "r", ring_size, private_directory);
            Ring_R<char> reader(directory, "r", ring_size, 0, private_directory);
            Record_reader records(reader);
            reader.start_reading(0);
            // The second record stays in the range handed out with the first, to be copied after the cut.
            write_record(writer, 0);
            write_record(writer, 1);
            if (!records.next().bytes)
                _exit(4);
            // Cut to nothing, the file backs no page of the data mapping, so the copy of the
            // second record meets the cut at whatever offset it lies.
            if (truncate((directory + "/r").c_str(), 0) != 0)
                _exit(3);
            // Only corrupted_ring_exception sets refused_status. If next() returns normally,
            // status stays 0 and the parent's comparison fails.
            try {
                records.next();
            } catch (const corrupted_ring_exception&) {
                status = refused_status;
            }
            // Unlike in run_damaged_ring, the reader is still alive here; reader and writer are
            // both destroyed at the end of this block, over a file of full length.
            if (truncate((directory + "/r").c_str(), ring_size) != 0)
                _exit(3);
        }
        std::fflush(stderr);
        _exit(status);
    }
    const int status = wait_for_exit(pid, std::chrono::seconds(30));
    if (status == -1)
        sorvane::test::signal_process(pid, SIGKILL), waitpid(pid, nullptr, 0);
    std::ifstream in(log);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // After a hang status is still -1, which on Linux counts neither as an exit nor as a signal,
    // so the message then reads "ended by signal 0".
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), refused_status) << errors;
    EXPECT_NE(errors.find("[corvix][ring] Ring file cut short under reader slot "), std::string::npos) << errors;
}

// Cut and grown again at once, the control file faults nowhere. Cut to nothing, every word of it reads zero,
// the fingerprint too; cut to where the reader slots begin, the fingerprint stays and only the words past the
// cut read zero.
TEST_F(corvix_ring_corruption, a_control_block_cut_and_grown_again_is_the_ring_s_cut_not_a_foreign_owner_or_damage)
{
    struct Case {
        const char* name;
        bool to_the_slots;
        const char* line;
        std::function<void(Ring_W<char>&, Ring_R<char>&)> use;
    };
    // Empty because the destructors at the end of the child's block are the operation under test:
    // first the reader's, being declared later, then the writer's.
    const auto writer_ends = [](Ring_W<char>&, Ring_R<char>&) {};
    // Swallows the refusal, so the child exits 0 with or without it; the case is decided by the
    // log line alone.
    const auto reader_copies = [](Ring_W<char>&, Ring_R<char>& reader) {
        Ring_R<char>::Local_read_lock lock(reader);
        try {
            reader.begin_copy();
        } catch (const corrupted_ring_exception&) {
        }
    };
    const char* const writer_line = "[corvix][ring] Ring file cut short under its writer";
    const char* const reader_line = "[corvix][ring] Ring file cut short under reader slot ";
    const Case cases[] = {
        {"the writer ends", false, writer_line, writer_ends},
        {"the reader copies", false, reader_line, reader_copies},
        {"the writer ends, the fingerprint kept", true, writer_line, writer_ends},
        {"the reader copies, the fingerprint kept", true, reader_line, reader_copies},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string log = log_file("wiped.err");
        const std::string directory = place.path();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                dup2(fd, STDERR_FILENO);
            {
                Ring_W<char> writer(directory, "r", ring_size, private_directory);
                Ring_R<char> reader(directory, "r", ring_size, 0, private_directory);
                const std::string control = directory + "/r_control";
                const Ring_control& block = *writer.control();
                // The byte offset of reader_slots within the block. Cutting there keeps what lies
                // before the slots and drops the rest.
                const off_t cut = item.to_the_slots ? reinterpret_cast<const char*>(&block.reader_slots) -
                                                          reinterpret_cast<const char*>(&block)
                                                    : 0;
                // The file has its full length again before any ring call follows, and truncate
                // fills the regrown part with zeros. Accesses thus succeed, and only the zeroed
                // words can give the cut away.
                if (truncate(control.c_str(), cut) != 0 || truncate(control.c_str(), sizeof(Ring_control)) != 0)
                    _exit(3);
                item.use(writer, reader);
            }
            std::fflush(stderr);
            _exit(0);
        }
        const int status = wait_for_exit(pid, std::chrono::seconds(30));
        if (status == -1)
            sorvane::test::signal_process(pid, SIGKILL), waitpid(pid, nullptr, 0);
        std::ifstream in(log);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "; " << errors;
        EXPECT_NE(errors.find(item.line), std::string::npos) << errors;
        // Rules out two wrong diagnoses of the zeroed words: a ring that belongs to someone else,
        // and a field damaged out of range.
        EXPECT_EQ(errors.find("preserving foreign ownership"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Out-of-range"), std::string::npos) << errors;
    }
}

// A peer that keeps a field out of range makes every operation meet it: the ring goes on, and says so once
// per ring and value, and of a value that keeps changing its first four values.
TEST_F(corvix_ring_corruption, damage_that_every_operation_meets_is_written_once_per_ring_and_value)
{
    using C = Ring_control;
    struct Case {
        const char* name;
        // Damages the block (again) and runs one operation that meets the damage.
        std::function<void(Ring_W<char>&, int round)> operate;
        const char* line;
        // Lines expected from one ring over the whole run of 500 rounds, not per round.
        int lines_per_ring;
    };
    const auto publish = [](Ring_W<char>& writer) { write_bytes(writer, 16); };
    const Case cases[] = {
        {"parked count past the slots, at every publication",
         [publish](Ring_W<char>& writer, int) {
             // Stored again in each round, so that the publication meets the value whatever the
             // previous one left in the word.
             shared(writer.control()->parked_count).store(500);
             publish(writer);
         },
         "[corvix][ring] Out-of-range parked count 500 in a ring control block; reading it as a full "
         "stack.\n",
         1},
        {"parked entry past the slots, at every publication",
         [publish](Ring_W<char>& writer, int) {
             shared(writer.control()->parked_stack[0]).store(5000);
             shared(writer.control()->parked_count).store(1);
             publish(writer);
         },
         "[corvix][ring] Out-of-range parked entry 5000 in a ring control block; skipping it.\n", 1},
        {"free-slot count past the slots, at every sweep",
         [](Ring_W<char>& writer, int) {
             C& control = *writer.control();
             shared(control.free_slot_count).store(200);
             detail::Wakeup_errors errors;
             control.scavenge_orphans(errors);
         },
         "[corvix][ring] Out-of-range free-slot count 200 in a ring control block; leaving the slot off the "
         "stack.\n",
         1},
        {"parked count that changes at every publication",
         [publish](Ring_W<char>& writer, int round) {
             // Runs from 200 to 699 over the 500 rounds, above the 127 slots throughout and new
             // each time. The expected line therefore stops before the number, and four of the 500
             // values may be written.
             shared(writer.control()->parked_count).store(200 + static_cast<std::uint32_t>(round));
             publish(writer);
         },
         "[corvix][ring] Out-of-range parked count ", 4},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        Ring_W<char> first(place.path(), "first", ring_size, private_directory);
        Ring_W<char> second(place.path(), "second", ring_size, private_directory);
        sorvane::test::Stderr_capture capture;
        // The two rings take turns, so a limit that remembered only the last ring seen would write
        // in every round. Kept per ring, it gives 2 lines for a fixed value and 2 * 4 = 8 for the
        // changing one.
        for (int round = 0; round < 500; ++round) {
            item.operate(first, round);
            item.operate(second, round);
        }
        const std::string written = capture.text().toStdString();
        int lines = 0;
        for (std::size_t at = written.find(item.line); at != std::string::npos;
             at = written.find(item.line, at + 1))
            ++lines;
        EXPECT_EQ(lines, 2 * item.lines_per_ring) << written.substr(0, 2000);
        // No reader was admitted here, so the full count is the true one. It is put back before
        // the writers are destroyed and before the next case opens rings of the same names.
        shared(first.control()->free_slot_count).store(C::slot_count);
        shared(second.control()->free_slot_count).store(C::slot_count);
    }
}

// A writer process and a reader process whose ring files a third process cuts, regrows and removes at
// random (`corvix_probe cut`, here for 3 s; run it by hand for longer): neither takes a signal, each gives
// the cut rings up and attaches again.
TEST(corvix_ring_cut, a_writer_and_a_reader_whose_files_another_process_cuts_at_random_take_no_signal)
{
    // The logs get a directory of their own, away from the one whose files are cut and removed.
    const Temp_dir place("/dev/shm");
    const Temp_dir logs;
    Probe_child probe({"cut", place.path(), "--seconds", "3"}, logs.path() + "/stderr");
    const auto report = probe.read_json(60s);
    ASSERT_TRUE(report) << probe.standard_error();
    const auto status = probe.wait(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    // Without a single cut the checks below would say nothing about surviving one.
    EXPECT_GT(report->value("cuts").toInt(), 0);
    for (const char* side : {"writer", "reader"}) {
        SCOPED_TRACE(side);
        const QJsonObject counts = report->value(side).toObject();
        // The default of -2 makes a missing "signal" entry fail; the usual default of 0 would read
        // as no signal.
        EXPECT_EQ(counts.value("signal").toInt(-2), 0) << probe.standard_error();
        EXPECT_GT(counts.value("frames").toInt(), 0);
        EXPECT_GT(counts.value("given_up").toInt(), 0);
    }
    EXPECT_NE(probe.standard_error().find("[corvix][ring] Ring file cut short under its writer"),
              std::string::npos);
    EXPECT_NE(probe.standard_error().find("[corvix][ring] Ring file cut short under reader slot "),
              std::string::npos);
}

} // namespace
} // namespace corvix::test
