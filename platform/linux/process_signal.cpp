/*
 * Sends signals to a process or a whole group by a stored number, refusing with ESRCH any number
 * that kill would read as something else.
 */
#include <qvx/platform/process_signal.h>

#include <errno.h>
#include <signal.h>

#include <limits>

namespace qvx::platform {
namespace {

bool send(pid_t target, int signal_number, int* error)
{
    if (::kill(target, signal_number) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool refuse(int* error)
{
    if (error)
        *error = ESRCH;
    return false;
}

constexpr long long highest_pid = std::numeric_limits<pid_t>::max();

}

bool signal_recorded_process(long long pid, int signal_number, int* error)
{
    if (pid <= 0 || pid > highest_pid)
        return refuse(error);
    return send(static_cast<pid_t>(pid), signal_number, error);
}

bool signal_recorded_group(long long group, int signal_number, int* error)
{
    // Negated, group 1 would become -1, which kill takes as every process the caller may signal.
    if (group <= 1 || group > highest_pid)
        return refuse(error);
    return send(-static_cast<pid_t>(group), signal_number, error);
}

} // namespace qvx::platform
