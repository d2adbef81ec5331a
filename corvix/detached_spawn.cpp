#include <corvix/detail/ipc/native_diagnostics.h>
#include <corvix/detail/process/detached_spawn.h>

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace corvix {

C_string_vector::C_string_vector(std::vector<std::string> strings) : m_strings(std::move(strings))
{
    m_pointers.reserve(m_strings.size() + 1);
    for (std::string& text : m_strings)
        m_pointers.push_back(text.data());
    m_pointers.push_back(nullptr);
}

namespace detail {
namespace {

std::string_view key_of(std::string_view entry)
{
    const std::size_t equals = entry.find('=');
    return equals == std::string_view::npos ? entry : entry.substr(0, equals);
}

enum class Record_read { complete, end_of_file, cut_short, failed };

// One 4-byte record, continuing after short reads and EINTR.
Record_read read_record(int fd, std::int32_t& value, int& error)
{
    char bytes[sizeof value];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        const ssize_t got = ::read(fd, bytes + have, sizeof bytes - have);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return Record_read::failed;
        }
        if (got == 0)
            return have == 0 ? Record_read::end_of_file : Record_read::cut_short;
        have += static_cast<std::size_t>(got);
    }
    __builtin_memcpy(&value, bytes, sizeof value);
    return Record_read::complete;
}

void close_quietly(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Between fork and exec: only async-signal-safe calls on data made before the fork.
[[noreturn]] void run_child(int read_end, int write_end, const char* prog, char* const* argv,
                            char* const* envp, const std::int32_t* inherit, std::size_t inherit_count)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ignore.sa_flags = 0;
    sigaction(SIGPIPE, &ignore, nullptr);
    // A mask inherited from the spawning thread would survive the exec and block the program's signals.
    sigset_t nothing;
    sigemptyset(&nothing);
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    ::close(read_end);
    const int flags = fcntl_retry(write_end, F_GETFD);
    if (flags != -1)
        fcntl_retry(write_end, F_SETFD, flags | FD_CLOEXEC);
    setsid();
    const std::int32_t marker = 0;
    if (!write_fully(write_end, &marker, sizeof marker)) {
        native_diagnostic("[corvix][spawn] Child ready-pipe write failed, errno ",
                          static_cast<std::uint64_t>(errno), "\n", true);
        ::close(write_end);
        _exit(1);
    }
    const auto report = [write_end](std::int32_t error) {
        write_fully(write_end, &error, sizeof error);
        ::close(write_end);
        _exit(1);
    };
    for (std::size_t index = 0; index < inherit_count; ++index) {
        const int fd_flags = fcntl_retry(inherit[index], F_GETFD);
        if (fd_flags == -1 || fcntl_retry(inherit[index], F_SETFD, fd_flags & ~FD_CLOEXEC) == -1)
            report(errno);
    }
    if (envp)
        execve(prog, argv, envp);
    else
        execv(prog, argv);
    report(errno);
    _exit(1);
}

Spawn_detached_result failed_result(int error)
{
    Spawn_detached_result result;
    errno = error;
    return result;
}

} // namespace

std::mutex& posix_pipe_fork_mutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

std::atomic<Pipe_function>& installed_pipe_function()
{
    static std::atomic<Pipe_function> function{nullptr};
    return function;
}

} // namespace

bool make_close_on_exec_pipe(int descriptors[2], int* error)
{
    const Pipe_function installed = installed_pipe_function().load();
    return installed ? installed(descriptors, error) : qvx::platform::create_pipe(descriptors, error);
}

void replace_pipe_function(Pipe_function function)
{
    installed_pipe_function().store(function);
}

int fcntl_retry(int fd, int cmd)
{
    int result;
    do {
        result = ::fcntl(fd, cmd);
    } while (result == -1 && errno == EINTR);
    return result;
}

