// A holder that still runs is never robbed, however long it holds.

#include "support/lock_file.h"
#include "support/probe_child.h"
#include "support/process_states.h"
#include "support/temp_dir.h"

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/spinlock.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

using Word = std::atomic_ref<std::uint64_t>;

// Puts a running holder behind a shared lock and lets a second taker contend for it: a probe
// child, another thread, or a child under another account. The tests with a child as holder follow
// one order: create the lock file, start the holder, take its first JSON output as the sign that
// it has the lock, then start or make the contending attempt. Forged states are written through
// Word straight into the mapped lock file, so both sides meet on one path. Holds inside a single
// process that may end in an abort run as death tests, which keep the abort out of the test
// runner.
const std::string live_owner_warning =
    "incarnation cannot be confirmed after sustained waiter effort; continuing to "
    "wait without taking over the shared spinlock.";

// The search resumes one character after the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The once-only check on the waiter's warning rests on this count.
int count_of(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Polls the child's standard error every 10 ms. The text is looked for before the deadline is
// tested, so text that is already there succeeds even with a limit of zero; on a timeout the
// result is false and the caller reports what was written instead.
bool wait_for_text(const Probe_child& child, const std::string& part, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.standard_error().find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class corvix_locks_live_owner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(create_lock_file(lock_path)); }

    // A test that starts two children must give them different names, since the name is the file
    // that receives the child's standard error. A failed start is recorded with EXPECT, because
    // ASSERT cannot be used in a function that returns a value; the caller still gets the child
    // and has to check its first output.
    std::unique_ptr<Probe_child> start(const std::vector<std::string>& arguments, const std::string& name)
    {
        auto child = std::make_unique<Probe_child>(arguments, directory.file(name));
        EXPECT_TRUE(child->started());
        return child;
    }

    // Declared before lock_path, whose initializer calls directory.file(). Members are built in
    // declaration order, so swapping the two would use the directory before it exists.
    Temp_dir directory;
    const std::string lock_path = directory.file("lock");
};

// The holder is stopped, so it exists but cannot release. The waiter has to warn about it, go on
// waiting, and get the lock by an ordinary release once the holder is continued.
TEST_F(corvix_locks_live_owner, a_spinlock_waiter_on_a_stopped_holder_warns_once_and_waits_for_the_release)
{
    struct Case {
        const char* name;
        // Written over the holder's odd counter; 0 leaves it.
        std::uint64_t counter;
        // Taken by the holder, released by it, taken by the waiter.
        std::int64_t counter_when_taken;
    };
    // An even counter under a live owner is a damaged word, but its owner still runs.
    const Case cases[] = {{"odd counter", 0, 3}, {"even counter", 2, 4}};
    // Both rounds use the same lock file, so a round has to leave the lock free and its counter
    // reset for the next one.
    for (const Case& held : cases) {
        SCOPED_TRACE(held.name);
        const std::string name = held.counter == 0 ? "odd" : "even";
        const auto holder = start({"lock", "spin", "hold", lock_path}, name + "_holder.err");
        // Stopping the holder before this output could freeze it before it has taken the lock, and
        // the waiter would then find nothing to wait for.
        ASSERT_TRUE(holder->read_json().has_value());
        holder->send(SIGSTOP);
        // A sent SIGSTOP takes effect at some later moment. Waiting for state T makes sure that
        // the holder is frozen before its counter is overwritten and the waiter starts.
        ASSERT_TRUE(wait_for_process_state(holder->pid(), 'T'));
        if (held.counter != 0)
            Word(Lock_file(lock_path).spin().release_counter).store(held.counter);

        // Read before the waiter is spawned, so the measured time also includes the child's
        // startup. The check for at least 2 s below can therefore catch a warning that comes far
        // too early, but is not an exact measure of the effort.
        const auto started = std::chrono::steady_clock::now();
        const auto waiter = start({"lock", "spin", "take", lock_path}, name + "_waiter.err");
        // The PID is part of the expected text, so a warning about some other owner does not
        // satisfy the wait. The text ends before the line number in lock_command.cpp, which may
        // change.
        const std::string warning = "[corvix][spinlock] Owner PID " + std::to_string(holder->pid()) + " " +
                                    live_owner_warning + " Waiter at lock_command.cpp:";
        ASSERT_TRUE(wait_for_text(*waiter, warning, 20s)) << waiter->standard_error();
        EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
        // The warning must not be followed by a takeover: 200 ms later the waiter has still
        // reported nothing.
        EXPECT_FALSE(waiter->read_json(200ms).has_value());

        // A stopped process does not act on SIGTERM until it is continued, so both signals are
        // needed. The wait status of 0 below means a normal exit with code 0; death by the signal
        // itself would give another value.
        holder->send(SIGCONT);
        holder->send(SIGTERM);
        const std::optional<int> holder_status = holder->wait();
        ASSERT_TRUE(holder_status.has_value());
        EXPECT_EQ(*holder_status, 0);
        const std::optional<QJsonObject> taken = waiter->read_json();
        ASSERT_TRUE(taken.has_value());
        EXPECT_TRUE((*taken)["taken"].toBool());
        // Two steps follow the value that the waiter sees. Odd case: the holder's take gives 1,
        // its release 2, the waiter's take 3. Even case: the word is forced to 2, the release
        // makes it 3 and the take 4.
        EXPECT_EQ((*taken)["counter"].toInteger(), held.counter_when_taken);
        // Counted after the take, so a second warning or a recovery message written at any time up
        // to then would show as 2 or more.
        EXPECT_EQ(count_of(waiter->standard_error(), "[corvix][spinlock]"), 1) << waiter->standard_error();
        ASSERT_TRUE(waiter->wait().has_value());
        // Sets the counter back after the waiter has ended, so the next round's holder starts from
        // 0 as the first one did.
        Word(Lock_file(lock_path).spin().release_counter).store(0);
    }
}

