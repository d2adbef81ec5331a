/*
 * Holds the data passed into a spawn and the result handed back. Arguments are either literal text
 * or references into the request's inherited list, so a command line can name a descriptor by its
 * number in the child.
 */
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qvx::process_custody {

// Stands for the decimal number that inherited entry `index` gets in the child.
struct Inherited_reference {
    // This is a position in the inherited list, not a descriptor: if entry 0 has child number 3,
    // index 0 stands for "3".
    std::size_t index = 0;
};

using Spawn_argument = std::variant<std::string, Inherited_reference>;

Spawn_argument inherited_argument(std::size_t index);

struct Inherited_descriptor {
    int parent_handle = -1;
    int child_number = -1;
};

// The caller's open standard descriptors, each mapped onto itself.
std::vector<Inherited_descriptor> inherit_standard_streams();

struct Spawn_request {
    // Goes to execve as it is, so PATH is not searched.
    std::string executable;
    std::vector<Spawn_argument> arguments;
    std::vector<std::string> environment;
    // Empty leaves the child in its parent's working directory.
    std::string working_directory;
    std::vector<Inherited_descriptor> inherited;
    bool new_session = false;
    // Acts on the child's descriptor 0, as does foreground_process_group.
    bool controlling_terminal = false;
    std::function<bool()> admission;
    bool new_process_group = false;
    bool foreground_process_group = false;
    std::optional<std::chrono::steady_clock::time_point> execution_deadline;
};

struct Darwin_spawn_failure {
    std::int64_t pid = 0;
    std::uint64_t birth_token = 0;
    int exit_handle = -1;
    bool admitted = false;
    bool reaped = false;
    int wait_status = 0;
};

struct Spawn_result {
    bool started = false;
    std::int64_t pid = 0;
    int exit_handle = -1;
    std::uint64_t birth_token = 0;
    bool execution_confirmed = false;
    bool no_child_remains = true;
    std::optional<Darwin_spawn_failure> failure;
    std::vector<int> child_numbers;
    std::string error;
};

} // namespace qvx::process_custody
