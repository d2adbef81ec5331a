// The transport's shared locks against a robust process-shared pthread_mutex_t
// in one run: an uncontended lock and release, and a hand-off between two
// processes that take turns through the lock (one iteration is a round trip:
// this process passes the turn and the partner passes it back).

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

struct Shared {
    corvix::spinlock spin;
    alignas(64) corvix::detail::interprocess_mutex mutex;
    alignas(64) pthread_mutex_t pthread_mutex;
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
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&created->pthread_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        return created;
    }();
    return *s_shared;
}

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
        std::uint64_t expected = owner;
        std::atomic_ref<std::uint64_t>(shared().mutex.owner_word).compare_exchange_strong(expected, 0);
    }
};

struct Pthread_ops {
    void lock()
    {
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

template <typename Ops> void two_process_hand_off(benchmark::State& state)
{
    Shared& memory = shared();
    memory.turn = 0;
    memory.stop = false;
    const pid_t partner = fork();
    if (partner == 0) {
        Ops ops;
        while (!memory.stop.load(std::memory_order_relaxed)) {
            ops.lock();
            if (memory.turn == 1)
                memory.turn = 0;
            ops.unlock();
        }
        _exit(0);
    }
    Ops ops;
    for (auto _ : state) {
        for (bool passed = false; !passed;) {
            ops.lock();
            passed = memory.turn == 0;
            if (passed)
                memory.turn = 1;
            ops.unlock();
        }
    }
    memory.stop = true;
    waitpid(partner, nullptr, 0);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(uncontended<Spinlock_ops>)->Name("uncontended/spinlock");
BENCHMARK(uncontended<Mutex_ops>)->Name("uncontended/interprocess_mutex");
BENCHMARK(uncontended<Pthread_ops>)->Name("uncontended/robust_pthread_mutex");
BENCHMARK(two_process_hand_off<Spinlock_ops>)->Name("hand_off/spinlock")->UseRealTime();
BENCHMARK(two_process_hand_off<Mutex_ops>)->Name("hand_off/interprocess_mutex")->UseRealTime();
BENCHMARK(two_process_hand_off<Pthread_ops>)->Name("hand_off/robust_pthread_mutex")->UseRealTime();

} // namespace

BENCHMARK_MAIN();
