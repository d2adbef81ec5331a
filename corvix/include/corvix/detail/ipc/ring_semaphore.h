#pragma once

// The wake record of one reader slot: a binary semaphore in the control file
// that the writer posts and the parked reader waits on, across processes.

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace corvix {

// 256 bytes of the control file, native byte order.
struct corvix_ring_semaphore {
    std::uint32_t count = 0; // 0 or 1: a post sets it, a wait takes it back
    std::uint32_t initialized = 1;
    std::uint8_t reserved[248] = {};

    // Sets the count and wakes the waiter; a post with nobody waiting is kept
    // for the next wait. The error is of the generic category.
    std::error_code post();
    // 0 when a post was taken, 1 on timeout; other failures throw std::system_error.
    int wait_for(std::int64_t duration_ns);
};

static_assert(sizeof(corvix_ring_semaphore) == 256);
static_assert(offsetof(corvix_ring_semaphore, count) == 0);
static_assert(offsetof(corvix_ring_semaphore, initialized) == 4);

namespace detail::ips_backend {

// Takes a post, waiting for one until the duration has passed; false with
// errno ETIMEDOUT when none came.
bool try_wait_for(corvix_ring_semaphore& semaphore, std::int64_t duration_ns);

} // namespace detail::ips_backend
} // namespace corvix
