#pragma once

// A start of the swarm that failed: processes that could not be launched or
// never reached the start-up barrier. Its message counts them; its diagnostic
// lists every process.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvix {

class init_error : public std::runtime_error {
public:
    enum class cause : std::uint32_t { spawn_failed = 0, barrier_not_reached = 1, ipc_setup_failed = 2 };

    struct failed_process {
        std::string binary_path; // empty when not known
        std::uint64_t piid = 0;
        init_error::cause cause = init_error::cause::spawn_failed;
        std::int32_t error_code = 0; // the system's error number of a failed launch
        std::string message;
    };

    init_error(std::vector<failed_process> failed, std::vector<std::uint64_t> successful);

    static std::string build_message(const std::vector<failed_process>& failed);
    static std::string build_diagnostic(const std::vector<failed_process>& failed,
                                        const std::vector<std::uint64_t>& successful);

    std::vector<failed_process> failed_processes;
    // The processes running when the error was raised, the coordinator's own included.
    std::vector<std::uint64_t> successful_piids;
    std::string diagnostic;
};

} // namespace corvix
