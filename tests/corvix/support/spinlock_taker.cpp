/*
 * Takes and releases a spinlock on a helper thread while the caller polls against a deadline, and
 * returns what was seen meanwhile.
 */
#include "spinlock_taker.h"

#include "tests/logging/stderr_capture.h"

#include <atomic>
#include <thread>

namespace corvix::test {

Spinlock_take take_spinlock(spinlock& lock, const spinlock_site& site, std::chrono::milliseconds limit)
{
    Spinlock_take take;
    std::atomic<bool> held{false};
    sorvane::test::Stderr_capture capture;
    std::thread taker([&] {
        spinlock::locker locker(lock, site);
        take.owner = std::atomic_ref<std::uint64_t>(lock.owner).load();
        take.counter = std::atomic_ref<std::uint64_t>(lock.release_counter).load();
        held = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    take.taken = held;
    // Clearing the owner lets the waiting locker through; otherwise the join would hang. The
    // thread writes into locals here, so it must end before they are returned.
    if (!take.taken)
        std::atomic_ref<std::uint64_t>(lock.owner).store(0);
    taker.join();
    take.diagnostics = capture.text().toStdString();
    return take;
}

} // namespace corvix::test
