#pragma once

// "corvix_run.marker" in a swarm directory: which process created the swarm
// and when, as four "key=value" lines. Before a directory is removed by path
// the marker is moved aside to its ".cleanup" twin.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvix {

struct run_marker_record_t {
    std::uint32_t pid = 0;
    std::uint64_t start_ns = 0;
    std::uint64_t created_ns = 0;
    std::uint32_t occurrence = 0;
};

std::filesystem::path run_marker_path(const std::filesystem::path& directory);
std::filesystem::path run_marker_cleanup_path(const std::filesystem::path& directory);

// False when the directory is missing or the marker could not be published.
bool write_run_marker(const std::filesystem::path& directory, const run_marker_record_t& record);

// No record for a file that cannot be read whole, a malformed number or a pid
// of 0. `read_completely` tells whether the whole file was read.
std::optional<run_marker_record_t> read_run_marker(const std::filesystem::path& path,
                                                   bool* read_completely = nullptr);

void mark_run_directory_for_cleanup(const std::filesystem::path& directory);

} // namespace corvix
