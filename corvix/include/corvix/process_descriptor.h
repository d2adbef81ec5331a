#pragma once

// One process of the swarm that corvix::init starts beside the calling one:
// another program, or another entry function of this same program.

#include <cstdint>
#include <string>
#include <vector>

namespace corvix {

struct Process_descriptor {
    // The entry function of this branch, run by the launched process itself; may be null.
    int (*entry)() = nullptr;
    // The program to launch; empty means this same program.
    std::string binary_path;
    // The runtime appends its own options to these.
    std::vector<std::string> args;
    // Placed after `args` and the runtime's options.
    std::vector<std::string> trailing_args;
    // Assigned by the coordinator when it launches the process.
    std::uint64_t piid = 0;
};

} // namespace corvix
