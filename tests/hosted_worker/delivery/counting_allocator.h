#pragma once

// Counts the allocations a thread makes between begin and end; this test program replaces the global
// operator new to do so.

#include <cstddef>

namespace hosted_worker_test {

void begin_counting_allocations();
// The allocations since this thread's begin.
std::size_t end_counting_allocations();

}
