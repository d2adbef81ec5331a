/*
 * Lets only the first start of a QProcess through and remembers that it was requested.
 */
#include "git/qprocess_native_custody.h"

namespace sorvane {

Qprocess_native_custody::Qprocess_native_custody(QProcess* process) : process(process) {}

bool Qprocess_native_custody::start(QIODevice::OpenMode mode)
{
    if (start_requested || !process)
        return false;
    start_requested = true;
    process->start(mode);
    return true;
}

bool Qprocess_native_custody::observe_settled() const
{
    // A QProcess never started, or already deleted, does not count as settled.
    return start_requested && process && process->state() == QProcess::NotRunning &&
           process->processId() == 0;
}

}
