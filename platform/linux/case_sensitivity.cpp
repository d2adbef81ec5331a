/*
 * Finds out whether a directory folds case, from its own casefold attribute or from the type of
 * the file system that holds it.
 */
#include <qvx/platform/case_sensitivity.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

namespace qvx::platform {

namespace {

constexpr int casefold_flag = 0x40000000;
constexpr long vfat_magic = 0x4d44;
constexpr long exfat_magic = 0x2011BAB0;

bool folding_file_system(const struct statfs& info)
{
    return info.f_type == vfat_magic || info.f_type == exfat_magic;
}

}

Case_sensitivity directory_case_sensitivity(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A directory that may be searched but not read can still reveal its file system type; its
        // casefold attribute stays unread.
        struct statfs info {};
        if (errno == EACCES && ::statfs(directory.c_str(), &info) == 0)
            return folding_file_system(info) ? Case_sensitivity::insensitive : Case_sensitivity::sensitive;
        return Case_sensitivity::unknown;
    }
    int attributes = 0;
    // File systems without attribute flags fail this ioctl, which counts as not casefolded.
    const bool casefolded =
        ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 && (attributes & casefold_flag) != 0;
    struct statfs info {};
    const bool folding = ::fstatfs(fd, &info) == 0 && folding_file_system(info);
    ::close(fd);
    return casefolded || folding ? Case_sensitivity::insensitive : Case_sensitivity::sensitive;
}

}
