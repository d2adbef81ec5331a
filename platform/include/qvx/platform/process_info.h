#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::platform {

struct Process_stat {
    int pid = 0;
    char state = 0;
    int parent_pid = 0;
    int process_group = 0;
    int session = 0;
    int terminal = 0; // kernel's tty number, 0 without controlling terminal
    unsigned flags = 0;
    std::uint64_t start_ticks = 0; // clock ticks since boot
};

// Reads one process's record; zombies are readable. ESRCH when it is gone.
bool read_process_stat(long long pid, Process_stat* out, int* error);

// Identity of a process occurrence: its start time in microseconds since
// boot. Only equality is meaningful. 0 when the process cannot be read.
std::uint64_t birth_token_of(const Process_stat& stat);
std::uint64_t process_birth_token(long long pid);

// A zombie or dying process has ended; only its table entry remains.
bool process_has_ended(const Process_stat& stat);

// Whether the process has replaced the image it was forked with.
bool process_has_executed(long long pid, bool* executed, int* error);

// One pass over all processes (not atomic).
bool list_processes(std::vector<Process_stat>* out, int* error);

// Members of a process group, or processes whose controlling terminal is
// `device` (an st_rdev). Scans repeat until two in a row agree.
bool list_process_group(int group, std::vector<Process_stat>* out, int* error);
bool list_terminal_processes(dev_t device, std::vector<Process_stat>* out, int* error);

bool process_cpu_time_ns(long long pid, std::uint64_t* nanoseconds, int* error);
bool process_name(long long pid, std::string* name, int* error);
// File name of the program a process runs, as its executable link gives it (without the mark of a
// program deleted since it started); ESRCH when the process is gone or has ended.
bool process_executable_name(long long pid, std::string* name, int* error);
bool process_resident_bytes(long long pid, std::uint64_t* bytes, int* error);
// A path that executes the image this process runs, whatever name it was started by and wherever
// the file has gone since.
std::string own_program_path();
// The absolute directory of the file this process runs, read from the process itself rather than from its
// arguments or working directory; empty when the system does not tell it.
std::string own_program_directory();

// The calling thread's kernel id: unique among running threads system-wide.
std::uint64_t thread_id();

// CLOCK_MONOTONIC in nanoseconds.
std::uint64_t monotonic_ns();

// Sleeps until monotonic_ns() reaches the deadline; signals do not cut it short.
void sleep_until_ns(std::uint64_t deadline_ns);

// The time the calling thread has spent runnable but waiting for a processor, where the system keeps
// that count. Made on the thread it reads; reads take no lock and allocate nothing.
class Thread_run_delay {
public:
    Thread_run_delay();
    ~Thread_run_delay();
    Thread_run_delay(const Thread_run_delay&) = delete;
    Thread_run_delay& operator=(const Thread_run_delay&) = delete;

    bool read(std::uint64_t* nanoseconds) const;

private:
    int m_descriptor = -1;
};

} // namespace qvx::platform
