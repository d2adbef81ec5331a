#pragma once

// What the tests' child processes share: their standard output read line by
// line, and the wait for their end.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace corvix::test {

// The next line of output without its line end; empty when none came in
// time. The descriptor is closed and set to -1 at the end of the output.
std::optional<std::string> read_output_line(int& descriptor, std::string& pending,
                                            std::chrono::milliseconds limit);

// The wait status once the child ended and was reaped, or empty after the limit (or for no child of ours).
std::optional<int> wait_for_child(pid_t pid, std::chrono::milliseconds limit);

} // namespace corvix::test
