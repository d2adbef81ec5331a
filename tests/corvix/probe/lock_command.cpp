// lock spin|mutex hold FILE [--exit]: takes the lock at offset 0 of FILE, prints
//   {"pid":N} and holds it until SIGTERM (then releases), or with --exit quits holding.
// lock spin|mutex take FILE: takes it, prints {"taken":true,"ms":N,"counter":C}
//   and releases: C is the spinlock's release counter (odd while held), for the
//   mutex the count of holders that took it through this command.
// FILE is a lock file as create_lock_file makes it (4096 bytes, zeroed when new).

#include "../support/lock_file.h"
#include "json_line.h"
#include "probe_commands.h"

#include <corvix/detail/ipc/spinlock.h>

#include <qvx/platform/process_info.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace corvix::probe {
namespace {

using corvix::test::Lock_file;

struct Lock_request {
    bool mutex = false;
    bool hold = false;
    bool exit_holding = false;
    const char* file = nullptr;
};

bool parse(int argc, char** argv, Lock_request* request)
{
    if (argc < 3 || argc > 4)
        return false;
    const bool spin = std::strcmp(argv[0], "spin") == 0;
    request->mutex = std::strcmp(argv[0], "mutex") == 0;
    request->hold = std::strcmp(argv[1], "hold") == 0;
    const bool take = std::strcmp(argv[1], "take") == 0;
    request->file = argv[2];
    request->exit_holding = argc == 4 && std::strcmp(argv[3], "--exit") == 0;
    return (spin || request->mutex) && (request->hold || take) &&
           (argc == 3 || (request->hold && request->exit_holding));
}

// Holds until SIGTERM, or quits at once with the lock still held.
void keep_holding(const Lock_request& request)
{
    Json_line().number("pid", getpid()).emit();
    if (request.exit_holding)
        std::_Exit(0);
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    int signal_number = 0;
    sigwait(&termination, &signal_number);
}

std::int64_t milliseconds_since(std::uint64_t start_ns)
{
    return static_cast<std::int64_t>((qvx::platform::monotonic_ns() - start_ns) / 1000000);
}

int run_spin(const Lock_request& request, const Lock_file& file)
{
    const std::uint64_t start = qvx::platform::monotonic_ns();
    spinlock::locker held(file.spin());
    if (request.hold) {
        keep_holding(request);
        return 0;
    }
    const std::uint64_t counter = std::atomic_ref<std::uint64_t>(file.spin().release_counter).load();
    Json_line()
        .flag("taken", true)
        .number("ms", milliseconds_since(start))
        .number("counter", static_cast<std::int64_t>(counter))
        .emit();
    return 0;
}

int run_mutex(const Lock_request& request, const Lock_file& file)
{
    const std::uint64_t start = qvx::platform::monotonic_ns();
    std::error_code error;
    const std::uint64_t owner = corvix::test::acquire_mutex(file.mutex(), &error);
    if (owner == 0)
        return fail(error.message());
    const std::uint64_t counter = ++file.holder_count();
    if (request.hold) {
        keep_holding(request);
    } else {
        Json_line()
            .flag("taken", true)
            .number("ms", milliseconds_since(start))
            .number("counter", static_cast<std::int64_t>(counter))
            .emit();
    }
    return corvix::test::release_mutex(file.mutex(), owner) ? 0 : fail("mutex was not ours to release");
}

} // namespace

int run_lock_command(int argc, char** argv)
{
    Lock_request request;
    if (!parse(argc, argv, &request))
        return fail("usage: corvix_probe lock spin|mutex hold FILE [--exit] | lock spin|mutex take FILE");
    // SIGTERM is taken by sigwait while holding, never by its default action.
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigprocmask(SIG_BLOCK, &termination, nullptr);
    std::unique_ptr<Lock_file> file;
    try {
        file = std::make_unique<Lock_file>(request.file);
    } catch (const std::exception& exception) {
        return fail(exception.what());
    }
    return request.mutex ? run_mutex(request, *file) : run_spin(request, *file);
}

} // namespace corvix::probe
