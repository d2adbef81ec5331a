#pragma once

#include <string>

namespace qvx {

// A worker library as a load may open it: the loader runs a library's constructors as it maps it, so it is
// judged before anything of it is opened or read, and then the file judged is the one opened.
struct Trusted_worker_library {
    // The file the path leads to through every link, absolute; empty when refused.
    std::string path;
    // Empty when the library may be opened; otherwise the refusal text.
    std::string refusal;
};

// Trusted when the path is absolute (a relative one would be read against whatever directory the host happens
// to run in) and leads to a regular file owned by this user or root that neither group nor others may write,
// in a directory they may not write either. A link is judged by the file it leads to and that file's
// directory, not by where the link lies.
Trusted_worker_library trust_worker_library(const std::string& library_path);
}
