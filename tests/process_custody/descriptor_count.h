#pragma once

#include <dirent.h>

#include <cstddef>

namespace qvx::process_custody::test_support {

// Open descriptors of this process (the directory's own one excluded).
inline std::size_t open_descriptor_count()
{
    std::size_t count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    return count - 1;
}

} // namespace qvx::process_custody::test_support
