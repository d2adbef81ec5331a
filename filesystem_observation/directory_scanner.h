#pragma once

#include "filesystem_observation/path_key.h"
#include "filesystem_observation/plan_budget.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace qvx::path_name {
class Policy_epoch;
}

namespace qvx::filesystem_observation::detail {

struct Directory_scan_request {
    unsigned long long scan_id = 0;
    unsigned long long owner = 0;
    std::shared_ptr<Plan_charge> node_charge;
    std::shared_ptr<Plan_charge> job_charge;
    QString root_path;
    QString directory;
    std::function<bool(const QString&, const QString&)> filter;
    // False means cancelled.
    std::shared_ptr<std::atomic<bool>> active;
    std::shared_ptr<path_name::Policy_epoch> policy;
    bool enforce_limits = true;
};

struct Directory_candidate {
    QString path;
    path_name::Key key;
    std::shared_ptr<path_name::Policy_epoch> policy;
};

// One pass of a job; the last one has complete set.
struct Directory_scan_result {
    unsigned long long scan_id = 0;
    std::shared_ptr<Plan_charge> node_charge;
    std::shared_ptr<Plan_charge> job_charge;
    std::shared_ptr<path_name::Policy_epoch> policy;
    QList<Directory_candidate> candidates;
    unsigned long long bytes = 0;
    QString error;
    bool complete = false;
    bool filter_pending = false;
};

// Lists directories on its own threads in passes of at most 128 entries, handing back the
// subdirectories found; it never recurses by itself.
class Directory_scanner {
public:
    using Result_callback = std::function<void(Directory_scan_result)>;

    Directory_scanner(std::size_t worker_limit, Result_callback result_callback);
    ~Directory_scanner();
    Directory_scanner(const Directory_scanner&) = delete;
    Directory_scanner& operator=(const Directory_scanner&) = delete;

    bool submit(Directory_scan_request request, QString& error);
    // Returns when no job of the owner runs on another thread any more.
    void cancel(unsigned long long owner);
    void stop();
    // (jobs not yet finished, worker threads)
    std::pair<std::size_t, std::size_t> resource_counts() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

unsigned long long directory_plan_key_bytes(const path_name::Key& key);
unsigned long long directory_plan_policy_bytes(const QString& path);
unsigned long long directory_scan_job_bytes(const QString& root_path, const QString& directory);
unsigned long long directory_candidate_bytes(const QString& path, const path_name::Key& key);

}
