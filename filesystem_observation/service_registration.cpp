/*
 * Runs the thread that registers and retires native watch groups, and makes the changes that give
 * it work. remove() and replace_filter() alter a group under registration_mutex and wake the loop,
 * which finds the group by its flags and filter revisions and does the native part with the lock
 * released. A filter change raises the requested revision, and the applied one follows when the
 * worker has dealt with it; coverage queries compare the two. The other functions map paths to
 * registrations and tell a late subscriber what is already covered.
 */
#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/policy_epoch.h"
#include "filesystem_observation/service_state.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <algorithm>
#include <exception>

namespace qvx::filesystem_observation::detail {

namespace {

// Three cases need the worker: a group to retire, a group not yet registered, and a group whose
// filter changed since it was last applied.
bool needs_work(const Native_group& group)
{
    return !group.active || !group.picked ||
           group.requested_filter_revision.load() != group.applied_filter_revision.load();
}

}

void Service_state::thread_ended()
{
    std::lock_guard lock(state_mutex);
    --worker_threads;
}

void Service_state::run_registrations()
{
    std::unique_lock lock(registration_mutex);
    while (!stop_registrations) {
        const auto found = std::find_if(native_work.begin(), native_work.end(),
                                        [](const auto& group) { return needs_work(*group); });
        if (found == native_work.end()) {
            // The wait needs no predicate, because a wakeup of any kind leads back to the stop
            // test and a fresh search.
            registration_wakeup.wait(lock);
            continue;
        }
        const std::shared_ptr<Native_group> group = *found;
        // Set before the lock is released, so remove() can tell a group the worker has seen from
        // one it may simply erase from the list.
        group->picked = true;
        const bool retirement = !group->active;
        if (retirement) {
            native_work.erase(found);
            ++retirements_in_progress;
        }
        // Revision and filter are read under the same lock, so they belong together. If the filter
        // is replaced while this one is being applied, the requested revision moves on and the
        // group is selected again.
        const unsigned long long revision = group->requested_filter_revision.load();
        auto filter = group->filter;
        lock.unlock();
        if (retirement)
            group->watcher.exchange(nullptr).reset();
        else
            register_group(group, revision, std::move(filter));
        lock.lock();
        if (retirement)
            --retirements_in_progress;
    }
    std::vector<std::shared_ptr<Native_group>> remaining = std::move(native_work);
    native_work.clear();
    // The groups left at shutdown are counted as retiring before the list's lock is released, so
    // statistics() still reports them while their watchers are destroyed.
    retirements_in_progress += remaining.size();
    lock.unlock();
    for (const auto& group : remaining) {
        group->watcher.exchange(nullptr).reset();
        std::lock_guard retire_lock(registration_mutex);
        --retirements_in_progress;
    }
    thread_ended();
}

void Service_state::register_group(const std::shared_ptr<Native_group>& group, unsigned long long revision,
                                   std::function<bool(const QString&, const QString&)> filter)
{
    // A watcher or registry that cannot be made leaves the group unregistered: its coverage
    // reads as pending and the failure is logged once per text.
    try {
        auto watcher = group->watcher.load();
        if (!watcher) {
            // The state owns the group, which owns the watcher and its callback; a strong
            // reference here would close that cycle and keep them all alive.
            std::weak_ptr<Service_state> weak = weak_from_this();
            watcher = std::make_shared<Native_watcher>(
                [weak, owner = group->owner](const Native_batch& batch) {
                    if (const auto state = weak.lock())
                        state->ingest(owner, 0, batch);
                },
                group->mode, QStringLiteral("filesystem observation"), group->policy,
                std::function<void(const QString&)>(), filter);
            // The registry is held weakly and shared by the watchers. Once the last of them is
            // gone it expires, and the next registration makes a new one.
            auto shared = registry.load().lock();
            if (!shared) {
                shared = std::make_shared<Direct_registry>(
                    direct_limits_t{limits.native_registration_limit, limits.native_memory_limit,
                                    limits.scan_worker_limit, limits.plan_memory_limit, !limits.unbounded});
                registry.store(shared);
            }
            watcher->set_direct_registry(std::move(shared));
            group->watcher.store(watcher);
        }
        watcher->replace_directory_filter(std::move(filter), revision);
        watcher->set_directories_with_depths(group->registrations);
        // Stored after the filter and the directories are in place, so covers_directory() cannot
        // report coverage for a filter that the watcher has not received.
        group->applied_filter_revision.store(revision);
        group->watcher.store(watcher);
    } catch (const std::exception& failure) {
        const QString text = QString::fromLocal8Bit(failure.what());
        if (QVX_logger::instance()->should_log_failure(QStringLiteral("filesystem_observation/registration"),
                                                       text))
            qz_warning() << "Filesystem observation: native registration failed: " << text;
        // The revision counts as applied even after a failure. With 3 requested and 2 applied,
        // needs_work() would stay true and the loop would retry without pause.
        group->applied_filter_revision.store(revision);
    }
}

void Service_state::remove(unsigned long long id)
{
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard registration_lock(registration_mutex);
        {
            std::lock_guard lock(state_mutex);
            slot = slots.take(id);
            if (!slot)
                return;
            // Clearing the flag invalidates deliveries that are already queued, before the channel
            // itself is cancelled below.
            slot->live->store(false);
            delivery_wakeup.notify_one();
        }
        slot->channel->cancel();
        bool shared = false;
        {
            std::lock_guard lock(state_mutex);
            for (const auto& other : std::as_const(slots))
                shared = shared || other->group == slot->group;
        }
        // Only the last subscription using a group deactivates it. A group that was not picked has
        // no watcher to take down, so it is dropped from the list here; a picked one is left for
        // the worker.
        if (!shared) {
            slot->group->active = false;
            if (!slot->group->picked)
                std::erase(native_work, slot->group);
            registration_wakeup.notify_one();
        }
    }
    slot->classifier->close();
    if (slot->directory_filter)
        slot->directory_filter->close();
    // The worker may have copied an earlier filter before it was replaced, so the holders of
    // replaced filters are closed too, where they still exist.
    for (const auto& retired : slot->retired_filters) {
        if (const auto holder = retired.lock())
            holder->close();
    }
}

