/*
 * Keeps one client registered with a directory registry and passes its batches on to the caller's
 * callbacks. Setting directories attaches the client on first use and sends the registry the
 * specs, epoch and filter; later epoch or filter changes send the remembered specs again. These
 * updates copy the shared state under the mutex and call the registry's replace after releasing
 * it. Clearing detaches the client, and so does destruction.
 */
#include "filesystem_observation/native_watcher.h"

#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/policy_epoch.h"

#include <QFileInfo>

#include <mutex>

namespace qvx::filesystem_observation {

namespace {

constexpr int depth_limited_default_depth = 3;

detail::direct_limits_t private_registry_limits()
{
    return {4096, 67108864, 1, 8388608, true};
}

}

struct Native_watcher::Impl {
    std::function<void(const Native_batch&)> delivery;
    std::function<bool(const QString&, const QString&)> filter;
    // Written only in the constructor, which is why the methods read it without taking the mutex.
    Watch_mode mode = Watch_mode::recursive;
    QString name;
    std::shared_ptr<path_name::Policy_epoch> epoch;
    std::shared_ptr<detail::Direct_registry> registry;
    // Zero means no client is attached; queries and updates test this before they use the
    // registry.
    unsigned long long client_id = 0;
    unsigned long long filter_revision = 0;
    // Holds absolute, normalized paths, kept so that a new epoch or filter can be sent without the
    // caller naming the directories again.
    QList<Watch_spec> specs;
    bool registry_supplied = false;
    mutable std::mutex mutex;
};

Native_watcher::Native_watcher(std::function<void(const Native_batch&)> on_batch, Watch_mode mode,
                               QString name, std::shared_ptr<path_name::Policy_epoch> epoch,
                               std::function<void(const QString&)> on_coverage_failed,
                               std::function<bool(const QString&, const QString&)> filter)
    : m_impl(std::make_unique<Impl>())
{
    // The lambda captures just the two callbacks and not this object, so a copy held by the
    // registry does not refer back to the watcher. The batch callback must be callable, as it is
    // invoked unchecked and before the failure callback; the latter may be empty.
    m_impl->delivery = [on_batch = std::move(on_batch),
                        on_coverage_failed = std::move(on_coverage_failed)](const Native_batch& batch) {
        on_batch(batch);
        if (on_coverage_failed && batch.reason == Native_reason::coverage_failed)
            on_coverage_failed(batch.root);
    };
    m_impl->filter = std::move(filter);
    m_impl->mode = mode;
    m_impl->name = std::move(name);
    // A null epoch is replaced by a default one, and set_policy_epoch ignores null, so the stored
    // epoch is never null.
    m_impl->epoch = epoch ? std::move(epoch) : std::make_shared<path_name::Policy_epoch>();
}

Native_watcher::~Native_watcher()
{
    clear();
}

void Native_watcher::set_direct_registry(std::shared_ptr<detail::Direct_registry> registry)
{
    // Declared before the lock guard so that it is destroyed after the unlock: if this was the
    // last reference, the old registry's destructor runs without the mutex held.
    std::shared_ptr<detail::Direct_registry> previous;
    std::lock_guard lock(m_impl->mutex);
    m_impl->registry_supplied = true;
    previous = std::exchange(m_impl->registry, std::move(registry));
}

void Native_watcher::set_policy_epoch(std::shared_ptr<path_name::Policy_epoch> epoch)
{
    std::shared_ptr<detail::Direct_registry> registry;
    unsigned long long client_id = 0;
    QList<Watch_spec> specs;
    std::function<bool(const QString&, const QString&)> filter;
    unsigned long long filter_revision = 0;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!epoch || epoch == m_impl->epoch)
            return;
        m_impl->epoch = epoch;
        registry = m_impl->registry;
        client_id = m_impl->client_id;
        specs = m_impl->specs;
        filter = m_impl->filter;
        filter_revision = m_impl->filter_revision;
    }
    // Without a client the new epoch is just stored, and the next call that sets directories
    // passes it on.
    if (client_id != 0)
        registry->replace(client_id, specs, m_impl->mode, epoch, std::move(filter), false, filter_revision);
}

