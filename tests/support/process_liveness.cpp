/*
 * Reads the process's stat entry and takes a failed read, whatever its error, to mean that the
 * process is not alive.
 */
#include "tests/support/process_liveness.h"

#include "qvx/platform/process_info.h"

namespace sorvane::test {

bool process_alive(qint64 pid)
{
    qvx::platform::Process_stat stat;
    int error = 0;
    return qvx::platform::read_process_stat(pid, &stat, &error) && !qvx::platform::process_has_ended(stat);
}

}
