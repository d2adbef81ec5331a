#pragma once

#include <string>

namespace qvx {

// Opens a worker library at an absolute path only: a bare or relative name would make the loader search its
// own paths and map, and run the constructors of, some other library than the package's. On failure nothing
// is stored through handle_out and error_out (when given) says why.
bool load_dynamic_library(const std::string& path, void** handle_out, std::string* error_out);

}
