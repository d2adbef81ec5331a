#pragma once

// The lock file shared by the tests and corvix_probe: a spinlock or an
// interprocess mutex at offset 0, and after the mutex a count of the holders
// that took it, raised under the lock.

#include <corvix/detail/ipc/file_mapping.h>
#include <corvix/detail/ipc/interprocess_mutex.h>
#include <corvix/detail/ipc/spinlock.h>

#include <cstdint>
#include <string>
#include <system_error>

namespace corvix::test {

constexpr std::size_t lock_file_size = 4096;
constexpr std::size_t holder_count_offset = sizeof(detail::interprocess_mutex);

class Lock_file {
public:
    // Maps an existing file of at least lock_file_size bytes; throws std::system_error.
    explicit Lock_file(const std::string& path);

    spinlock& spin() const { return *static_cast<spinlock*>(m_view.address()); }
    detail::interprocess_mutex& mutex() const
    {
        return *static_cast<detail::interprocess_mutex*>(m_view.address());
    }
    std::uint64_t& holder_count() const
    {
        return *reinterpret_cast<std::uint64_t*>(static_cast<char*>(m_view.address()) + holder_count_offset);
    }

private:
    ipc::file_mapping m_file;
    ipc::mapped_region m_view;
};

// Makes a zeroed lock file; false when it cannot.
bool create_lock_file(const std::string& path);

// Tries with backoff until this thread holds the mutex; returns the owner
// value to release it with, or 0 with *error set.
std::uint64_t acquire_mutex(detail::interprocess_mutex& mutex, std::error_code* error);

// The holder's release: only from the process that took it.
bool release_mutex(detail::interprocess_mutex& mutex, std::uint64_t owner);

} // namespace corvix::test
