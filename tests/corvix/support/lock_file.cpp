/*
 * Creates and maps a small shared lock file, then takes and gives back the interprocess mutex in
 * it. The owner value from acquire_mutex is what release_mutex needs to clear the lock word.
 */
#include "lock_file.h"

#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/ipc/spin_backoff.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace corvix::test {
namespace {

ipc::file_mapping open_lock_file(const std::string& path)
{
    ipc::file_mapping file;
    file.open_impl(path, ipc::read_write, ipc::file_link_policy_t::no_follow);
    // Touching a mapped page beyond the end of the file raises SIGBUS, so a short file is refused
    // before it is mapped.
    if (file.size() < lock_file_size)
        throw std::system_error(EINVAL, std::generic_category(), "lock file is too small");
    return file;
}

} // namespace

Lock_file::Lock_file(const std::string& path)
    : m_file(open_lock_file(path)), m_view(m_file, ipc::read_write, 0, lock_file_size)
{
}

bool create_lock_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Growing an empty file fills it with zeros, which is the zeroed state promised to callers.
    const bool sized = ftruncate(fd, lock_file_size) == 0;
    return ::close(fd) == 0 && sized;
}

std::uint64_t acquire_mutex(detail::interprocess_mutex& mutex, std::error_code* error)
{
    detail::Spin_backoff backoff;
    std::uint64_t owner = 0;
    bool acquired = false;
    while (!mutex.try_lock_cleanup(owner, acquired, error)) {
        if (*error)
            return 0;
        backoff.spin();
    }
    return owner;
}

bool release_mutex(detail::interprocess_mutex& mutex, std::uint64_t owner)
{
    if (detail::instance_pid(owner) != static_cast<std::uint32_t>(detail::current_process_id()))
        return false;
    // The swap succeeds only while the word still holds this owner value; otherwise the word is
    // left alone and the result is false.
    std::uint64_t expected = owner;
    return std::atomic_ref<std::uint64_t>(mutex.owner_word).compare_exchange_strong(expected, 0);
}

} // namespace corvix::test