void merge_env_overrides(std::vector<std::string>& env, const std::vector<std::string>& overrides)
{
    for (const std::string& override_entry : overrides) {
        const std::string_view key = key_of(override_entry);
        std::erase_if(env, [key](const std::string& entry) { return key_of(entry) == key; });
        env.push_back(override_entry);
    }
}

std::vector<std::string> build_environment_entries(const std::vector<std::string>& overrides)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry)
        env.emplace_back(*entry);
    if (!overrides.empty())
        merge_env_overrides(env, overrides);
    return env;
}

bool read_spawn_report(int read_end, int* error)
{
    std::int32_t value = 0;
    int failure = 0;
    switch (read_record(read_end, value, failure)) {
    case Record_read::complete:
        break;
    case Record_read::failed:
        *error = failure;
        return false;
    default:
        *error = EPIPE;
        return false;
    }
    switch (read_record(read_end, value, failure)) {
    case Record_read::end_of_file:
        return true;
    case Record_read::cut_short:
        *error = EPIPE;
        return false;
    case Record_read::failed:
        *error = failure;
        return false;
    case Record_read::complete:
        break;
    }
    *error = static_cast<int>(std::llabs(value));
    return false;
}

Spawn_detached_result spawn_detached_posix(const Spawn_detached_options& options)
{
    if (!options.prog || !options.argv)
        return Spawn_detached_result{};
    const std::string prog = options.prog;
    std::vector<std::string> arguments;
    for (const char* const* argument = options.argv; *argument; ++argument)
        arguments.emplace_back(*argument);
    const C_string_vector argv(std::move(arguments));
    std::unique_ptr<C_string_vector> envp;
    if (!options.env_overrides.empty())
        envp = std::make_unique<C_string_vector>(build_environment_entries(options.env_overrides));
    const std::vector<std::int32_t> inherit = options.fds_to_inherit;
    for (const std::int32_t fd : inherit) {
        if (fcntl_retry(fd, F_GETFD) == -1)
            return failed_result(errno);
    }

    int pipe_ends[2] = {-1, -1};
    for (;;) {
        int error = 0;
        bool made;
        {
            const std::lock_guard<std::mutex> lock(posix_pipe_fork_mutex());
            made = make_close_on_exec_pipe(pipe_ends, &error);
        }
        if (made)
            break;
        if (error != EINTR)
            return failed_result(error);
    }
    int read_end = pipe_ends[0];
    int write_end = pipe_ends[1];

    pid_t pid;
    {
        const std::lock_guard<std::mutex> lock(posix_pipe_fork_mutex());
        do {
            pid = fork();
        } while (pid == -1 && errno == EINTR);
        if (pid == 0)
            run_child(read_end, write_end, prog.c_str(), argv.data(), envp ? envp->data() : nullptr,
                      inherit.data(), inherit.size());
    }
    if (pid == -1) {
        const int error = errno;
        close_quietly(read_end);
        close_quietly(write_end);
        return failed_result(error);
    }
    close_quietly(write_end);
    int error = 0;
    const bool executed = read_spawn_report(read_end, &error);
    close_quietly(read_end);

    Spawn_detached_result result;
    if (!executed) {
        const int found = error != 0 ? error : errno;
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        return failed_result(found);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, WNOHANG);
    } while (waited == -1 && errno == EINTR);
    if (waited == pid) {
        result.outcome = Spawn_outcome::exited;
        result.pid = pid;
        result.wait_status = status;
        result.status_known = true;
    } else if (waited == 0) {
        result.outcome = Spawn_outcome::running;
        result.pid = pid;
    } else if (errno == ECHILD) {
        errno = 0;
        result.outcome = Spawn_outcome::exited;
        result.pid = pid;
    } else {
        return failed_result(errno);
    }
    return result;
}

Spawn_detached_result spawn_detached_with_result(const Spawn_detached_options& options)
{
    Spawn_detached_result result = spawn_detached_posix(options);
    if (result.outcome == Spawn_outcome::failed)
        result.error = std::error_code(errno, std::generic_category());
    return result;
}

} // namespace detail
} // namespace corvix