// The mutex counterpart of the spinlock test, with the same stop, silence, release and take, but
// without any expectation on warning text.
TEST_F(corvix_locks_live_owner, a_mutex_waiter_on_a_stopped_holder_takes_it_only_after_the_release)
{
    const auto holder = start({"lock", "mutex", "hold", lock_path}, "holder.err");
    ASSERT_TRUE(holder->read_json().has_value());
    holder->send(SIGSTOP);
    ASSERT_TRUE(wait_for_process_state(holder->pid(), 'T'));

    const auto waiter = start({"lock", "mutex", "take", lock_path}, "waiter.err");
    // No output within 500 ms stands for a waiter that is still blocked. The holder is continued
    // only after this, so a report here could come only from taking the mutex away from it.
    EXPECT_FALSE(waiter->read_json(500ms).has_value());
    holder->send(SIGCONT);
    holder->send(SIGTERM);
    ASSERT_TRUE(holder->wait().has_value());
    const std::optional<QJsonObject> taken = waiter->read_json();
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE((*taken)["taken"].toBool());
    EXPECT_EQ((*taken)["counter"].toInteger(), 2);
}

// Attempts against a live holder must fail without an error and without leaving a trace. Both the
// mutex's own owner and a process named in its recovery gate count as holders here.
TEST_F(corvix_locks_live_owner, a_live_holder_of_the_mutex_or_its_gate_is_left_in_place)
{
    // Two more lock files keep the roles apart. The gate holder takes the spinlock in "other" just
    // to be a live process with a known PID, while the mutex in "gated" is free and differs from a
    // fresh one by its gate alone.
    const auto other = directory.file("other");
    const auto gated = directory.file("gated");
    ASSERT_TRUE(create_lock_file(other));
    ASSERT_TRUE(create_lock_file(gated));
    const auto holder = start({"lock", "mutex", "hold", lock_path}, "holder.err");
    ASSERT_TRUE(holder->read_json().has_value());
    const auto gate_holder = start({"lock", "spin", "hold", other}, "gate.err");
    ASSERT_TRUE(gate_holder->read_json().has_value());

    struct Case {
        const char* name;
        std::string path;
        bool set_gate;
    };
    // The gate names a live process while the mutex itself is free.
    const Case cases[] = {{"mutex held", lock_path, false}, {"gate held", gated, true}};
    for (const Case& held : cases) {
        SCOPED_TRACE(held.name);
        Lock_file file(held.path);
        if (held.set_gate)
            Word(file.mutex().recovery_gate).store(instance_of(gate_holder->pid()));
        // The copy is taken after the gate is set, so it includes the forged word. Comparing raw
        // bytes after the attempts catches a change in any field, including ones this test does
        // not name.
        unsigned char before[sizeof(detail::interprocess_mutex)];
        std::memcpy(before, &file.mutex(), sizeof before);
        // Repeated because an attempt that left something behind could let a later one succeed; a
        // single try would miss that.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::uint64_t owner = 0;
            // Starts as true so that a failing call has to write false. With false as the start
            // value, a call that forgot to set it would pass unnoticed.
            bool acquired = true;
            std::error_code error;
            EXPECT_FALSE(file.mutex().try_lock_cleanup(owner, acquired, &error));
            EXPECT_FALSE(acquired);
            EXPECT_FALSE(error);
        }
        EXPECT_EQ(std::memcmp(before, &file.mutex(), sizeof before), 0);
    }
}

