#pragma once

#include <functional>

namespace sorvane::test {

// Runs the current thread's Qt event loop until the condition holds or the time is up.
// Returns whether the condition held. Tests use generous limits and never an exact time.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// Runs the current thread's event loop for the given time.
void pump_events(int duration_ms);

}
