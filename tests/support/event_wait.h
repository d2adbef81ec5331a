#pragma once

#include <functional>

namespace sorvane::test {

// Runs the current thread's Qt event loop until the condition holds or the time is up.
// Returns whether the condition held. Tests use generous limits and never an exact time.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// How long a test waits for the hosted worker runtime to finalise after its shutdown: the runtime retries
// its own finalisation while a host's custody settles, which on starved cores can take many seconds.
inline constexpr int k_finalization_wait_ms = 30000;

// Runs the current thread's event loop for the given time.
void pump_events(int duration_ms);

}
