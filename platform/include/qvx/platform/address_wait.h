#pragma once

// Waiting on a 32-bit word that several processes map: the kernel keys the
// wait by the word's backing page, never by the address space, so a wake
// from any process that maps the word reaches the waiter.

#include <cstdint>

namespace qvx::platform {

// Sleeps while *word equals `expected`, until a wake or until monotonic_ns()
// reaches `deadline_ns`. Returns 0 when woken, else ETIMEDOUT, EAGAIN (the
// word did not hold `expected`), EINTR or another errno.
int wait_on_shared_address(std::uint32_t* word, std::uint32_t expected, std::uint64_t deadline_ns);

// Wakes at most one waiter on the word; returns how many it woke, or -errno.
int wake_shared_address_one(std::uint32_t* word);

} // namespace qvx::platform
