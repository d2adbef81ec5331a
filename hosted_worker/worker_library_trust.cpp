#include "hosted_worker/worker_library_trust.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qvx {

namespace {

bool trusted_entry(const std::string& path, bool directory)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    const bool right_kind = directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    const bool right_owner = status.st_uid == geteuid() || status.st_uid == 0;
    return right_kind && right_owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}

std::string refuse_untrusted_worker_library(const std::string& library_path)
{
    if (library_path.empty() || library_path.front() != '/')
        return "ERROR: Worker library path must be absolute";
    const std::string directory = library_path.substr(0, library_path.find_last_of('/'));
    if (!trusted_entry(library_path, false) || !trusted_entry(directory.empty() ? "/" : directory, true))
        return "ERROR: Worker library is not a trusted file";
    return {};
}

}