void Native_watcher::replace_directory_filter(std::function<bool(const QString&, const QString&)> filter,
                                              unsigned long long revision)
{
    std::shared_ptr<detail::Direct_registry> registry;
    unsigned long long client_id = 0;
    QList<Watch_spec> specs;
    std::shared_ptr<path_name::Policy_epoch> epoch;
    // Lives outside the locked block, so whatever the old filter captured is released after the
    // mutex is.
    std::function<bool(const QString&, const QString&)> previous;
    {
        std::lock_guard lock(m_impl->mutex);
        // The filter is copied here because the same object is moved into the registry call below.
        previous = std::exchange(m_impl->filter, filter);
        m_impl->filter_revision = revision;
        registry = m_impl->registry;
        client_id = m_impl->client_id;
        specs = m_impl->specs;
        epoch = m_impl->epoch;
    }
    if (client_id != 0)
        registry->replace(client_id, specs, m_impl->mode, epoch, std::move(filter), false, revision);
}

void Native_watcher::set_directories(const QList<QString>& directories)
{
    // Plain paths get depth 3 in depth-limited mode and 0 in every other mode.
    const int depth = m_impl->mode == Watch_mode::depth_limited ? depth_limited_default_depth : 0;
    QList<Watch_spec> specs;
    specs.reserve(directories.size());
    for (const auto& directory : directories)
        specs.append({directory, depth});
    set_directories_with_depths(specs);
}

void Native_watcher::set_directories_with_depths(const QList<Watch_spec>& given)
{
    QList<Watch_spec> specs;
    specs.reserve(given.size());
    // Relative paths are resolved against the current directory at this moment, so changing that
    // directory later does not move the watch.
    for (const auto& spec : given)
        specs.append({path_name::normalized(QFileInfo(spec.path).absoluteFilePath()), spec.depth});
    if (specs.isEmpty()) {
        clear();
        return;
    }
    std::shared_ptr<detail::Direct_registry> registry;
    unsigned long long client_id = 0;
    std::shared_ptr<path_name::Policy_epoch> epoch;
    std::function<bool(const QString&, const QString&)> filter;
    unsigned long long filter_revision = 0;
    bool supplied = false;
    {
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->registry)
            m_impl->registry = std::make_shared<detail::Direct_registry>(private_registry_limits());
        // Attaching happens once; later calls keep the id and replace the specs registered under
        // it.
        if (m_impl->client_id == 0)
            m_impl->client_id = m_impl->registry->attach(m_impl->delivery);
        m_impl->specs = specs;
        registry = m_impl->registry;
        client_id = m_impl->client_id;
        epoch = m_impl->epoch;
        filter = m_impl->filter;
        filter_revision = m_impl->filter_revision;
        supplied = m_impl->registry_supplied;
    }
    // The sixth argument is true only if no registry was ever supplied from outside; the epoch and
    // filter updates pass false instead.
    registry->replace(client_id, specs, m_impl->mode, epoch, std::move(filter), !supplied, filter_revision);
}

void Native_watcher::clear()
{
    std::shared_ptr<detail::Direct_registry> registry;
    unsigned long long client_id = 0;
    {
        std::lock_guard lock(m_impl->mutex);
        // Registry and id are taken out together under the lock, so a repeated clear, such as the
        // destructor's after an explicit one, finds a zero id and detaches nothing.
        registry = std::move(m_impl->registry);
        m_impl->registry.reset();
        client_id = std::exchange(m_impl->client_id, 0);
        m_impl->specs.clear();
    }
    if (client_id != 0 && registry)
        registry->detach(client_id);
}

bool Native_watcher::covers_directory(const QString& directory) const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->client_id != 0 && m_impl->registry->covers(m_impl->client_id, directory);
}

Coverage_status Native_watcher::coverage_status(const QString& directory) const
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->client_id != 0)
        return m_impl->registry->coverage_status(m_impl->client_id, directory);
    // A supplied registry without a client counts as not yet started, so the answer is pending.
    // With neither a client nor a supplied registry the directory is reported as failed.
    if (m_impl->registry_supplied && m_impl->registry)
        return {Coverage_state::pending, {}};
    return {Coverage_state::failed, QStringLiteral("Directory watcher is inactive")};
}

unsigned long long Native_watcher::coverage_revision(const QString& directory) const
{
    std::lock_guard lock(m_impl->mutex);
    // Zero is the answer while no client is attached.
    return m_impl->client_id != 0 ? m_impl->registry->revision(m_impl->client_id, directory) : 0;
}

Resource_counts Native_watcher::resource_counts() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->registry ? m_impl->registry->resource_counts() : Resource_counts{};
}

}
