/*
 * Carries a run's request in and its outcome back. An untouched Process_options gives the start
 * 10000 ms and the run 30000 ms, with no bound on output. An untouched Git_process_result reads as
 * a run that never started, with exit code -1, so a failure path has to fill in only what differs.
 */
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sorvane {

enum class Stderr_overflow : std::int32_t {
    fail = 0,
    keep_head = 1,
};

// What one run of the process runner is given.
struct Process_options {
    QString working_directory;
    // Negative means no limit; 0 times out on the first pass unless the workload has already
    // finished.
    int timeout_ms = 30000;
    std::optional<QProcessEnvironment> environment;
    int start_timeout_ms = 10000;
    std::optional<QByteArray> standard_input;
    std::function<bool()> cancellation_predicate;
    std::optional<qint64> stdout_byte_limit;
    std::optional<int> stdout_line_limit;
    std::optional<qint64> stderr_byte_limit;
    // When set, it receives the stdout chunks, standard_output stays empty and both stdout limits
    // are ignored; answering false ends the run.
    std::function<bool(const QByteArray&)> stdout_consumer;
    QString label;
    QString error_prefix;
    Stderr_overflow stderr_overflow = Stderr_overflow::fail;
};

enum class Process_result_state : std::int32_t {
    not_started = 0,
    finished = 1,
    timed_out = 2,
    cancelled = 3,
    input_failed = 4,
    output_limit_exceeded = 5,
    error_output_limit_exceeded = 6,
    output_consumer_failed = 7,
};

enum class Process_start_failure : std::int32_t {
    none = 0,
    program_not_found = 1,
    custody_refused = 2,
    start_failed = 3,
};

// What one run answers; every failure is a value with a user sentence and a machine code.
struct Git_process_result {
    Process_result_state state = Process_result_state::not_started;
    bool started = false;
    bool succeeded = false;
    bool normal_exit = false;
    bool custody_settled = true;
    int exit_code = -1;
    QByteArray standard_output;
    QByteArray standard_error;
    QString error;
    QString error_code;
    Process_start_failure start_failure = Process_start_failure::none;
};

}
