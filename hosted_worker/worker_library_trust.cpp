#include "hosted_worker/worker_library_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace qvx {

namespace {

bool trusted_entry(const std::string& path, bool directory)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return false;
    const bool right_kind = directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    const bool right_owner = status.st_uid == geteuid() || status.st_uid == 0;
    return right_kind && right_owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Empty when the path leads nowhere.
std::string resolved(const std::string& path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}
}

Trusted_worker_library trust_worker_library(const std::string& library_path)
{
    if (library_path.empty() || library_path.front() != '/')
        return {{}, "ERROR: Worker library path must be absolute"};
    const std::string file = resolved(library_path);
    const std::string directory = file.substr(0, file.find_last_of('/'));
    if (file.empty() || !trusted_entry(file, false) ||
        !trusted_entry(directory.empty() ? "/" : directory, true))
        return {{}, "ERROR: Worker library is not a trusted file"};
    return {file, {}};
}

}
