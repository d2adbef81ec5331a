#pragma once

#include "filesystem_observation/coverage.h"
#include "filesystem_observation/native_batch.h"
#include "filesystem_observation/records.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace qvx::path_name {
class Policy_epoch;
}

namespace qvx::filesystem_observation::detail {

// The engine behind every native watcher: expands each client's interest directories, arms one
// native registration per directory and answers coverage from published read views.
class Direct_registry {
public:
    // Throws std::system_error when the worker thread cannot be started.
    explicit Direct_registry(direct_limits_t limits);
    ~Direct_registry();
    Direct_registry(const Direct_registry&) = delete;
    Direct_registry& operator=(const Direct_registry&) = delete;

    unsigned long long attach(std::function<void(const Native_batch&)> callback);
    void replace(unsigned long long client, QList<Watch_spec> specs, Watch_mode mode,
                 std::shared_ptr<path_name::Policy_epoch> policy,
                 std::function<bool(const QString&, const QString&)> filter, bool wait_for_settlement,
                 unsigned long long filter_revision);
    void detach(unsigned long long client);
    Coverage_status coverage_status(unsigned long long client, const QString& directory) const;
    bool covers(unsigned long long client, const QString& directory) const;
    unsigned long long revision(unsigned long long client, const QString& directory) const;
    Resource_counts resource_counts() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}
