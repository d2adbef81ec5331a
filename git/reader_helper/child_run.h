#pragma once

#include <string>
#include <vector>

namespace sorvane::reader_helper {

struct Child_run {
    bool started = false;
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs a program found on the absolute entries of PATH with the given arguments, never through a shell, and
// collects its output. Empty and relative entries are skipped: they would search the current directory.
Child_run run_child(const std::string& program, const std::vector<std::string>& arguments);

}
