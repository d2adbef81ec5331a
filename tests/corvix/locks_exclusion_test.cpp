// Mutual exclusion under load: processes and threads each add 10^5 plain
// increments under the lock; and holders killed in their critical section
// never leave the lock wedged.

#include "support/lock_file.h"
#include "support/spinlock_taker.h"
#include "support/temp_dir.h"
#include "support/test_seed.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/spin_backoff.h>
#include <corvix/detail/ipc/spinlock.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <random>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using Word = std::atomic_ref<std::uint64_t>;

// Together the workers must bring the count to 8 * 100000 = 800000; one lost increment leaves it
// lower.
constexpr int workers = 8;
constexpr int increments = 100000;

enum class Lock_kind { spinlock, mutex };

const char* name_of(Lock_kind kind)
{
    return kind == Lock_kind::spinlock ? "spinlock" : "mutex";
}

// GoogleTest finds this by argument-dependent lookup and prints the lock's name in failure
// messages.
void PrintTo(Lock_kind kind, std::ostream* out)
{
    *out << name_of(kind);
}

// Becomes the last part of the test name, as in eight_threads_lose_no_increment/mutex, so it must
// be unique and hold only letters, digits and underscores.
std::string kind_name(const ::testing::TestParamInfo<Lock_kind>& info)
{
    return name_of(info.param);
}

// One plain increment of the count under the lock; `hold_spins` stretches the
// critical section, and `inside` (when given) tells whether a holder died in it.
void increment_under_lock(Lock_kind kind, const Lock_file& file, std::uint64_t& count,
                          unsigned hold_spins = 0, std::uint64_t* inside = nullptr)
{
    const auto critical_section = [&] {
        if (inside)
            Word(*inside).store(1);
        // Deliberately not atomic: two holders at once could both read 5 and both write 6, and the
        // final count would show the loss. The flag around it is atomic because the parent reads
        // it from another process.
        ++count;
        for (unsigned spin = 0; spin < hold_spins; ++spin)
            detail::spin_wait_hint();
        if (inside)
            Word(*inside).store(0);
    };
    if (kind == Lock_kind::spinlock) {
        // The locker releases when it goes out of scope, which is after the critical section.
        spinlock::locker held(file.spin());
        critical_section();
        return;
    }
    std::error_code error;
    // An owner of 0 means the mutex was not acquired. Aborting is the way to report it from a
    // forked worker, whose wait status then differs from 0; a failed expectation there would stay
    // in the child.
    const std::uint64_t owner = acquire_mutex(file.mutex(), &error);
    if (owner == 0)
        std::abort();
    critical_section();
    release_mutex(file.mutex(), owner);
}

// The count lives in the lock file after the lock and the holder count,
// followed by one in-section flag per worker.
std::uint64_t& shared_count(const Lock_file& file)
{
    // Index 0 is the holder count and index 1 this count. The flags start at index 2, so eight
    // workers use the words up to index 9.
    return (&file.holder_count())[1];
}

std::uint64_t& in_section_flag(const Lock_file& file, int worker)
{
    return (&file.holder_count())[2 + worker];
}

class corvix_locks_exclusion : public ::testing::TestWithParam<Lock_kind> {
protected:
    // The lock file is opened before any fork, so the workers inherit the object and work on the
    // same words as the parent.
    void SetUp() override
    {
        ASSERT_TRUE(create_lock_file(directory.file("lock")));
        file = std::make_unique<Lock_file>(directory.file("lock"));
    }

    pid_t start_worker(int increments_to_do)
    {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int done = 0; done < increments_to_do; ++done)
                increment_under_lock(GetParam(), *file, shared_count(*file));
            // Leaves without running destructors or exit handlers, so the child does not tear down
            // the fixture and the temporary directory it shares with the parent.
            _exit(0);
        }
        return pid;
    }

    // A worker that never stops, holding the lock for seeded lengths.
    pid_t start_endless_worker(int worker, unsigned seed)
    {
        // A worker killed in its critical section leaves its flag at 1. Clearing it before the
        // fork keeps that old death from being counted again for the replacement.
        Word(in_section_flag(*file, worker)).store(0);
        const pid_t pid = fork();
        if (pid == 0) {
            std::minstd_rand random(seed);
            for (;;)
                increment_under_lock(GetParam(), *file, shared_count(*file), random() % 2000,
                                     &in_section_flag(*file, worker));
        }
        return pid;
    }

    // A snapshot taken without the lock: the holder may have moved on by the time the caller acts
    // on it.
    pid_t holder_pid() const
    {
        const std::uint64_t owner = GetParam() == Lock_kind::spinlock ? Word(file->spin().owner).load()
                                                                      : Word(file->mutex().owner_word).load();
        return static_cast<pid_t>(detail::instance_pid(owner));
    }

    Temp_dir directory;
    std::unique_ptr<Lock_file> file;
};

