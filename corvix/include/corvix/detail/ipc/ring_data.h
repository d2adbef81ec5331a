#pragma once

// The data file of a ring, mapped twice back to back: the bytes from base to
// base + 2 x size are one image in which offset x and x + size are the same
// byte, so a frame that wraps round the end is contiguous in memory.

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/ring_directory.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace corvix {

class Ring_data {
public:
    // Creates or attaches DIRECTORY/NAME; the reader side maps it read-only.
    // Throws ring_acquisition_failure_exception, or std::invalid_argument
    // for a size of 2^63 or more.
    Ring_data(const std::string& directory, const std::string& name, std::size_t ring_size,
              ring_directory_policy policy, ipc::map_mode_t mode);
    ~Ring_data();
    Ring_data(const Ring_data&) = delete;
    Ring_data& operator=(const Ring_data&) = delete;

    bool create();
    bool attach();

    std::uint64_t element_count() const { return m_element_count; }
    std::uint64_t byte_size() const { return m_byte_size; }
    char* base() const { return m_base; }
    // The registrations of both views as shared mappings; null before they are mapped.
    const qvx::platform::Shared_mapping_registration* first_view() const
    {
        return m_first_view ? &m_first_view->registration() : nullptr;
    }
    const qvx::platform::Shared_mapping_registration* second_view() const
    {
        return m_second_view ? &m_second_view->registration() : nullptr;
    }
    const std::string& data_path() const { return m_data_path; }
    std::uint64_t path_hash() const { return m_path_hash; }
    void mark_for_removal() { m_remove_on_destruction = true; }
    // Whether the file still holds every mapped byte: another process of the
    // account can cut it short, and a view past its end faults on every touch.
    bool file_intact() const;

private:
    ring_directory m_directory;
    pid_t m_creator_pid = 0;
    std::optional<ipc::file_mapping> m_file;
    std::optional<ipc::mapped_region> m_first_view;
    std::optional<ipc::mapped_region> m_second_view;
    std::uint64_t m_element_count = 0;
    std::uint64_t m_byte_size = 0;
    char* m_base = nullptr;
    std::string m_data_path;
    std::uint64_t m_path_hash = 0;
    bool m_remove_on_destruction = false;
    ipc::map_mode_t m_mode;
};

// Whether the open file still reaches `size` bytes.
bool file_holds(const ipc::file_mapping& file, std::uint64_t size);

// The directory, once the ring size is known to fit a double reservation:
// a larger size is refused before any file is touched.
const std::string& checked_ring_directory(const std::string& directory, std::size_t ring_size);

} // namespace corvix
