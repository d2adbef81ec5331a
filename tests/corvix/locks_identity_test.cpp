// Process identity, probes and the lock-free diagnostics under the shared locks.

#include "support/lock_file.h"
#include "support/probe_child.h"
#include "support/process_states.h"
#include "support/temp_dir.h"
#include "tests/logging/stderr_capture.h"

#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/spin_backoff.h>
#include <corvix/detail/ipc/spinlock.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace corvix::test {
namespace {

using detail::Process_probe_status;

// Uses the steady clock, so an adjustment of the system time cannot distort the measurement.
std::chrono::steady_clock::duration time_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

// Counts for the calling thread alone, so other threads do not disturb it. The number grows over
// the thread's whole life; callers compare two readings.
long voluntary_switches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

TEST(corvix_locks_identity, the_instance_value_carries_the_process_id_and_its_start_stamp_token)
{
    const std::uint64_t instance = detail::current_process_instance();
    const Start_stamp_reading stamp = current_process_start_stamp();
    ASSERT_TRUE(stamp.available);
    // The process id is the upper half of the 64-bit value and the token made from the start stamp
    // is the lower half, which the cast in the next check isolates.
    EXPECT_EQ(detail::instance_pid(instance), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(static_cast<std::uint32_t>(instance), detail::instance_token_from_start_stamp(stamp.stamp));
    EXPECT_NE(static_cast<std::uint32_t>(instance) & detail::stamp_token_mark, 0u);
    EXPECT_EQ(detail::current_process_instance(), instance);
    // Another process reads the same stamp of this process.
    EXPECT_EQ(start_stamp_of(getpid()), stamp.stamp);
}

TEST(corvix_locks_identity, a_forked_child_names_itself_not_its_parent)
{
    // Computed before the fork on purpose: if the value is remembered in memory, the child
    // inherits the parent's copy and must still come up with its own.
    const std::uint64_t parent = detail::current_process_instance();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child only sends its values and exits; the comparisons are made in the parent, where
        // a failure is recorded. The 16 bytes are few enough for a pipe to take them in one piece.
        const std::uint64_t values[] = {detail::current_process_instance(),
                                        static_cast<std::uint64_t>(detail::current_process_id())};
        _exit(write(channel[1], values, sizeof values) == sizeof values ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing leads to an end of file
    // and a failed assertion instead of a read that never returns.
    close(channel[1]);
    std::uint64_t values[2] = {};
    ASSERT_EQ(read(channel[0], values, sizeof values), static_cast<ssize_t>(sizeof values));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(values[1], static_cast<std::uint64_t>(child));
    EXPECT_EQ(detail::instance_pid(values[0]), static_cast<std::uint32_t>(child));
    EXPECT_NE(values[0], parent);
    // The fork must not have changed what the parent says of itself.
    EXPECT_EQ(detail::current_process_instance(), parent);
}

TEST(corvix_locks_identity, neighbouring_start_stamps_give_different_marked_tokens)
{
    const std::uint64_t stamp = current_process_start_stamp().stamp;
    for (std::uint64_t step = 1; step <= 64; ++step) {
        // The stamps tried lie 10000000 to 640000000 above this process's own, and each token is
        // compared with the token of the own stamp, not with the other 63.
        const std::uint32_t token = detail::instance_token_from_start_stamp(stamp + step * 10000000ULL);
        EXPECT_NE(token, detail::instance_token_from_start_stamp(stamp));
        EXPECT_NE(token & detail::stamp_token_mark, 0u);
    }
}

// A child in each state the probes must tell apart.
class corvix_locks_identity_probe : public ::testing::Test {
protected:
    // Waiting for the child's first report makes sure that it is running its command before a test
    // looks at it.
    void SetUp() override
    {
        live = std::make_unique<Probe_child>(
            std::vector<std::string>{"lock", "spin", "hold", lock_path("live")}, directory.file("live.err"));
        ASSERT_TRUE(live->read_json().has_value());
    }

    // Each child gets a lock file of its own, so no child has to wait for the hold of another.
    std::string lock_path(const std::string& name)
    {
        const std::string path = directory.file(name);
        create_lock_file(path);
        return path;
    }

    Temp_dir directory;
    std::unique_ptr<Probe_child> live;
};

TEST_F(corvix_locks_identity_probe, probes_tell_live_exited_and_unknown_processes_apart)
{
    // Start stamps are read while the processes still run, because the cases below need the stamps
    // of processes that are dead by then.
    const std::uint64_t live_stamp = start_stamp_of(live->pid());
    Probe_child zombie({"lock", "spin", "hold", lock_path("zombie")}, directory.file("zombie.err"));
    ASSERT_TRUE(zombie.read_json().has_value());
    const std::uint64_t zombie_stamp = start_stamp_of(zombie.pid());
    zombie.kill_unreaped();
    // The kill takes effect some time after it is sent, so the test waits until the process is
    // really a zombie. It must not be reaped here, or it would become the same case as the next
    // child.
    ASSERT_TRUE(wait_for_process_state(zombie.pid(), 'Z'));
    Probe_child reaped({"lock", "spin", "hold", lock_path("reaped")}, directory.file("reaped.err"));
    ASSERT_TRUE(reaped.read_json().has_value());
    const std::uint64_t reaped_stamp = start_stamp_of(reaped.pid());
    reaped.send(SIGKILL);
    // This wait reaps the child, so its process id no longer names a process.
    ASSERT_TRUE(reaped.wait().has_value());

    struct Case {
        const char* name;
        detail::process_incarnation_t incarnation;
        Process_probe_status status;
        int error;
    };
    // A live id under another stamp means that the id now belongs to a different process, so the
    // one asked about has exited. Ids 0 and -1 and stamp 0 identify no single process; the answer
    // is unknown with EINVAL, so that bad input is not taken for a death.
    const Case cases[] = {
        {"live with its stamp", {live->pid(), live_stamp, {}}, Process_probe_status::alive, 0},
        {"live under another stamp", {live->pid(), live_stamp + 1, {}}, Process_probe_status::exited, 0},
        {"zombie", {zombie.pid(), zombie_stamp, {}}, Process_probe_status::exited, 0},
        {"reaped", {reaped.pid(), reaped_stamp, {}}, Process_probe_status::exited, 0},
        {"process id 0", {0, live_stamp, {}}, Process_probe_status::unknown, EINVAL},
        {"process id -1", {-1, live_stamp, {}}, Process_probe_status::unknown, EINVAL},
        {"stamp 0", {live->pid(), 0, {}}, Process_probe_status::unknown, EINVAL},
    };
    for (const Case& probe : cases) {
        SCOPED_TRACE(probe.name);
        const detail::Process_probe_result result = detail::probe_process_identity_native(probe.incarnation);
        EXPECT_EQ(result.status, probe.status);
        EXPECT_EQ(result.error.value(), probe.error);
    }
    // Bit 0x100 is set in all three answers; the lowest bit alone tells exited or zombie (0x101)
    // from running (0x100).
    EXPECT_EQ(detail::macos_process_is_exited_or_zombie(live->pid()), 0x100u);
    EXPECT_EQ(detail::macos_process_is_exited_or_zombie(zombie.pid()), 0x101u);
    EXPECT_EQ(detail::macos_process_is_exited_or_zombie(reaped.pid()), 0x101u);
}

TEST_F(corvix_locks_identity_probe, a_holder_has_exited_unless_its_process_still_runs_under_its_token)
{
    const pid_t pid = live->pid();
    Probe_child zombie({"lock", "spin", "hold", lock_path("zombie")}, directory.file("zombie.err"));
    ASSERT_TRUE(zombie.read_json().has_value());
    // Read before the kill, while the process can still be identified.
    const std::uint64_t zombie_instance = instance_of(zombie.pid());
    zombie.kill_unreaped();
    ASSERT_TRUE(wait_for_process_state(zombie.pid(), 'Z'));
    const std::uint64_t me = detail::current_process_instance();
    // Keeps the upper half, the process id, so that a case can pair it with a different token.
    const std::uint64_t my_pid = me & 0xffffffff00000000ULL;

    struct Case {
        const char* name;
        std::uint64_t holder;
        bool exited;
    };
    // A living process id alone does not make the holder alive: with the token of an earlier
    // start, or with this process's token changed in its lowest bit, the holder was a previous
    // process of the same id. The token 0x1234 on a live id is no such proof, and that holder
    // counts as running.
    const Case cases[] = {
        {"live process, its own token", instance_of(pid), false},
        {"live process, token of an earlier stamp", earlier_instance_of(pid), true},
        {"live process, random token", (static_cast<std::uint64_t>(pid) << 32) | 0x1234, false},
        {"zombie", zombie_instance, true},
        {"this process", me, false},
        {"this process id, another token", my_pid | (static_cast<std::uint32_t>(me) ^ 1), true},
        {"process id 0", 0x1234, true},
        // Ids that a cast to pid_t would make -1, every process, and a process group.
        {"process id of all ones", 0xffffffff00001234ULL, true},
        {"process id beyond the range", 0x8000000000001234ULL, true},
    };
    for (const Case& holder : cases) {
        SCOPED_TRACE(holder.name);
        EXPECT_EQ(detail::process_instance_has_exited(holder.holder, me), holder.exited);
    }
    for (const std::uint32_t id : {0u, 0xffffffffu, 0x80000000u}) {
        // Starts at -1 so that the 0 expected below shows the call has written it. These ids count
        // as exited without an error from kill.
        int kill_error = -1;
        EXPECT_TRUE(detail::process_id_has_exited(id, &kill_error)) << id;
        EXPECT_EQ(kill_error, 0) << id;
    }
}

TEST(corvix_locks_diagnostics, a_native_line_is_cut_at_1024_bytes)
{
    // Longer than the limit by itself, so the cut falls inside the prefix and neither the number
    // nor the suffix gets out.
    const std::string prefix(2000, 'p');
    sorvane::test::Stderr_capture capture;
    detail::native_diagnostic(prefix.c_str(), 42, "suffix", true);
    EXPECT_EQ(capture.text().size(), 1024);

    sorvane::test::Stderr_capture short_line;
    detail::native_diagnostic("[corvix] code ", 17, "; retained.\n", true);
    EXPECT_EQ(short_line.text().toStdString(), "[corvix] code 17; retained.\n");
}

TEST(corvix_locks_diagnostics, a_spinlock_line_names_the_waiters_file_and_line)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // Both kinds of path separator are cut down to the file name. Without a file the whole waiter
    // part is left out, but the line still ends.
    const Case cases[] = {
        {"/src/corvix/ring_writer.cpp", "owner 7 Waiter at ring_writer.cpp:12.\n"},
        {"C:\\src\\ring_reader.cpp", "owner 7 Waiter at ring_reader.cpp:12.\n"},
        {nullptr, "owner 7\n"},
    };
    for (const Case& site : cases) {
        SCOPED_TRACE(site.expected);
        sorvane::test::Stderr_capture capture;
        Spinlock_diagnostic().text("owner ").number(7).print(spinlock_site(site.file, 12));
        EXPECT_EQ(capture.text().toStdString(), site.expected);
    }
    // The line is kept at 511 characters; nothing more fits, not even the line end.
    const std::string long_text(600, 'x');
    // The 600 characters fill the line, so the waiter's file and line number are lost along with
    // the line end.
    sorvane::test::Stderr_capture capture;
    Spinlock_diagnostic().text(long_text.c_str()).print(spinlock_site("file.cpp", 1));
    EXPECT_EQ(capture.text().toStdString(), std::string(511, 'x'));
}

TEST(corvix_locks_diagnostics, backoff_sleeps_only_after_its_spins_and_yields)
{
    // A sleep blocks the thread, a spin hint or a yield never does: the thread's count of voluntary
    // context switches tells the calls that slept, however busy the machine is.
    detail::Spin_backoff backoff;
    // The backoff object is new, so these 1088 calls are its first; a single sleep among them
    // would raise the count.
    const long before = voluntary_switches();
    for (int call = 0; call < 1088; ++call)
        backoff.spin();
    EXPECT_EQ(voluntary_switches() - before, 0);
    // From the 1089th call on, each call sleeps 100 microseconds.
    const long sleeping_from = voluntary_switches();
    // Ten sleeps of 100 microseconds add up to 1 millisecond. A sleep may last longer than asked
    // but not shorter, so only a lower bound is checked.
    EXPECT_GE(time_of([&] {
                  for (int call = 0; call < 10; ++call)
                      backoff.spin();
              }),
              std::chrono::milliseconds(1));
    // Each sleep gives up the processor at least once, so ten calls add at least ten switches;
    // other blocking in between can only add more.
    EXPECT_GE(voluntary_switches() - sleeping_from, 10);
    // The argument is in seconds: 0.002 is the 2 milliseconds expected.
    EXPECT_GE(time_of([] { Precision_sleeper().sleep_for(0.002); }), std::chrono::milliseconds(2));
    EXPECT_GE(time_of([] { detail::native_error_backoff(); }), std::chrono::milliseconds(1));
}

} // namespace
} // namespace corvix::test
