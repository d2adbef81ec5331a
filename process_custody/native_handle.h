#pragma once

#include <cstddef>
#include <string>

namespace qvx::process_custody {

int close_native_handle(int handle);
bool native_handle_is_open(int handle);
std::string native_handle_argument(int handle);
bool parse_native_handle_argument(const std::string& text, int* handle);

// Ignores SIGPIPE for the whole process.
bool prepare_parent_process(std::string* error);

struct Wait_entry {
    int handle = -1;
    bool want_read = false;
    bool want_write = false;
    bool readable = false;
    bool writable = false;
    bool hung_up = false;
    bool failed = false;
};

// Number of entries with any readiness, or -1 with *error set.
int wait_ready(Wait_entry* entries, std::size_t count, int timeout_ms, int* error);

} // namespace qvx::process_custody
