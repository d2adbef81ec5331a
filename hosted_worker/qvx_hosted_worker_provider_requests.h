#pragma once

// One provider request to the running worker: what the application asks, how the session answers at once,
// and the one result published later on the session's owner thread.

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <cstdint>

namespace qvx {

enum class QVX_Hosted_worker_provider_admission_code : std::uint32_t {
    accepted = 0,
    invalid_request = 1,
    unavailable = 2,
    closed = 3,
    generation_mismatch = 4,
    duplicate_correlation = 5,
    backpressured = 6,
};

enum class QVX_Hosted_worker_provider_request_status : std::uint32_t {
    completed = 0,
    deadline_exceeded = 1,
    closed = 2,
    failed = 3,
};

struct QVX_Hosted_worker_provider_request {
    // The start generation the caller believes runs; 0 is refused.
    unsigned long long expected_generation = 0;
    // 1 action call, 2 state read, 3 instance enumeration.
    std::uint32_t kind = 0;
    QString provider_namespace;
    QString class_id;
    // Empty for a class target.
    QString instance_id;
    // Empty only for an enumeration.
    QString name;
    // UTF-8 JSON text of an object.
    QByteArray payload;
    // 1 to 128 bytes as UTF-8.
    QString correlation_id;
    // Policy 0: a time in the future; policy 1: zero.
    std::chrono::steady_clock::time_point deadline{};
    // 0 deadline, 1 external cancellation.
    std::uint32_t deadline_policy = 0;
};

struct QVX_Hosted_worker_provider_request_admission {
    QVX_Hosted_worker_provider_admission_code code = QVX_Hosted_worker_provider_admission_code::accepted;
    // The session's start generation; 0 for an invalid request.
    unsigned long long generation = 0;
    QString correlation_id;
    QString error;
};

struct QVX_Hosted_worker_provider_request_result {
    QVX_Hosted_worker_provider_request_status status = QVX_Hosted_worker_provider_request_status::failed;
    unsigned long long generation = 0;
    QString correlation_id;
    // The provider's code from the worker's reply; 7 when none was decoded.
    std::int32_t host_code = 7;
    QByteArray payload;
    QString message;
    QString error_code;
    // The session's own failure text.
    QString error;
};

}

Q_DECLARE_METATYPE(qvx::QVX_Hosted_worker_provider_request_result)
