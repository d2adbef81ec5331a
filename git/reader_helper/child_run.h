#pragma once

#include <string>
#include <vector>

namespace sorvane::reader_helper {

struct Child_run {
    bool started = false;
    bool program_missing = false;
    int exit_code = -1;
    std::string standard_output;
    std::string standard_error;
};

// Runs a program found on PATH with the given arguments, never through a shell, and collects its output.
Child_run run_child(const std::string& program, const std::vector<std::string>& arguments);

bool program_on_path(const std::string& program);

}
