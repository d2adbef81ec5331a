#pragma once

#include "filesystem_observation/direct_native_drain.h"

#include <QString>

namespace qvx::filesystem_observation {

enum class Coverage_state : int {
    pending = 0,
    covered = 1,
    failed = 2,
};

struct Coverage_status {
    Coverage_state state = Coverage_state::pending;
    QString reason;
};

// Resource figures of a direct registry; all zero for a watcher without one.
struct Resource_counts {
    int directories = 0;
    int armed_directories = 0;
    int unarmed_directories = 0;
    int threads = 0;
    int pending_directories = 0;
    int failed_directories = 0;
    int stale_registrations = 0;
    int registry_directories = 0;
    int armed_count = 0;
    unsigned long long native_bytes = 0;
    unsigned long long plan_bytes = 0;
    unsigned long long scan_result_bytes = 0;
    unsigned long long scan_jobs = 0;
    unsigned long long scan_threads = 0;
    detail::Native_drain_counts drain_counts;
};

namespace detail {

// The budgets of one direct registry; they apply only with enforce_limits.
struct direct_limits_t {
    unsigned long long native_registration_limit = 0;
    unsigned long long native_memory_limit = 0;
    unsigned long long scan_worker_limit = 0;
    unsigned long long plan_memory_limit = 0;
    bool enforce_limits = true;
};

}

}
