#pragma once

#include <functional>
#include <string>

namespace qvx {

// Reads one environment variable: null when it is not set.
using Environment_lookup = std::function<const char*(const char* name)>;

// Where a worker host puts its framebuffer files: the first of TMPDIR, TMP and TEMP that holds a value, else
// "/tmp", ending in '/' (or '\' when the value ends so). An empty value counts as unset: it would put the
// files in the host's working directory, where the application, resolving the path against its own, never
// finds them. A relative value is kept; the store refuses it.
std::string framebuffer_store_directory(const Environment_lookup& lookup);
// The same from this process's environment.
std::string framebuffer_store_directory();

}