// The two entry points answer recursion differently: try_lock_cleanup reports plain failure with
// no error, while try_acquire with a null error pointer throws.
TEST_F(corvix_locks_live_owner, the_holding_thread_trying_again_gets_false_or_the_recursion_error)
{
    Lock_file file(lock_path);
    std::uint64_t owner = 0;
    bool acquired = false;
    // The word returned in owner is this thread's proof of ownership. It is compared with the
    // stored word later and is needed for the release, so the failed attempt below gets a variable
    // of its own.
    ASSERT_TRUE(file.mutex().try_lock_cleanup(owner, acquired, nullptr));
    std::uint64_t again = 0;
    std::error_code error;
    EXPECT_FALSE(file.mutex().try_lock_cleanup(again, acquired, &error));
    EXPECT_FALSE(acquired);
    EXPECT_FALSE(error);
    try {
        file.mutex().try_acquire(owner, true, nullptr);
        // Reached only if the call returns normally. ADD_FAILURE records the failure and lets the
        // test go on to the remaining checks and the release.
        ADD_FAILURE() << "no recursion error";
    } catch (const std::system_error& exception) {
        EXPECT_EQ(exception.code(), std::errc::resource_deadlock_would_occur);
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // standard library may append the error code's description to what(), so the whole text is
        // not compared.
        EXPECT_EQ(std::string(exception.what()).rfind("interprocess_mutex: recursive lock detected", 0), 0u);
    }
    // Another thread of this process is another holder.
    std::thread([&] {
        std::uint64_t other = 0;
        bool other_acquired = true;
        EXPECT_FALSE(file.mutex().try_lock_cleanup(other, other_acquired, nullptr));
        // The attempt fills in the caller's own word even though it fails. Two threads of one
        // process must get different words, or the second would be taken for the holder.
        EXPECT_NE(other, owner);
    }).join();
    // None of the three refused attempts may have replaced the owner; otherwise the release below
    // would not match.
    EXPECT_EQ(Word(file.mutex().owner_word).load(), owner);
    EXPECT_TRUE(release_mutex(file.mutex(), owner));
}

TEST(corvix_locks_live_owner_death, a_hold_by_this_process_that_never_ends_aborts_the_waiter)
{
    // The threadsafe style runs the test binary again for the child instead of continuing from a
    // plain fork, which matters because the statement starts threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The owner is a thread of the waiter's own process, and here the waiter ends in an abort
    // instead of a warning. The site is an invented file name and the number 7, so the pattern
    // does not change when lines of this test move.
    EXPECT_DEATH(
        {
            spinlock lock;
            // Far longer than the waiter's 2 s of effort, which a busy machine stretches.
            std::thread([&] {
                // Held until the sleep ends. The waiter is not created until the owner word is
                // nonzero, so it cannot win the lock before this thread does.
                spinlock::locker held(lock);
                std::this_thread::sleep_for(30s);
            }).detach();
            while (Word(lock.owner).load() == 0)
                std::this_thread::sleep_for(1ms);
            spinlock::locker waiter(lock, spinlock_site("locks_live_owner_test.cpp", 7));
        },
        "\\[corvix\\]\\[spinlock\\] Shared spinlock stuck after waiter effort ns [0-9]+; owner PID [0-9]+ is "
        "still "
        "alive\\. Aborting to avoid corruption\\. Waiter at locks_live_owner_test\\.cpp:7\\.");
}

