#pragma once

// Writers of the swarm directory's files: owner only, mode 0600, never
// through a symbolic link. Both answer false instead of throwing.

#include <filesystem>
#include <string>

namespace corvix::detail {

// Creates the file exclusively, or rewrites an existing private file in place.
bool write_private_file(const std::filesystem::path& path, const std::string& text);

// Writes a staging file ("<path>.staged.<pid>.<n>") and renames it onto the
// path: readers see the old file or the whole new one.
bool publish_private_file(const std::filesystem::path& path, const std::string& text);

} // namespace corvix::detail
