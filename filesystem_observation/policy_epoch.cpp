/*
 * Answers path comparisons by finding out, directory by directory, how names are compared, and
 * remembers each answer. Building a key walks down the path and goes through the cache, querying
 * just the directories not yet known; equality and containment then compare two such keys. Forking
 * builds a new epoch for a set of paths from answers already held here or in a retained epoch, and
 * queries for the remainder. Each cache has its own mutex, while forks share one query mutex, so
 * their queries run one at a time.
 */
#include "filesystem_observation/policy_epoch.h"

#include <QDir>
#include <QSet>

#include <stdexcept>

namespace qvx::path_name {

namespace {

Directory_case_sensitivity stored(Directory_case_sensitivity answer)
{
    return answer == Directory_case_sensitivity::insensitive ? Directory_case_sensitivity::insensitive
                                                             : Directory_case_sensitivity::sensitive;
}

QString step_into(const QString& directory, const QString& component)
{
    return normalized(QDir(directory).filePath(component));
}

}

Policy_epoch::Policy_epoch() : Policy_epoch(query_platform_case_sensitivity) {}

Policy_epoch::Policy_epoch(Query query)
    : m_query(std::move(query)), m_query_mutex(std::make_shared<std::mutex>())
{
}

Directory_case_sensitivity Policy_epoch::directory_case_sensitivity(const QString& directory) const
{
    std::lock_guard cache_lock(m_cache_mutex);
    const auto found = m_cache.constFind(directory);
    if (found != m_cache.constEnd())
        return found.value();
    // The cache lock stays held during the query, so two threads cannot both query the same
    // directory through this method. The order is cache mutex first, query mutex second; taking
    // them the other way round elsewhere could deadlock.
    std::lock_guard query_lock(*m_query_mutex);
    const Directory_case_sensitivity answer = m_query(directory);
    // Unknown is cached like any other answer, so the directory is not queried again.
    m_cache.insert(directory, answer);
    return answer;
}

Policy_epoch::Cache_usage Policy_epoch::cache_usage() const
{
    std::lock_guard lock(m_cache_mutex);
    Cache_usage usage;
    usage.entries = static_cast<unsigned long long>(m_cache.size());
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it)
        usage.text_units += static_cast<unsigned long long>(it.key().size());
    return usage;
}

Key Policy_epoch::key(QStringView path) const
{
    const detail::Split_path split = detail::split_path(normalized(path.toString()));
    Key key;
    key.root = {Directory_case_sensitivity::sensitive, split.root};
    QString current = split.base;
    for (const auto& component : split.components) {
        // A name takes the rule of the directory that holds it: for /a/B, "/" decides about "a"
        // and "/a" decides about "B". The last name itself is never queried.
        key.components.push_back({stored(directory_case_sensitivity(current)), component});
        current = step_into(current, component);
    }
    return key;
}

bool Policy_epoch::same(QStringView a, QStringView b) const
{
    // Identical text needs no query, and this also makes two empty paths equal.
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return key(a) == key(b);
}

bool Policy_epoch::is_within(QStringView path, QStringView ancestor) const
{
    if (path.isEmpty() || ancestor.isEmpty())
        return false;
    const Key inner = key(path);
    const Key outer = key(ancestor);
    // An ancestor with more names than the path cannot contain it; equal counts are allowed, so a
    // path is within itself.
    if (!(inner.root == outer.root) || inner.components.size() < outer.components.size())
        return false;
    for (qsizetype i = 0; i < outer.components.size(); ++i) {
        if (!(outer.components[i] == inner.components[i]))
            return false;
    }
    return true;
}

// Builds the same key as key() but without querying, and gives nothing as soon as one parent is
// absent from the cache. The path must already be normalized.
std::optional<Key> Policy_epoch::key_from_cache(const QString& path, const Cache& cache)
{
    const detail::Split_path split = detail::split_path(path);
    Key key;
    key.root = {Directory_case_sensitivity::sensitive, split.root};
    QString current = split.base;
    for (const auto& component : split.components) {
        const auto found = cache.constFind(current);
        if (found == cache.constEnd())
            return std::nullopt;
        key.components.push_back({stored(found.value()), component});
        current = step_into(current, component);
    }
    return key;
}

