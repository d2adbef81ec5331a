#pragma once

#include "process_custody/spawn_request.h"

#include <string>
#include <vector>

namespace qvx::process_custody {

// Starts one child under observation: it is parked until admitted, reports
// every failure before execve on an error pipe, and optionally must be seen
// executing before the request's deadline. Never throws for process failures.
Spawn_result spawn(const Spawn_request& request);

namespace detail {

constexpr std::size_t max_inherited = 64;

// Everything the child needs, built before fork so the child only makes
// system calls.
struct Prepared_spawn {
    std::vector<std::string> argument_strings;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int parent_descriptors[max_inherited] = {};
    int child_numbers[max_inherited] = {};
    std::vector<int> child_number_list;
    int highest_child_number = 2;
};

bool prepare_spawn(const Spawn_request& request, Prepared_spawn& prepared, std::string* error);

// Failure steps reported by the child.
enum class Child_step : std::uint32_t {
    session = 1,
    signal_reset = 2,
    error_pipe_relocation = 3,
    descriptor_duplication = 4,
    dup2 = 5,
    closing_unlisted = 6,
    chdir = 7,
    execve = 8,
    controlling_terminal = 9,
    process_group = 10,
    foreground_terminal = 11,
};

const char* step_name(std::uint32_t step);

// Runs in the forked child; returns only by execve or _exit.
[[noreturn]] void run_child(const Spawn_request& request, const Prepared_spawn& prepared, int error_pipe_read,
                            int error_pipe_write, int admission_read, int admission_write);

} // namespace detail
} // namespace qvx::process_custody
