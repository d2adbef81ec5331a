#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace hosted_worker_test {

struct Binary_window_run {
    int admitted = 0;
    int backpressure = 0;
    int completed = 0;
    // Why the run stopped early, if it did.
    std::optional<std::string> error;
};

// Sends `calls` one-byte events through a window of 8 calls and 524288 bytes whose replies come `reply_after`
// each send; a full window is waited out with a credit request. Records into the binary-call diagnostics when
// they are switched on.
Binary_window_run run_binary_window(int calls, std::chrono::milliseconds reply_after);

}
