/*
 * Checks that an id names one process or one group before it reaches kill, and answers kill's
 * errno in place of its -1. The shared send checks nothing, so both public functions must refuse
 * first.
 */
#include "tests/support/process_signal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>

namespace sorvane::test {
namespace {

int send(pid_t target, int signal_number)
{
    return ::kill(target, signal_number) == 0 ? 0 : errno;
}

}

int signal_process(pid_t pid, int signal_number)
{
    if (pid <= 0) {
        ADD_FAILURE() << "refused to send signal " << signal_number << " (" << strsignal(signal_number)
                      << ") to pid " << pid << ": it names no process the test made";
        return EINVAL;
    }
    return send(pid, signal_number);
}

int signal_process_group(pid_t group, int signal_number)
{
    if (group <= 1) {
        ADD_FAILURE() << "refused to send signal " << signal_number << " (" << strsignal(signal_number)
                      << ") to process group " << group << ": it names no group the test made";
        return EINVAL;
    }
    // kill takes a group as a negative number: group 1234 goes out as -1234. Group 1 would become
    // -1, which means every process, hence the limit above.
    return send(-group, signal_number);
}

}
