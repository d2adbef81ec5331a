#pragma once

// Detached threads of hosted worker sessions (the lifecycle operations' fallback threads and their work when
// the thread pool refuses it) are counted, so that the runtime's shutdown can wait for them before the
// application leaves `main` and tears down what they still use.

#include <chrono>
#include <cstddef>
#include <functional>

namespace qvx::hosted_worker_threads {

// Starts the body on a new detached thread, counted until the body has returned and been destroyed; throws
// as std::thread does when the thread cannot start.
void start_detached_thread(std::function<void()> body);

// Runs a call into the runtime's shutdown: a counted thread inside it is not waited for, since the
// shutdown it takes part in is what waits.
void run_within_shutdown(const std::function<void()>& call);

// Waits until no counted thread is left besides the caller and those within the shutdown; false when the
// limit passed first, logged once per process.
bool wait_for_detached_threads(std::chrono::milliseconds limit);

std::size_t detached_thread_count();

}
