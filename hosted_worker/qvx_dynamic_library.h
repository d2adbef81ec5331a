#pragma once

#include <dlfcn.h>

#include <string>

namespace qvx {

// Opens a worker library at an absolute path only: a bare or relative name would make the loader search its
// own paths and map, and run the constructors of, some other library than the package's. On failure nothing
// is stored through handle_out and error_out (when given) says why.
bool load_dynamic_library(const std::string& path, void** handle_out, std::string* error_out);

// Looks an entry point up by name in an open library; null when the library does not export it.
template <typename Function> void resolve_library_entry(void* library, const char* name, Function* entry)
{
    *entry = reinterpret_cast<Function>(dlsym(library, name));
}

}