// Bypasses the cache, so the caller has to store the answer.
Directory_case_sensitivity Policy_epoch::ask(const QString& directory) const
{
    std::lock_guard lock(*m_query_mutex);
    return m_query(directory);
}

std::shared_ptr<Policy_epoch> Policy_epoch::fork_for_paths(const QList<QString>& paths, unsigned long budget,
                                                           const Policy_epoch* retained,
                                                           bool enforce_budget) const
{
    QStringList parents;
    QSet<QString> collected;
    unsigned long long total = 0;
    for (const auto& path : paths) {
        const detail::Split_path split = detail::split_path(normalized(path));
        QString current = split.base;
        for (const auto& component : split.components) {
            // Each parent is counted once: /a/b and /a/c together need "/" and "/a", which is 1 +
            // 2 = 3 units of text. Parents are listed from the top down, and the loop below relies
            // on that order.
            if (!collected.contains(current)) {
                if (__builtin_add_overflow(total, static_cast<unsigned long long>(current.size()), &total))
                    throw std::overflow_error("Observation policy parent text accounting overflow");
                if (enforce_budget && total > budget)
                    throw std::invalid_argument("Observation policy parent text budget exhausted");
                collected.insert(current);
                parents.push_back(current);
            }
            current = step_into(current, component);
        }
    }

    auto epoch = std::make_shared<Policy_epoch>(m_query);
    // Both epochs call copies of the same query function, so they must share the mutex that
    // serializes it.
    epoch->m_query_mutex = m_query_mutex;
    std::optional<QMap<Key, std::optional<Directory_case_sensitivity>>> retained_index;
    for (const auto& parent : parents) {
        std::optional<Directory_case_sensitivity> own;
        {
            // This lock ends before the retained epoch is locked, so passing this very epoch as
            // retained does not lock one mutex twice.
            std::lock_guard lock(m_cache_mutex);
            const auto found = m_cache.constFind(parent);
            if (found != m_cache.constEnd())
                own = found.value();
        }
        std::optional<Directory_case_sensitivity> kept;
        if (retained) {
            std::lock_guard lock(retained->m_cache_mutex);
            const auto found = retained->m_cache.constFind(parent);
            if (found != retained->m_cache.constEnd()) {
                // The spelling may differ from the retained one, so the parent is looked up by
                // key. Its own ancestors were handled earlier, so their answers can already be in
                // the fork's cache.
                kept = found.value();
            } else if (const auto parent_key = key_from_cache(parent, epoch->m_cache)) {
                // The index is built at most once per fork, and only when a direct lookup by text
                // has failed.
                if (!retained_index) {
                    retained_index.emplace();
                    for (auto it = retained->m_cache.constBegin(); it != retained->m_cache.constEnd(); ++it) {
                        const auto entry_key = key_from_cache(it.key(), retained->m_cache);
                        // A retained entry whose ancestors are not all cached has no key and is
                        // left out.
                        if (!entry_key)
                            continue;
                        const auto existing = retained_index->constFind(*entry_key);
                        // If "/" is insensitive, /Docs and /docs share one key. Differing answers
                        // under it are stored as an empty value, and a parent that later hits that
                        // value makes the whole fork return null.
                        if (existing == retained_index->constEnd())
                            retained_index->insert(*entry_key, it.value());
                        else if (existing.value() != it.value())
                            retained_index->insert(*entry_key, std::nullopt);
                    }
                }
                const auto indexed = retained_index->constFind(*parent_key);
                if (indexed != retained_index->constEnd()) {
                    if (!indexed.value())
                        return {};
                    kept = indexed.value();
                }
            }
        }
        if (own && kept && *own != *kept)
            return {};
        // Known answers come before a new query, which runs with no cache lock held. The result
        // goes into the fork alone; this epoch's cache stays as it was.
        const Directory_case_sensitivity answer = own ? *own : kept ? *kept : ask(parent);
        epoch->m_cache.insert(parent, answer);
    }
    return epoch;
}

}
