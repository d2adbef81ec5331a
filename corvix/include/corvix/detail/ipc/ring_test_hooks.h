#pragma once

// Points on the ring protocol where a test build (CORVIX_TEST_HOOKS) can kill
// or stop its own process, so that tests show how the other processes
// recover. Other builds compile the points to nothing.

#if defined(CORVIX_TEST_HOOKS)

namespace corvix::detail {

// Arms one point in this process: its `hit`-th pass raises `signal_number`.
// Without a call, the environment variable CORVIX_TEST_POINT arms one as
// "NAME:SIGNAL[:HIT]", SIGNAL being KILL or STOP.
void arm_ring_test_point(const char* name, int signal_number, unsigned hit);
void ring_test_point(const char* name);

} // namespace corvix::detail

#define CORVIX_RING_TEST_POINT(name) ::corvix::detail::ring_test_point(name)

#else

#define CORVIX_RING_TEST_POINT(name) static_cast<void>(0)

#endif
