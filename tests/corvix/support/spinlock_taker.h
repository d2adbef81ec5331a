#pragma once

#include <corvix/detail/ipc/spinlock.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace corvix::test {

using namespace std::chrono_literals;

struct Spinlock_take {
    bool taken = false;      // within the limit
    std::string diagnostics; // standard error meanwhile
    std::uint64_t owner = 0; // seen while held
    std::uint64_t counter = 0;
};

// Locks on a thread of this process and releases at once. A lock not taken in
// time is freed by force so that the thread can end; `taken` then says false.
Spinlock_take take_spinlock(spinlock& lock, const spinlock_site& site, std::chrono::milliseconds limit = 10s);

} // namespace corvix::test