TEST_P(corvix_locks_exclusion, eight_processes_lose_no_increment)
{
    std::vector<pid_t> children;
    for (int worker = 0; worker < workers; ++worker)
        children.push_back(start_worker(increments));
    for (const pid_t child : children) {
        int status = -1;
        // A status of 0 means a normal exit with code 0; a worker that aborted or was killed gives
        // another value.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(shared_count(*file), static_cast<std::uint64_t>(workers) * increments);
}

TEST_P(corvix_locks_exclusion, eight_threads_lose_no_increment)
{
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker) {
        // Here all takers share one process id, so the lock must also keep out threads of the
        // process that holds it.
        threads.emplace_back([&] {
            for (int done = 0; done < increments; ++done)
                increment_under_lock(GetParam(), *file, shared_count(*file));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared_count(*file), static_cast<std::uint64_t>(workers) * increments);
}

// CORVIX_TEST_SEED repeats a schedule.
TEST_P(corvix_locks_exclusion, holders_killed_in_their_critical_section_never_wedge_the_lock)
{
    // Supplies the worker seeds and the pauses; the interleaving itself remains up to the
    // scheduler.
    std::minstd_rand schedule(corvix::test::announced_test_seed());

    std::vector<pid_t> children;
    for (int worker = 0; worker < workers; ++worker)
        children.push_back(start_endless_worker(worker, static_cast<unsigned>(schedule())));
    int killed_holding = 0;
    for (int round = 0; round < 40; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(schedule() % 3000));
        // The owner word may name no current worker, for instance between two holds; such a round
        // kills nobody.
        const auto found = std::find(children.begin(), children.end(), holder_pid());
        if (found == children.end())
            continue;
        const int worker = static_cast<int>(found - children.begin());
        sorvane::test::signal_process(*found, SIGKILL);
        waitpid(*found, nullptr, 0);
        // Read only after the worker is reaped, when its flag can no longer change. The worker may
        // have left the section between the look at the owner and the signal, so only a flag still
        // set counts.
        killed_holding += Word(in_section_flag(*file, worker)).load() != 0;
        *found = start_endless_worker(worker, static_cast<unsigned>(schedule()));
    }
    std::cout << "holders killed in their critical section: " << killed_holding << std::endl;
    // Without at least one death inside the section the run would prove nothing about recovery.
    EXPECT_GT(killed_holding, 0);

    // The survivors still get on, then every worker goes, some holding.
    const std::uint64_t before = Word(shared_count(*file)).load();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Word(shared_count(*file)).load() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(Word(shared_count(*file)).load(), before);
    for (const pid_t child : children) {
        sorvane::test::signal_process(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

    if (GetParam() == Lock_kind::spinlock) {
        // No worker is left to release the lock, so a hold left behind by a dead one has to be
        // recovered by this take. The counter is odd while the spinlock is held.
        const Spinlock_take take = take_spinlock(file->spin(), spinlock_site());
        EXPECT_TRUE(take.taken);
        EXPECT_EQ(take.counter % 2, 1u);
        return;
    }
    std::uint64_t owner = 0;
    bool acquired = false;
    const auto limit = std::chrono::steady_clock::now() + 10s;
    // The return value ends the attempts, while `acquired` says separately whether the lock was
    // obtained, so it is asserted on its own after the loop.
    while (!file->mutex().try_lock_cleanup(owner, acquired, nullptr) &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(acquired);
    EXPECT_TRUE(release_mutex(file->mutex(), owner));
}

INSTANTIATE_TEST_SUITE_P(table, corvix_locks_exclusion,
                         ::testing::Values(Lock_kind::spinlock, Lock_kind::mutex), kind_name);

} // namespace
} // namespace corvix::test
