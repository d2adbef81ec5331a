/*
 * Deletes the framebuffer files that ended worker hosts left behind. At a spawn the host's store
 * directory is remembered against its custody record; after the reap it is taken out again and the
 * files named for the custody's pids are removed there. A separate sweep goes through this
 * process's own store directory for files whose producer is gone. Both use the same scan and
 * differ only in the predicate that picks the producers. The remembered directories are shared
 * between threads and guarded by one mutex.
 */
#include "remote/hosted_worker_host_framebuffer_leftovers.h"

#include "hosted_worker/framebuffer_store_directory.h"
#include "logging/log_stream.h"

#include <qvx/platform/process_signal.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>

namespace qvx {
namespace {

using Custody_record = corvix::detail::Managed_child_custody_record;

// The weak pointer lets an entry be kept without keeping the custody's record alive.
struct Store_directory {
    std::weak_ptr<Custody_record> record;
    std::string directory;
};

std::mutex& directories_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<Store_directory>& directories()
{
    static std::vector<Store_directory> remembered;
    return remembered;
}

// Empty when the custody's directory is not known, and then forgotten.
std::string take_store_directory(const Custody_record* record)
{
    const std::lock_guard lock(directories_mutex());
    std::vector<Store_directory>& remembered = directories();
    // An expired entry locks to null and so matches no live record, even one allocated at the same
    // address as the old one.
    const auto found =
        std::find_if(remembered.begin(), remembered.end(),
                     [record](const Store_directory& entry) { return entry.record.lock().get() == record; });
    if (found == remembered.end())
        return {};
    std::string directory = std::move(found->directory);
    remembered.erase(found);
    return directory;
}

// Copied out under the record's mutex so that the directory work that follows runs without it.
// Occurrences without a positive pid name no file and are left out.
std::vector<std::int64_t> process_ids(Custody_record& record)
{
    std::vector<std::int64_t> pids;
    const std::lock_guard lock(record.mutex);
    for (const corvix::detail::Managed_child_occurrence_record& occurrence : record.occurrences) {
        if (occurrence.pid > 0)
            pids.push_back(occurrence.pid);
    }
    return pids;
}

constexpr std::string_view name_head = "ui_surface_";
constexpr std::string_view name_extension = ".qrui";

// The producer's pid of a name "ui_surface_<pid>_….qrui"; 0 for any other name.
std::int64_t producer_of(std::string_view name)
{
    if (!name.starts_with(name_head) || !name.ends_with(name_extension))
        return 0;
    std::int64_t pid = 0;
    std::size_t position = name_head.size();
    for (; position < name.size() && name[position] >= '0' && name[position] <= '9'; ++position) {
        // Tested before the multiplication so that pid stays within 32 bits: after 214748364 the
        // digit 7 still fits (2147483647), while 8 makes the name foreign.
        if (pid > (std::numeric_limits<std::int32_t>::max() - (name[position] - '0')) / 10)
            return 0;
        pid = pid * 10 + (name[position] - '0');
    }
    // An underscore must follow the digits, with room for the extension after it:
    // "ui_surface_42_7.qrui" gives 42, "ui_surface_42.qrui" gives 0.
    const bool separated = position < name.size() && name[position] == '_' &&
                           position + 1 + name_extension.size() <= name.size();
    return separated ? pid : 0;
}

// Removes from an absolute directory the regular files of this user named for a producer the predicate names.
// The number removed.
template <typename Doomed_producer>
std::size_t remove_framebuffer_files(const std::string& directory, Doomed_producer doomed_producer)
{
    // A relative directory is one the host's store refuses; resolved here it would name another place.
    if (directory.empty() || directory.front() != '/')
        return 0;
    // The checks and removals below go through this descriptor, so they stay in the same directory
    // even if its path is renamed meanwhile.
    const int directory_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd < 0)
        return 0;
    DIR* const stream = ::fdopendir(directory_fd);
    // A failed fdopendir leaves the descriptor with us; after a success the stream owns it and
    // closedir closes it too.
    if (!stream) {
        ::close(directory_fd);
        return 0;
    }
    // Names are gathered first and removed afterwards, because changing a directory while readdir
    // walks it leaves open which entries are still returned.
    std::vector<std::string> doomed;
    while (const dirent* entry = ::readdir(stream)) {
        struct stat status {};
        const std::int64_t producer = producer_of(entry->d_name);
        // The predicate and the name are tried before the file is looked at. Without
        // AT_SYMLINK_NOFOLLOW a link to a regular file would pass the type check.
        if (producer > 0 && doomed_producer(producer) &&
            ::fstatat(directory_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            doomed.emplace_back(entry->d_name);
    }
    std::size_t removed = 0;
    // unlinkat never follows the name, so a link swapped in after the check is what goes, not its target.
    for (const std::string& name : doomed) {
        if (::unlinkat(directory_fd, name.c_str(), 0) == 0)
            ++removed;
        else
            qz_warning() << "Failed to remove framebuffer file " << directory << name << ": "
                         << std::strerror(errno);
    }
    ::closedir(stream);
    return removed;
}

bool process_runs(std::int64_t pid)
{
    int error = 0;
    // Only ESRCH counts as gone. Any other failure, such as EPERM for another user's process,
    // counts as running, so the files stay.
    return qvx::platform::signal_recorded_process(pid, 0, &error) || error != ESRCH;
}

}

std::string hosted_worker_host_store_directory(const std::vector<std::string>& environment_overrides)
{
    // Searched from the back, so of "A=1" and "A=2" the second wins; an entry without an equals
    // sign is skipped. The pointer returned points into the override string itself, so nothing is
    // copied.
    return framebuffer_store_directory([&](const char* name) -> const char* {
        const std::string_view wanted(name);
        for (auto entry = environment_overrides.rbegin(); entry != environment_overrides.rend(); ++entry) {
            const std::size_t equals = entry->find('=');
            if (equals != std::string::npos && std::string_view(*entry).substr(0, equals) == wanted)
                return entry->c_str() + equals + 1;
        }
        return std::getenv(name);
    });
}

std::size_t remove_process_framebuffer_files(const std::string& directory, std::int64_t pid)
{
    if (pid <= 0)
        return 0;
    return remove_framebuffer_files(directory, [pid](std::int64_t producer) { return producer == pid; });
}

std::size_t remove_orphaned_framebuffer_files(const std::string& directory)
{
    return remove_framebuffer_files(directory, [](std::int64_t producer) { return !process_runs(producer); });
}

namespace remote_runtime {

void remember_host_store_directory(const corvix::Managed_child_custody& custody,
                                   const std::vector<std::string>& environment_overrides)
{
    if (!custody.record())
        return;
    // Worked out before the mutex is taken, which then covers only the list.
    std::string directory = hosted_worker_host_store_directory(environment_overrides);
    const std::lock_guard lock(directories_mutex());
    std::vector<Store_directory>& remembered = directories();
    // Entries of custodies that were never reaped through here are dropped now, so the list does
    // not grow with every host.
    std::erase_if(remembered, [](const Store_directory& entry) { return entry.record.expired(); });
    remembered.push_back({custody.record(), std::move(directory)});
}

void remove_orphaned_host_framebuffer_files()
{
    remove_orphaned_framebuffer_files(framebuffer_store_directory());
}

void remove_reaped_host_framebuffer_files(const corvix::Managed_child_custody& custody)
{
    if (!custody.record())
        return;
    const std::string directory = take_store_directory(custody.record().get());
    // The directory is handed out once, so a second call for the same custody stops here.
    if (directory.empty())
        return;
    for (const std::int64_t pid : process_ids(*custody.record()))
        remove_process_framebuffer_files(directory, pid);
}

}

}
