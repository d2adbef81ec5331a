/*
 * Declares a non-copyable handle whose state sits behind a private implementation, with the
 * registry and epoch types only forward declared so that users need not include them. Setting
 * directories starts the watching, clearing or destroying the handle ends it, and the queries
 * report the current registration.
 */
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

namespace qvx::filesystem_observation {

namespace detail {
class Direct_registry;
}

// The service's handle on native watching for one group of directories: a client of a direct
// registry that forwards every batch the registry delivers.
class Native_watcher {
public:
    Native_watcher(std::function<void(const Native_batch&)> on_batch, Watch_mode mode, QString name,
                   std::shared_ptr<path_name::Policy_epoch> epoch,
                   std::function<void(const QString&)> on_coverage_failed,
                   std::function<bool(const QString&, const QString&)> filter);
    ~Native_watcher();
    Native_watcher(const Native_watcher&) = delete;
    Native_watcher& operator=(const Native_watcher&) = delete;

    void set_direct_registry(std::shared_ptr<detail::Direct_registry> registry);
    // Null, or the epoch already in use, changes nothing.
    void set_policy_epoch(std::shared_ptr<path_name::Policy_epoch> epoch);
    void replace_directory_filter(std::function<bool(const QString&, const QString&)> filter,
                                  unsigned long long revision);
    // The list becomes the complete set instead of adding to the earlier one; an empty list acts
    // like clear.
    void set_directories(const QList<QString>& directories);
    void set_directories_with_depths(const QList<Watch_spec>& specs);
    void clear();

    bool covers_directory(const QString& directory) const;
    Coverage_status coverage_status(const QString& directory) const;
    unsigned long long coverage_revision(const QString& directory) const;
    Resource_counts resource_counts() const;

private:
    struct Impl;
    // Impl is incomplete here, so the destructor has to be defined where Impl is complete.
    std::unique_ptr<Impl> m_impl;
};

}
