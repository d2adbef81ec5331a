#pragma once

// The directory of ring files. In private mode it is pinned by a descriptor and
// re-checked around every operation: it must stay the same directory, owned by
// this account and closed to everybody else.

#include <corvix/detail/ipc/file_mapping.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvix {

// Rings always use private_directory; plain paths serve other private files.
enum class ring_directory_policy : int { plain_paths = 0, private_directory = 1 };

namespace detail {

enum class publish_file_result : int { published = 0, already_exists = 1, failed = 2 };

} // namespace detail

class ring_directory {
public:
    ring_directory(const std::string& path, ring_directory_policy policy);
    ~ring_directory();
    ring_directory(const ring_directory&) = delete;
    ring_directory& operator=(const ring_directory&) = delete;

    bool named_directory_still_owned() const;
    // Makes a new file of `size` bytes; false when the name exists or anything fails.
    bool create(const std::filesystem::path& path, std::size_t size, bool create_directory) const;
    ipc::file_mapping open(const std::filesystem::path& path, ipc::map_mode_t mode) const;
    // Gives `temp` its final name too; an existing final name is never replaced.
    detail::publish_file_result publish(const std::filesystem::path& temp,
                                        const std::filesystem::path& final_path) const;
    bool remove(const std::filesystem::path& path) const;

private:
    std::string m_path;
    bool m_private = false;
    int m_descriptor = -1;
};

// Plain-path mode: creates the file exclusively, after making sure of its directory.
bool create_ring_backing_file(const std::string& path, std::size_t size, const std::string* directory);

// True when the path is a directory now (made here if missing). A regular file
// in the way is kept and refused.
bool check_or_create_directory(const std::string& path, std::error_code* out);

namespace detail {

bool private_directory_owned(const std::filesystem::path& path);

} // namespace detail

} // namespace corvix
