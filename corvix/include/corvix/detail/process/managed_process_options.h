#pragma once

// The command-line options that tell a process its place in a swarm. They
// share argv with the application's own arguments: whatever is not one of
// them is left alone.

#include <cstdint>
#include <string>

namespace corvix::detail {

// What the options set. Parsing overwrites only what argv names, so the
// caller fills in the values that hold without an option first.
struct Managed_process_options {
    // Presence of the four identity options is judged on their texts.
    std::string branch_index_text;
    std::int32_t branch_index = -1;
    std::string swarm_id_text;
    std::uint64_t swarm_id = 0;
    std::string instance_id_text;
    std::uint64_t instance_id = 0;
    std::string coordinator_id_text;
    std::uint64_t coordinator_id = 0;
    std::string external_attach_token;
    std::uint32_t external_attach_occurrence = 0;
    std::uint32_t recovery_occurrence = 0;
    std::uint64_t managed_child_custody_identity = 0;
    bool skip_startup_barrier = false;
    std::string lifeline_handle;
    int lifeline_exit_code = 99;
    int lifeline_timeout_ms = 100;
    bool lifeline_disabled = false;
};

enum class Option_parse_result { parsed, show_help };

// Reads argv[1..argc-1]; "-h", "--help", a missing value, an unreadable number
// and a branch index below 1 ask for the help text.
Option_parse_result parse_managed_process_options(int argc, char const* const* argv,
                                                  Managed_process_options& options);

const std::string& managed_process_help_text();

// Where a runtime log line goes; level 0 is an error, 1 a warning.
using Log_line_sink = void (*)(std::uint32_t level, const std::string& text);

// Levels 0 and 1 to standard error, the others to standard output.
void log_to_standard_streams(std::uint32_t level, const std::string& text);

// The help text as one error-level line, then exit(1).
[[noreturn]] void exit_with_managed_process_help(Log_line_sink sink);

// A process founds a swarm unless it was given a swarm id; joining needs a
// coordinator id and a branch index or an instance id as well.
enum class Swarm_road { found, join, incomplete };

Swarm_road choose_swarm_road(const Managed_process_options& options);

// A joining process's instance id: "--instance_id", else process index
// (branch index + 2) mod 256 with local number 1.
std::uint64_t joining_process_instance_id(const Managed_process_options& options);

} // namespace corvix::detail