bool Service_state::replace_filter(unsigned long long id,
                                   std::function<bool(const QString&, const QString&)> filter)
{
    if (!filter)
        return false;
    auto holder = std::make_shared<Subscriber_callbacks>(nullptr, std::move(filter));
    std::lock_guard registration_lock(registration_mutex);
    {
        std::lock_guard lock(state_mutex);
        const auto slot = slots.value(id);
        // A filter can be replaced but not introduced: a group made without one may be shared, and
        // changing it would affect other subscribers.
        if (!slot || !slot->directory_filter || slot->options.mode == Watch_mode::interest_only)
            return false;
        // Expired entries are removed at each replacement, so the list does not grow with the
        // number of replacements.
        std::erase_if(slot->retired_filters, [](const auto& weak) { return weak.expired(); });
        slot->retired_filters.push_back(slot->directory_filter);
        slot->directory_filter = holder;
        slot->group->filter = [holder](const QString& root, const QString& directory) {
            return holder->admit_directory(root, directory).value_or(false);
        };
        // From here until the worker stores the same number as applied, coverage reads as pending
        // unless the watcher reports a failure: for example, 4 requested against 3 applied.
        ++slot->group->requested_filter_revision;
    }
    Native_batch notice;
    notice.rescan = true;
    notice.eligibility_changed = true;
    notice.detail = QStringLiteral("Directory eligibility changed; reconciliation required");
    ingest(0, id, notice);
    registration_wakeup.notify_one();
    return true;
}

void Service_state::reconcile_coverage(const std::shared_ptr<Native_group>& group,
                                       const std::shared_ptr<Native_watcher>& watcher, unsigned long long id)
{
    // Sends one notice per registration to the given subscription alone, so subscribers already in
    // the group are not asked to rescan.
    for (const auto& registration : std::as_const(group->registrations)) {
        Native_batch notice;
        notice.root = registration.path;
        notice.scope = registration.path;
        notice.coverage_revision = watcher->coverage_revision(registration.path);
        notice.rescan = true;
        notice.coverage_armed = watcher->covers_directory(registration.path);
        notice.detail = notice.coverage_armed
                            ? QStringLiteral("Observation coverage armed; reconciliation required")
                            : QStringLiteral("Observation coverage incomplete; reconciliation required");
        ingest(0, id, notice);
    }
}

// Returns the path as the group registered it, which may be spelled differently from the argument;
// watcher queries need that form. An empty result means that the path is not itself a
// registration, even if it lies below one.
QString registered_path(const Native_group& group, const QString& path)
{
    const auto bucket = group.buckets.constFind(path_name::matching_bucket(path));
    if (bucket == group.buckets.constEnd())
        return {};
    for (const qint64 position : *bucket) {
        if (path_name::matches_key(path, group.keys.at(position)))
            return group.registrations.at(position).path;
    }
    return {};
}

Registration_projection project_registrations(const QList<Watch_spec>& specs,
                                              const path_name::Policy_epoch& policy)
{
    Registration_projection projection;
    for (const auto& spec : specs) {
        const path_name::Key key = policy.key(spec.path);
        // Specs with an equal key share one entry. Registrations and keys are appended together,
        // so an index found in one list is valid in the other.
        const qsizetype existing = projection.keys.indexOf(key);
        if (existing >= 0) {
            auto& held = projection.registrations[existing];
            held.depth = std::max(held.depth, spec.depth);
            continue;
        }
        projection.registrations.append(spec);
        projection.keys.append(key);
    }
    return projection;
}

}
