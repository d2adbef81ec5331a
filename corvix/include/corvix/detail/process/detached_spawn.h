#pragma once

// Starts a program as a detached child (a session of its own, no controlling
// terminal) and tells, without a timeout, whether its image was replaced:
// the child reports every failure before or during the exec through a
// close-on-exec ready pipe, whose end of file means the exec succeeded.

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace corvix {

struct Spawn_detached_options {
    const char* prog = nullptr;        // executed as it stands, no search of PATH
    const char* const* argv = nullptr; // null-terminated, element 0 included
    std::vector<std::string> env_overrides;
    std::vector<std::int32_t> fds_to_inherit; // kept open across the exec under the same numbers
};

enum class Spawn_outcome : std::uint32_t { failed = 0, running = 1, exited = 2 };

struct Spawn_detached_result {
    Spawn_outcome outcome = Spawn_outcome::failed;
    std::int32_t pid = -1;
    std::int32_t wait_status = 0;
    bool status_known = false; // this spawn reaped the exited child
    std::error_code error{0, std::system_category()};
};

// An owned argument or environment vector for the exec calls.
class C_string_vector {
public:
    explicit C_string_vector(std::vector<std::string> strings);
    C_string_vector(const C_string_vector&) = delete;
    C_string_vector& operator=(const C_string_vector&) = delete;

    char* const* data() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

namespace detail {

// Held around every close-on-exec pipe corvix makes and every fork of a spawn.
std::mutex& posix_pipe_fork_mutex();

// Makes a close-on-exec pipe (read end, then write end): true, or false with the error.
using Pipe_function = bool (*)(int descriptors[2], int* error);
// Every pipe corvix makes (ready pipes, lifelines, the signal pipe) comes from here: the system's, or the
// function installed in its place; null puts the system's back. Tests make pipes fail with it.
bool make_close_on_exec_pipe(int descriptors[2], int* error);
void replace_pipe_function(Pipe_function function);

// On failure the outcome is failed and the cause is in errno.
Spawn_detached_result spawn_detached_posix(const Spawn_detached_options& options);
// The same, with errno of a failure as `error` in the generic category.
Spawn_detached_result spawn_detached_with_result(const Spawn_detached_options& options);

// The process environment in its order, then the overrides merged in.
std::vector<std::string> build_environment_entries(const std::vector<std::string>& overrides);
// Each override drops every entry of its key (the text up to the first "=") and is appended as it stands.
void merge_env_overrides(std::vector<std::string>& env, const std::vector<std::string>& overrides);

int fcntl_retry(int fd, int cmd);

// The parent's reading of a ready pipe to its end: true when a marker came and then end of file;
// otherwise false with the error (EPIPE for a stream cut short, 0 when the child reported 0).
bool read_spawn_report(int read_end, int* error);

} // namespace detail
} // namespace corvix
