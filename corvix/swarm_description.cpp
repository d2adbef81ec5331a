/*
 * Lets processes of one swarm find out whether their builds fit together. The coordinator leaves
 * its run marker and its ABI token in the swarm directory; a process that checks them reads the
 * token back and throws unless it equals its own.
 */
#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/process/abi_token.h>
#include <corvix/detail/process/private_file_writers.h>
#include <corvix/detail/process/swarm_description.h>

#include <fstream>
#include <stdexcept>

namespace corvix::detail {

std::string abi_file_path(const std::string& directory)
{
    return (std::filesystem::path(directory) / "corvix_abi.info").string();
}

void write_coordinator_swarm_files(const std::string& directory, const run_marker_record_t& record)
{
    // The marker goes first. If the token cannot be written after it, the call throws and the
    // marker stays in the directory.
    if (!write_run_marker(directory, record))
        throw std::runtime_error("Corvix failed to persist the coordinator run marker at " + directory);
    const std::string path = abi_file_path(directory);
    if (!write_private_file(path, abi_token()))
        throw std::runtime_error("Corvix failed to persist the ABI fingerprint file at " + path);
}

void check_coordinator_abi(const std::string& directory)
{
    const std::string path = abi_file_path(directory);
    try {
        // Opened only for the checks made on the way; the result is not kept, and the text is read
        // through a stream below.
        open_private_file(path, ipc::read_only);
    } catch (...) {
        throw std::runtime_error("Corvix coordinator ABI fingerprint is not private to this account.");
    }
    std::ifstream file(path);
    if (!file.is_open())
        throw std::runtime_error("Corvix could not read the coordinator ABI fingerprint at " + path +
                                 ". Ensure all processes start from the same swarm directory.");
    std::string line;
    std::getline(file, line);
    // getline also fails at the end of an empty file. That is no read error, so it passes here and
    // is left to the comparison.
    if ((file.fail() || file.bad()) && !file.eof())
        throw std::runtime_error("Corvix encountered an error while reading the ABI fingerprint at " + path);
    if (line != abi_token())
        throw std::runtime_error("Corvix ABI mismatch detected. The coordinator reports " +
                                 describe_abi_token(line) + ", while this process was built with " +
                                 abi_description() +
                                 ". Mixing toolchains (for example MSVC and MinGW) is not supported.");
}

} // namespace corvix::detail
