#pragma once

namespace qvx::platform {

// kill() for an id read from a record: a lock file, a reap slot, a shared table, a child record, bytes
// another process can write. kill() takes 0 for the caller's own group, -1 for every process the caller may
// signal and any other negative number for a group, so an id that names no single process (0, a negative
// number, one beyond the range of process ids) is refused before any signal, as a process that does not
// exist: false with ESRCH. With signal 0 that answers "no such process", never "a live one". Else false with
// kill's error.
bool signal_recorded_process(long long pid, int signal_number, int* error);

// The same for a process group, named by its leader's id: only above 1, as group 1 is init's and kill(-1)
// would reach every process.
bool signal_recorded_group(long long group, int signal_number, int* error);

} // namespace qvx::platform
