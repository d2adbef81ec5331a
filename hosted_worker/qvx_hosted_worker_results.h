#pragma once

// The one result that ends each admitted start or close request of a hosted worker session, carried by its
// start_finished or close_finished signal, with what the custody of the host child reported when it was made.

#include "framework/process_exit_report.h"

#include <corvix/detail/process/child_custody.h>

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>

namespace qvx {

enum class QVX_Hosted_worker_start_outcome : std::int32_t { started = 0, failed = 1, cancelled = 2 };

enum class QVX_Hosted_worker_start_failure_stage : std::int32_t {
    none = 0,
    spawn = 1,
    readiness = 2,
    resolve = 3,
    load = 4,
    start = 5,
    crash = 6,
    cleanup = 7,
    internal = 8,
    deadline = 9,
};

enum class QVX_Hosted_worker_close_outcome : std::int32_t { closed = 0, failed = 1 };

enum class QVX_Hosted_worker_close_failure_stage : std::int32_t {
    none = 0,
    drain = 1,
    unload = 2,
    release = 3,
    cleanup = 4,
    internal = 5,
};

struct QVX_Hosted_worker_start_result {
    unsigned long long request_id = 0;
    QVX_Hosted_worker_start_outcome outcome = QVX_Hosted_worker_start_outcome::started;
    QVX_Hosted_worker_start_failure_stage failure_stage = QVX_Hosted_worker_start_failure_stage::none;
    // 0: started, or no host child in custody; 1: the child was released and its producer saw it settle;
    // 2: any other case with a child in custody.
    std::int32_t host_disposition = 0;
    corvix::Managed_child_readiness_state readiness = corvix::Managed_child_readiness_state::none;
    // 0 not released, 1 release under way, 2 released.
    std::int32_t host_release_state = 0;
    unsigned long long host_occurrences = 0;
    unsigned long long host_native_statuses = 0;
    unsigned long long host_native_status_2_count = 0;
    std::int64_t host_status_value = 0;
    std::int32_t host_status_code = 0;
    QString host_status_error;
    QString error;
    bool host_exited = false;
    std::int32_t host_exit_code = 0;
};

struct QVX_Hosted_worker_close_result {
    unsigned long long request_id = 0;
    QVX_Hosted_worker_close_outcome outcome = QVX_Hosted_worker_close_outcome::closed;
    QVX_Hosted_worker_close_failure_stage failure_stage = QVX_Hosted_worker_close_failure_stage::none;
    std::int32_t host_disposition = 0;
    // The custody's readiness state.
    std::int32_t host_phase = 0;
    std::int32_t host_release_state = 0;
    unsigned long long host_occurrences = 0;
    unsigned long long host_native_statuses = 0;
    unsigned long long host_native_status_2_count = 0;
    std::int64_t host_status_value = 0;
    std::int32_t host_status_code = 0;
    QString host_status_error;
    QString error;
};

// Never throws: a result that cannot be built becomes an internal failure saying so.
QVX_Hosted_worker_start_result make_start_result(unsigned long long request_id,
                                                 QVX_Hosted_worker_start_outcome outcome,
                                                 QVX_Hosted_worker_start_failure_stage stage,
                                                 const corvix::Managed_child_custody& custody,
                                                 corvix::Managed_child_readiness_state readiness,
                                                 bool custody_settled, const QString& error,
                                                 std::optional<process_exit_t> exit);

QVX_Hosted_worker_close_result make_close_result(unsigned long long request_id,
                                                 QVX_Hosted_worker_close_outcome outcome,
                                                 QVX_Hosted_worker_close_failure_stage stage,
                                                 const corvix::Managed_child_status& status, bool custody_present,
                                                 bool custody_settled, const QString& error);

}

Q_DECLARE_METATYPE(qvx::QVX_Hosted_worker_start_result)
Q_DECLARE_METATYPE(qvx::QVX_Hosted_worker_close_result)
