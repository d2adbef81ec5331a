#include "remote/remote_framebuffer_file_removal.h"

#include "logging/log_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace qvx {
namespace {

bool named_as_store(const std::string& path, std::uint64_t producer_process_id, std::uint64_t store_generation)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string head = "ui_surface_" + std::to_string(producer_process_id) + "_";
    const std::string tail = "_surf" + std::to_string(store_generation) + ".qrui";
    return name.size() > head.size() + tail.size() && name.substr(0, head.size()) == head &&
           name.substr(name.size() - tail.size()) == tail;
}

// Empty when the entry may be removed, else why not.
std::string refusal(const std::string& path, std::uint64_t producer_process_id, std::uint64_t store_generation)
{
    if (!named_as_store(path, producer_process_id, store_generation))
        return "not named as the producer's store";
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return "not a regular file";
    if (status.st_uid != ::geteuid())
        return "owned by another user";
    return {};
}

}

void remove_left_framebuffer_file(const std::string& path, std::uint64_t producer_process_id,
                                  std::uint64_t store_generation)
{
    std::string why = refusal(path, producer_process_id, store_generation);
    // unlink never follows the last component, so a link swapped in after the check is what goes, not its
    // target.
    if (why.empty() && ::unlink(path.c_str()) != 0)
        why = std::strerror(errno);
    if (!why.empty())
        qz_warning() << "Remote surface adapter: failed to remove framebuffer file " << path << ": " << why;
}

}
