#pragma once

#include <string>

namespace qvx {

// Refuses a worker library before anything of it is opened or read: the loader runs a library's constructors
// as it maps it, and a relative path would be read against whatever directory the host happens to run in.
// Empty when the path is absolute and names a regular file owned by this user or root that neither group nor
// others may write, in a directory they may not write either; otherwise the refusal text.
std::string refuse_untrusted_worker_library(const std::string& library_path);

}
