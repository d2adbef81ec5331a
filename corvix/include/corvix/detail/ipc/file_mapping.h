#pragma once

// Files of the transport and their memory views.

#include <qvx/platform/shared_memory_guard.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace corvix::ipc {

enum map_mode_t : int { read_only = 0, read_write = 1, copy_on_write = 2 };

enum class file_link_policy_t : int { follow = 0, no_follow = 1 };

// An open regular file; owns its descriptor.
class file_mapping {
public:
    file_mapping() = default;
    // Takes over the descriptor; refuses one that is not an open regular file (and closes it).
    file_mapping(int fd, map_mode_t mode);
    ~file_mapping();
    file_mapping(file_mapping&& other) noexcept;
    file_mapping& operator=(file_mapping&& other) noexcept;
    file_mapping(const file_mapping&) = delete;
    file_mapping& operator=(const file_mapping&) = delete;

    void open_impl(const std::filesystem::path& path, map_mode_t mode, file_link_policy_t link_policy);
    // fsync of a read-write file.
    void flush_file();

    std::uint64_t size() const { return m_size; }
    map_mode_t mode() const { return m_mode; }
    int native_handle() const { return m_descriptor; }

private:
    void close() noexcept;

    std::uint64_t m_size = 0;
    map_mode_t m_mode = read_only;
    int m_descriptor = -1;
};

// A view of part of a file; any offset, the mapping itself starts on the page below it. Registered as a
// shared mapping for as long as it is mapped: another process may cut the file under it. Throws
// qvx::platform::Shared_mapping_refused when the process's table of them is full.
class mapped_region {
public:
    mapped_region(const file_mapping& file, map_mode_t mode, std::uint64_t offset = 0, std::size_t size = 0,
                  void* address_hint = nullptr, int extra_flags = 0);
    ~mapped_region();
    mapped_region(mapped_region&& other) noexcept;
    mapped_region& operator=(mapped_region&& other) noexcept;
    mapped_region(const mapped_region&) = delete;
    mapped_region& operator=(const mapped_region&) = delete;

    // msync of a read-write view; length 0 reaches the end of the view.
    void flush(std::size_t offset, std::size_t length);

    void* address() const { return m_address; }
    std::size_t size() const { return m_size; }
    map_mode_t mode() const { return m_mode; }
    const qvx::platform::Shared_mapping_registration& registration() const { return m_registration; }

private:
    void unmap() noexcept;

    void* m_base = nullptr;
    std::size_t m_length = 0;
    void* m_address = nullptr;
    std::size_t m_size = 0;
    map_mode_t m_mode = read_only;
    qvx::platform::Shared_mapping_registration m_registration;
};

} // namespace corvix::ipc

namespace corvix::detail {

std::size_t query_system_page_size();

// Opens a regular file that only this account can use; a symbolic link is refused.
ipc::file_mapping open_private_file(const std::filesystem::path& path, ipc::map_mode_t mode);

} // namespace corvix::detail
