#pragma once

#include <sys/types.h>

namespace sorvane::test {

// The one way tests, probes and benchmarks signal a process. Each takes the id of a process or group the
// caller made itself and answers 0 when the signal was sent, else the error kill gave. An id that names no
// single child is refused with a test failure and nothing is sent: kill(0) signals the caller's own group,
// kill(-1) every process the user may signal, and a start that failed leaves exactly such an id behind (a pid
// of -1, or the 0 of a QProcess that never ran). Refusals answer EINVAL. Signal 0 asks whether the process
// exists: ESRCH when none has the id (a zombie still has it).
int signal_process(pid_t pid, int signal_number);

// The group's leader pid, which must be above 1: group 1 is init's.
int signal_process_group(pid_t group, int signal_number);

}