// Burns processor time of the calling thread instead of letting wall time pass. The thread's CPU
// clock stands still while the thread is not scheduled, so 50 ms of work can stretch over seconds
// when others occupy the processor.
void work_for_thread_cpu(std::chrono::nanoseconds amount)
{
    const auto cpu_now = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto end = cpu_now() + amount;
    // Has to spin: a sleeping thread uses no CPU time, so the clock would hardly advance towards
    // the end.
    while (cpu_now() < end) {
    }
}

// The holder, the waiter and a busy thread share one processor, the first two at the lowest priority: the
// holder needs seconds of waiting for the processor to finish 50 ms of work. A waiter that counted its own time
// waiting for the processor as effort took that holder for a stuck one and aborted its process.
TEST(corvix_locks_live_owner_death, a_hold_by_this_process_kept_off_the_processor_is_waited_for)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Affinity and priorities are changed in the death test's child and end with it. The affinity
    // is set before any thread starts, because new threads inherit it; set later, they could run
    // on other processors and the holder would finish at once. An abort ends the child by a
    // signal, so it cannot match exit code 0.
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            sched_setaffinity(0, sizeof one, &one);
            std::atomic<bool> done{false};
            std::thread busy([&] {
                // Never sleeps or yields and keeps normal priority, so it takes nearly all of the
                // shared processor from the two threads at nice 19.
                while (!done.load(std::memory_order_relaxed)) {
                }
            });
            spinlock lock;
            std::atomic<bool> held{false};
            std::thread holder([&] {
                // On Linux, PRIO_PROCESS with a thread id changes that one thread. It is done
                // before the lock is taken, so the whole hold runs at low priority.
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                spinlock::locker hold(lock);
                // Set with the lock already held. The main thread lowers its own priority and
                // starts to wait after seeing this, so it cannot get the lock first.
                held = true;
                work_for_thread_cpu(50ms);
            });
            while (!held)
                std::this_thread::sleep_for(1ms);
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            const auto started = std::chrono::steady_clock::now();
            {
                spinlock::locker waiter(lock, spinlock_site("locks_live_owner_test.cpp", 7));
            }
            const auto waited = std::chrono::steady_clock::now() - started;
            done = true;
            busy.join();
            holder.join();
            // Only a wait past the waiter's 2 s of effort shows anything.
            std::_Exit(waited > 2s ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Run as uid 65534, the waiter's kill(pid, 0) on a root holder fails with
// EPERM: the holder is alive unless its start stamp shows a later process.
struct Other_account_case {
    // Goes to the probe child as its lock argument as well as into the test name, so it must be a
    // word that the child's command accepts.
    const char* kind;
    bool holder_alive;
};

// Gives names such as "spin_live" and "mutex_reused". Test names must be unique within the suite
// and made of letters, digits and underscores.
std::string case_name(const Other_account_case& test_case)
{
    return std::string(test_case.kind) + (test_case.holder_alive ? "_live" : "_reused");
}

// Found by GoogleTest through the argument's namespace; without it, failure output would show the
// raw bytes of the struct.
void PrintTo(const Other_account_case& test_case, std::ostream* out)
{
    *out << case_name(test_case);
}

// The test process itself plays the holder, live or forged, and the waiter is a child with another
// uid.
class corvix_locks_live_owner_other_account : public ::testing::TestWithParam<Other_account_case> {
protected:
    // Skipping comes first, since nothing below is of use without root; a skip here also keeps the
    // test body from running. The directory must be passable and the file writable for others, or
    // the waiter would fail to open the lock before it ever looks at the holder. The mapping comes
    // last because the file has to exist.
    void SetUp() override
    {
        if (!can_run_as_nobody())
            GTEST_SKIP() << "needs root and setpriv to run a waiter as uid 65534";
        ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
        ASSERT_TRUE(create_lock_file(lock_path));
        ASSERT_EQ(chmod(lock_path.c_str(), 0666), 0);
        file = std::make_unique<Lock_file>(lock_path);
    }

    bool spin() const { return std::string(GetParam().kind) == "spin"; }

    Temp_dir directory;
    const std::string lock_path = directory.file("lock");
    std::unique_ptr<Lock_file> file;
};

TEST_P(corvix_locks_live_owner_other_account, a_holder_is_taken_over_only_when_its_process_is_gone)
{
    // Declared outside the branches so that the lock stays held until reset() further down; a
    // local inside the branch would release it at once.
    std::unique_ptr<spinlock::locker> spin_hold;
    std::uint64_t mutex_owner = 0;
    if (!GetParam().holder_alive) {
        // The PID is that of this running test, so a bare check for existence says "alive". Just
        // the instance, and for the mutex the start stamp too, tells that the recorded holder was
        // an earlier process.
        const std::uint64_t earlier = earlier_instance_of(getpid());
        if (spin()) {
            Word(file->spin().owner).store(earlier);
            // An odd counter means held, so owner and counter together describe a regular hold.
            Word(file->spin().release_counter).store(1);
        } else {
            Word(file->mutex().owner_process_instance).store(earlier);
            Word(file->mutex().owner_start_stamp).store(current_process_start_stamp().stamp - 1000000000ULL);
            // Keeps the upper half of the instance and puts 1 in the lower half as the thread
            // part: 0x0000123400000007 becomes 0x0000123400000001.
            Word(file->mutex().owner_word).store((earlier & 0xffffffff00000000ULL) | 1);
        }
    } else if (spin()) {
        spin_hold = std::make_unique<spinlock::locker>(file->spin());
    } else {
        std::error_code error;
        mutex_owner = acquire_mutex(file->mutex(), &error);
        ASSERT_NE(mutex_owner, 0u);
    }

    Probe_child waiter({"lock", GetParam().kind, "take", lock_path}, directory.file("waiter.err"),
                       Probe_child::Options{.as_nobody = true, .environment = {}, .program = {}});
    if (GetParam().holder_alive) {
        EXPECT_FALSE(waiter.read_json(500ms).has_value());
        // Destroying the locker releases the spinlock. In the mutex case the pointer is empty and
        // this does nothing; mutex_owner is then nonzero and leads to the other release.
        spin_hold.reset();
        if (mutex_owner != 0) {
            EXPECT_TRUE(release_mutex(file->mutex(), mutex_owner));
        }
    }
    const std::optional<QJsonObject> taken = waiter.read_json();
    ASSERT_TRUE(taken.has_value()) << waiter.standard_error();
    EXPECT_TRUE((*taken)["taken"].toBool());
    const bool took_over = waiter.standard_error().find("[corvix][spinlock] Exited owner PID " +
                                                        std::to_string(getpid())) != std::string::npos;
    // The recovery message belongs to the spinlock with a departed owner alone. It must be absent
    // when a live holder released normally, and also when the mutex was taken over.
    EXPECT_EQ(took_over, spin() && !GetParam().holder_alive) << waiter.standard_error();
}

// Crosses both locks with both fates of the holder, and names the cases with the same function
// that prints them.
INSTANTIATE_TEST_SUITE_P(
    table, corvix_locks_live_owner_other_account,
    ::testing::Values(Other_account_case{"spin", true}, Other_account_case{"spin", false},
                      Other_account_case{"mutex", true}, Other_account_case{"mutex", false}),
    [](const ::testing::TestParamInfo<Other_account_case>& info) { return case_name(info.param); });

} // namespace
} // namespace corvix::test
