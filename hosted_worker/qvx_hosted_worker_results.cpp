#include "hosted_worker/qvx_hosted_worker_results.h"

namespace qvx {
namespace {

constexpr std::uint32_t released = 2;

// The custody's failure is the status's value, code and text: the occurrence it struck and its native error.
template <typename Result>
void copy_status(Result& result, const corvix::Managed_child_status& status)
{
    result.host_release_state = static_cast<std::int32_t>(status.release);
    result.host_occurrences = status.occurrences;
    result.host_native_statuses = status.created;
    result.host_native_status_2_count = status.exited;
    result.host_status_value = status.failure.occurrence;
    result.host_status_code = status.failure.native_error;
    result.host_status_error = QString::fromStdString(status.failure.message);
}

void copy_exit(QVX_Hosted_worker_start_result& result, std::optional<process_exit_t> exit)
{
    result.host_exited = exit && exit->kind != 0;
    result.host_exit_code = result.host_exited ? exit->value : 0;
}

}

QVX_Hosted_worker_start_result make_start_result(unsigned long long request_id,
                                                 QVX_Hosted_worker_start_outcome outcome,
                                                 QVX_Hosted_worker_start_failure_stage stage,
                                                 const corvix::Managed_child_custody& custody,
                                                 corvix::Managed_child_readiness_state readiness,
                                                 bool custody_settled, const QString& error,
                                                 std::optional<process_exit_t> exit)
{
    const bool child = custody.record() != nullptr;
    QVX_Hosted_worker_start_result result;
    result.request_id = request_id;
    result.readiness = readiness;
    copy_exit(result, exit);
    try {
        const corvix::Managed_child_status status = custody.status();
        copy_status(result, status);
        result.outcome = outcome;
        result.failure_stage = stage;
        if (outcome != QVX_Hosted_worker_start_outcome::started && child)
            result.host_disposition = custody_settled && status.release == released ? 1 : 2;
        result.error = error;
    } catch (...) {
        QVX_Hosted_worker_start_result fallback;
        fallback.request_id = request_id;
        fallback.outcome = QVX_Hosted_worker_start_outcome::failed;
        fallback.failure_stage = QVX_Hosted_worker_start_failure_stage::internal;
        fallback.readiness = readiness;
        fallback.host_disposition = child ? 2 : 0;
        fallback.error = QStringLiteral("Hosted worker start result construction failed");
        copy_exit(fallback, exit);
        return fallback;
    }
    return result;
}

QVX_Hosted_worker_close_result make_close_result(unsigned long long request_id,
                                                 QVX_Hosted_worker_close_outcome outcome,
                                                 QVX_Hosted_worker_close_failure_stage stage,
                                                 const corvix::Managed_child_status& status, bool custody_present,
                                                 bool custody_settled, const QString& error)
{
    QVX_Hosted_worker_close_result result;
    result.request_id = request_id;
    try {
        copy_status(result, status);
        result.outcome = outcome;
        result.failure_stage = stage;
        result.host_phase = static_cast<std::int32_t>(status.readiness);
        if (custody_present)
            result.host_disposition = custody_settled && status.release == released ? 1 : 2;
        result.error = error;
    } catch (...) {
        QVX_Hosted_worker_close_result fallback;
        fallback.request_id = request_id;
        fallback.outcome = QVX_Hosted_worker_close_outcome::failed;
        fallback.failure_stage = QVX_Hosted_worker_close_failure_stage::internal;
        fallback.host_disposition = custody_present ? 2 : 0;
        fallback.error = QStringLiteral("Hosted worker close result construction failed");
        return fallback;
    }
    return result;
}

}
