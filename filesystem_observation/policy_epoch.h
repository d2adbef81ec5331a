#pragma once

#include "filesystem_observation/path_key.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qvx::path_name {

// A shareable snapshot of case-sensitivity answers per directory; it only grows.
class Policy_epoch {
public:
    using Query = std::function<Directory_case_sensitivity(const QString&)>;

    struct Cache_usage {
        unsigned long long entries = 0;
        unsigned long long text_units = 0;
    };

    Policy_epoch();
    explicit Policy_epoch(Query query);
    Policy_epoch(const Policy_epoch&) = delete;
    Policy_epoch& operator=(const Policy_epoch&) = delete;

    Directory_case_sensitivity directory_case_sensitivity(const QString& directory) const;
    Cache_usage cache_usage() const;
    Key key(QStringView path) const;
    bool same(QStringView a, QStringView b) const;
    bool is_within(QStringView path, QStringView ancestor) const;
    // An epoch holding the answers for every parent directory of the paths; empty when they
    // conflict with retained. Throws std::invalid_argument when the parent text exceeds the
    // budget (with enforce_budget) and std::overflow_error when its sum overflows.
    std::shared_ptr<Policy_epoch> fork_for_paths(const QList<QString>& paths, unsigned long budget,
                                                 const Policy_epoch* retained, bool enforce_budget) const;

private:
    using Cache = QMap<QString, Directory_case_sensitivity>;

    static std::optional<Key> key_from_cache(const QString& path, const Cache& cache);
    Directory_case_sensitivity ask(const QString& directory) const;

    Query m_query;
    std::shared_ptr<std::mutex> m_query_mutex;
    mutable std::mutex m_cache_mutex;
    mutable Cache m_cache;
};

}
