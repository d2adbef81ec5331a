// The transport's shared locks against a robust process-shared pthread_mutex_t
// in one run: an uncontended lock and release, and a hand-off between two
// processes that take turns through the lock (one iteration is a round trip:
// this process passes the turn and the partner passes it back). In
// "contended" both processes keep taking the lock to look for their turn; in
// "turns" each waits for its turn outside the lock and then takes it.

#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/spin_backoff.h>
#include <corvix/detail/ipc/spinlock.h>

#include <benchmark/benchmark.h>

#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

namespace {

// Runs the same loops over three lock types, each wrapped in a small struct with lock() and
// unlock() that the benchmark templates take as a parameter. The locks, the turn word and the stop
// flag live in one anonymous shared mapping, which has to exist before fork() so that both
// processes see the same memory. pass_turn() changes the turn only while it holds the lock;
// two_process_hand_off() starts the partner, times its own passes and ends the partner through the
// flag.
struct Shared {
    corvix::spinlock spin;
    alignas(64) corvix::detail::interprocess_mutex mutex;
    alignas(64) pthread_mutex_t pthread_mutex;
    // 0 is the benchmark process's turn, 1 the partner's. Accessed through std::atomic_ref,
    // because one process may read it while the other writes.
    alignas(64) std::uint64_t turn = 0;
    std::atomic<bool> stop{false};
};

Shared& shared()
{
    static Shared* const s_shared = [] {
        void* memory =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            std::abort();
        auto* created = new (memory) Shared;
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
        // If a process dies holding the lock, the next locker gets EOWNERDEAD instead of waiting
        // for ever.
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&created->pthread_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        return created;
    }();
    return *s_shared;
}

// The optional keeps the locker alive between the two calls, so a scope-bound lock fits a lock()
// and unlock() pair.
struct Spinlock_ops {
    std::optional<corvix::spinlock::locker> held;
    void lock() { held.emplace(shared().spin); }
    void unlock() { held.reset(); }
};

struct Mutex_ops {
    std::uint64_t owner = 0;
    void lock()
    {
        corvix::detail::Spin_backoff backoff;
        bool acquired = false;
        while (!shared().mutex.try_lock_cleanup(owner, acquired, nullptr))
            backoff.spin();
    }
    void unlock()
    {
        // A failed exchange overwrites `expected`, so it works on a copy; the word is cleared only
        // if it still holds this owner's value.
        std::uint64_t expected = owner;
        std::atomic_ref<std::uint64_t>(shared().mutex.owner_word).compare_exchange_strong(expected, 0);
    }
};

struct Pthread_ops {
    void lock()
    {
        // EOWNERDEAD still means the lock was taken; unlocking without pthread_mutex_consistent()
        // would make the mutex permanently unusable.
        if (pthread_mutex_lock(&shared().pthread_mutex) == EOWNERDEAD)
            pthread_mutex_consistent(&shared().pthread_mutex);
    }
    void unlock() { pthread_mutex_unlock(&shared().pthread_mutex); }
};

template <typename Ops> void uncontended(benchmark::State& state)
{
    Ops ops;
    for (auto _ : state) {
        ops.lock();
        benchmark::ClobberMemory();
        ops.unlock();
    }
}

// How a process waits for its turn.
struct Through_the_lock {
    static constexpr bool wait_outside = false;
};
struct Outside_the_lock {
    static constexpr bool wait_outside = true;
};

// Passes the turn from `mine` to the other process; false when it was not ours.
template <typename Ops, typename Waiting>
bool pass_turn(Ops& ops, std::uint64_t mine, const std::atomic<bool>& stop)
{
    std::atomic_ref<std::uint64_t> turn(shared().turn);
    if (Waiting::wait_outside) {
        while (turn.load(std::memory_order_acquire) != mine) {
            // After the last iteration the partner may hand the turn back and then wait for a 1
            // that never comes; the flag gets it out.
            if (stop.load(std::memory_order_relaxed))
                return false;
            corvix::detail::spin_wait_hint();
        }
    }
    ops.lock();
    // Decided under the lock, whose ordering lets the turn be read and written relaxed; 1 - mine
    // turns 0 into 1 and 1 into 0.
    const bool passed = turn.load(std::memory_order_relaxed) == mine;
    if (passed)
        turn.store(1 - mine, std::memory_order_relaxed);
    ops.unlock();
    return passed;
}

template <typename Ops, typename Waiting> void two_process_hand_off(benchmark::State& state)
{
    Shared& memory = shared();
    // Reset before fork(), since the mapping outlives each run and an earlier run leaves the flag
    // set.
    std::atomic_ref<std::uint64_t>(memory.turn).store(0);
    memory.stop = false;
    const pid_t partner = fork();
    if (partner == 0) {
        Ops ops;
        while (!memory.stop.load(std::memory_order_relaxed))
            pass_turn<Ops, Waiting>(ops, 1, memory.stop);
        _exit(0);
    }
    Ops ops;
    for (auto _ : state) {
        while (!pass_turn<Ops, Waiting>(ops, 0, memory.stop)) {
        }
    }
    memory.stop = true;
    waitpid(partner, nullptr, 0);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_TEMPLATE(uncontended, Spinlock_ops)->Name("uncontended/spinlock");
BENCHMARK_TEMPLATE(uncontended, Mutex_ops)->Name("uncontended/interprocess_mutex");
BENCHMARK_TEMPLATE(uncontended, Pthread_ops)->Name("uncontended/robust_pthread_mutex");
// Wall time, because part of each round trip runs in the partner, whose processor time is not
// counted here.
BENCHMARK_TEMPLATE(two_process_hand_off, Spinlock_ops, Through_the_lock)
    ->Name("hand_off_contended/spinlock")
    ->UseRealTime();
BENCHMARK_TEMPLATE(two_process_hand_off, Mutex_ops, Through_the_lock)
    ->Name("hand_off_contended/interprocess_mutex")
    ->UseRealTime();
BENCHMARK_TEMPLATE(two_process_hand_off, Pthread_ops, Through_the_lock)
    ->Name("hand_off_contended/robust_pthread_mutex")
    ->UseRealTime();
BENCHMARK_TEMPLATE(two_process_hand_off, Spinlock_ops, Outside_the_lock)
    ->Name("hand_off_turns/spinlock")
    ->UseRealTime();
BENCHMARK_TEMPLATE(two_process_hand_off, Mutex_ops, Outside_the_lock)
    ->Name("hand_off_turns/interprocess_mutex")
    ->UseRealTime();
BENCHMARK_TEMPLATE(two_process_hand_off, Pthread_ops, Outside_the_lock)
    ->Name("hand_off_turns/robust_pthread_mutex")
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
