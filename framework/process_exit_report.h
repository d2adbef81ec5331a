#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// How a child process ended, told in one sentence: an exit code, a signal named by its symbol, or a
// Windows status code read from a negative exit code.
namespace qvx {

// kind 0: no information; 1: exit code in value; 2: ended by the signal numbered value.
struct process_exit_t {
    std::int32_t kind = 0;
    std::int32_t value = 0;
};

enum class Process_end_cause : int {
    exited = 0,
    crashed = 1,
    could_not_start = 2,
    interrupted = 3,
    terminated = 4,
    signaled = 5,
    unattributed = 6,
    undetermined = 7,
};

std::optional<process_exit_t> process_exit_from_fields(int kind, int value);
Process_end_cause process_end_cause(process_exit_t exit);
const char* process_end_cause_name(Process_end_cause cause);
QString process_exit_report(const QString& subject, process_exit_t exit);
// For an end nobody asked for.
QString process_unexpected_exit_report(const QString& subject, process_exit_t exit);

}
