#pragma once

// Who holds a shared lock: this process's incarnation, the start stamps that
// tell a live process from a later one under the same id, and probes of others.

#include <sys/types.h>

#include <cstdint>
#include <system_error>

namespace corvix {

// Start time of a process in nanoseconds, counted from boot on this platform:
// only equality between two stamps means anything.
struct Start_stamp_reading {
    std::uint64_t stamp = 0;
    bool available = false;
};

Start_stamp_reading current_process_start_stamp();

} // namespace corvix

namespace corvix::detail {

struct Process_identity_extension {
    std::uint8_t flag = 0;
    std::uint64_t values[2] = {};
};

struct process_incarnation_t {
    std::int32_t pid = 0;
    std::uint64_t start_stamp = 0;
    Process_identity_extension extensions[2] = {};
};

enum class Process_probe_status : std::int32_t { alive = 0, exited = 1, unknown = 2 };

struct Process_probe_result {
    Process_probe_status status = Process_probe_status::unknown;
    std::error_code error;
};

// Flags of macos_process_is_exited_or_zombie.
constexpr std::uint32_t process_state_known = 0x100;
constexpr std::uint32_t process_exited_or_zombie = 0x1;

// A process instance value: process id in bits 32-63, a token in bits 0-31.
// Tokens with the top bit set are derived from the process's start stamp, so
// anyone can tell that a live process under that id is a later one; the
// others are random, drawn when the stamp could not be read.
constexpr std::uint32_t stamp_token_mark = 0x80000000u;

constexpr std::uint32_t instance_pid(std::uint64_t instance)
{
    return static_cast<std::uint32_t>(instance >> 32);
}

std::uint64_t current_process_instance();
std::uint32_t draw_process_instance_token();
std::uint32_t instance_token_from_start_stamp(std::uint64_t stamp);
void register_process_instance_fork_handler();
void forget_process_instance_in_fork_child();

// getpid() and the thread's kernel id are system calls here; both are kept per
// process (and thread) and forgotten in a forked child.
pid_t current_process_id();
std::uint64_t current_thread_id();

// A small number for the calling thread, drawn on its first call from a
// process-wide count that starts at 1: 0 never names a thread.
std::uint32_t thread_index();

// Start stamp of any process from the process table.
bool read_process_start_stamp(pid_t pid, std::uint64_t* stamp, int* error);

Process_probe_result probe_process_identity_native(const process_incarnation_t& incarnation);

// Keeps its Darwin name; the record comes from the Linux process table.
std::uint32_t macos_process_is_exited_or_zombie(std::uint32_t pid);

// Whether no process runs under the id: none has it, or it is a zombie. A
// kill(pid, 0) refusal other than ESRCH leaves it undecided, in *kill_error.
bool process_id_has_exited(std::uint32_t pid, int* kill_error);

// Whether the holder named by an instance value (a spinlock owner, a recovery
// gate) has exited, seen from the process whose instance is `mine`.
bool process_instance_has_exited(std::uint64_t instance, std::uint64_t mine);

} // namespace corvix::detail
