#include "remote/remote_framebuffer_file_removal.h"

#include "logging/log_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qvx {

void remove_left_framebuffer_file(const std::string& path, std::uint64_t, std::uint64_t)
{
    if (::unlink(path.c_str()) != 0)
        qz_warning() << "Remote surface adapter: failed to remove framebuffer file " << path << ": "
                     << std::strerror(errno);
}

}
