#pragma once

// A process that damages the rings it writes itself: what another process of
// the account may do to the bytes a reader trusts least.

#include <corvix/detail/ipc/ring_writer.h>

#include <chrono>
#include <cstdint>

namespace corvix::test {

// Until the time is up, rewrites at random the length and magic words of the
// frames just behind each ring's head, the head itself and the readers'
// sequence words, a few thousand times a second.
void rewrite_own_rings_at_random(Ring_W<char>& requests, Ring_W<char>& replies,
                                 std::chrono::milliseconds duration, std::uint64_t seed);

} // namespace corvix::test
