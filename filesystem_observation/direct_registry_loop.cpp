#include "filesystem_observation/direct_registry_impl.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <limits>
#include <new>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr qsizetype waiting_result_limit = 64;
constexpr unsigned long long waiting_byte_limit = 4194304;

void report_callback_failure(const QString& text)
{
    if (QVX_logger::instance()->should_log_failure(QStringLiteral("filesystem_observation/registry_callback"),
                                                   text))
        qz_warning() << "Filesystem observation: a registry client callback threw: " << text;
}

}

void Direct_registry::Impl::run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        const Time now = Clock::now();
        while (!scan_retry_schedule.empty() && scan_retry_schedule.begin()->first.first <= now) {
            const auto root = scan_retry_schedule.begin()->second.lock();
            if (root)
                root->scan_retry_at = time_none;
            scan_retry_schedule.erase(scan_retry_schedule.begin());
            if (root && live(root))
                mark_root(root);
        }
        const bool was_dirty = std::exchange(dirty, false);
        const bool full =
            !scan_results.isEmpty() || !scan_roots.isEmpty() || was_dirty || !changed_clients.empty();
        if (full) {
            update_clients();
            apply_scans(lock);
            release_replaced_roots();
            retire_entries(lock);
        }
        const bool parents_changed = update_parents(lock);
        const bool arming_changed = arm_native_entries(entries, lock);
        const bool native_changed = parents_changed || arming_changed;
        if (native_changed)
            dirty = true;
        QList<Notification> notifications;
        if (full || native_changed) {
            start_scans();
            reconcile(notifications, true);
        } else {
            refresh_resource_usage();
        }
        deliver(notifications, lock);
        if (full || native_changed)
            finish_attempts();
        const long long timeout = next_wait_timeout();
        publish_reads();
        lock.unlock();
        const Native_wait_result waited = native_drain.wait(std::chrono::milliseconds(timeout));
        lock.lock();
        if (waited.lost)
            dirty = true;
        QList<Notification> native_notifications;
        const bool ingested = ingest(waited.changes, native_notifications, lock);
        if (ingested) {
            dirty = true;
            reconcile(native_notifications, false);
        } else {
            refresh_resource_usage();
        }
        deliver(native_notifications, lock);
        if (ingested)
            finish_attempts();
    }
}

void Direct_registry::Impl::update_clients()
{
    std::set<unsigned long long> changed;
    changed.swap(changed_clients);
    for (const unsigned long long id : changed) {
        const auto client = clients.value(id);
        if (!client || client->requested_revision == client->applied_revision)
            continue;
        QList<std::shared_ptr<Root>> new_roots;
        QList<std::shared_ptr<Root>> made;
        for (const auto& spec : std::as_const(client->specs)) {
            const Key key = client->policy->key(spec.path);
            std::shared_ptr<Root> taken;
            int continuity = 0;
            for (const auto& old : std::as_const(client->roots)) {
                if (!(old->key == key))
                    continue;
                const bool same_shape =
                    old->policy == client->policy && old->mode == client->mode && old->depth == spec.depth;
                if (same_shape && old->filter_revision == client->filter_revision) {
                    taken = old;
                    break;
                }
                if (same_shape)
                    continuity = !old->coverage_armed ? old->continuity : (armed(*old) ? 1 : 2);
                else
                    continuity = !old->coverage_armed ? old->continuity : 2;
            }
            if (taken && live(taken)) {
                if (!new_roots.contains(taken))
                    new_roots.append(taken);
                continue;
            }
            auto root = std::make_shared<Root>();
            root->id = ++next_root_id;
            root->client = client;
            root->path = spec.path;
            root->key = key;
            root->policy = client->policy;
            root->entry = entry(spec.path, key);
            root->entry_link.push(*root->entry, root);
            root->mode = client->mode;
            root->depth = spec.depth;
            root->filter = client->filter;
            root->filter_revision = client->filter_revision;
            root->continuity = continuity;
            root->settled = root->mode == Watch_mode::interest_only;
            root->scan_retry_at = time_none;
            roots.insert(root->id, root);
            root->parent_check_at = time_none;
            schedule_parent(root, time_zero);
            new_roots.append(root);
            made.append(root);
        }
        for (const auto& old : std::as_const(client->roots)) {
            if (new_roots.contains(old))
                continue;
            for (const auto& node : old->nodes) {
                if (node->active)
                    node->active->store(false);
            }
            old->filter = nullptr;
            if (old->mode == Watch_mode::interest_only || !old->nodes.isEmpty()) {
                client->replaced_roots.append(old);
                replacing_clients.insert(id);
            } else {
                retire_root(old);
            }
        }
        QMap<Key, QList<qsizetype>> index;
        for (qsizetype i = 0; i < new_roots.size(); ++i)
            index[path_name::matching_bucket(new_roots.at(i)->key)].append(i);
        client->roots = std::move(new_roots);
        client->root_index = std::move(index);
        // Marked once they are the client's roots, so that they count as live.
        for (const auto& root : std::as_const(made)) {
            mark_root(root);
            mark_read(root, true, 0);
        }
        dirty_reads.insert(id);
        client->roots_changed = true;
        client->planned_revision = client->requested_revision;
        attempting_clients.insert(id);
    }
}

void Direct_registry::Impl::mark_root(const std::shared_ptr<Root>& root)
{
    root->resources_dirty = true;
    scan_roots.insert(root->id, root);
    reconcile_roots.insert(root->id, root);
}

void Direct_registry::Impl::retire_root(const std::shared_ptr<Root>& root)
{
    if (root->entry)
        retiring_entries.insert(root->entry->key, root->entry);
    if (root->parent)
        retiring_entries.insert(root->parent->key, root->parent);
    for (const auto& node : root->nodes)
        retire_node(*node);
    usage.pending_directories -= root->pending_nodes;
    usage.failed_directories -= root->failed_nodes;
    root->pending_nodes = 0;
    root->failed_nodes = 0;
    parent_schedule.erase({root->parent_check_at, root->id});
    scan_retry_schedule.erase({root->scan_retry_at, root->id});
    scan_roots.remove(root->id);
    reconcile_roots.remove(root->id);
    roots.remove(root->id);
}

void Direct_registry::Impl::retire_node(Node& node)
{
    if (node.active)
        node.active->store(false);
    scans.remove(node.scan_id);
    node.scan_id = 0;
    if (node.entry)
        retiring_entries.insert(node.entry->key, node.entry);
}

void Direct_registry::Impl::deliver(QList<Notification>& notifications, std::unique_lock<std::mutex>& lock)
{
    for (const auto& notification : std::as_const(notifications)) {
        if (!notification.client->attached.load())
            continue;
        ++notification.client->active_deliveries;
        publish_reads();
        lock.unlock();
        // A throwing client must not end the worker that serves every other client.
        try {
            notification.client->callback(notification.batch);
        } catch (const std::exception& failure) {
            report_callback_failure(QString::fromLocal8Bit(failure.what()));
        } catch (...) {
            report_callback_failure(QStringLiteral("unknown exception"));
        }
        lock.lock();
        --notification.client->active_deliveries;
        state_changed.notify_all();
    }
}

void Direct_registry::Impl::finish_attempts()
{
    for (const unsigned long long id : std::set<unsigned long long>(attempting_clients)) {
        const auto client = clients.value(id);
        if (!client) {
            attempting_clients.erase(id);
            continue;
        }
        bool all_attempted = true;
        for (const auto& root : std::as_const(client->roots))
            all_attempted = all_attempted && root->attempted;
        if (!all_attempted)
            continue;
        client->settled_revision = client->applied_revision;
        if (client->applied_revision >= client->requested_revision)
            attempting_clients.erase(id);
    }
    state_changed.notify_all();
}

long long Direct_registry::Impl::next_wait_timeout()
{
    constexpr long long no_deadline = std::numeric_limits<long long>::max();
    if (dirty || !scan_results.isEmpty() || !changed_clients.empty() || !scan_roots.isEmpty())
        return 0;
    const auto earliest = [](auto& schedule) {
        while (!schedule.empty() && schedule.begin()->second.expired())
            schedule.erase(schedule.begin());
        return schedule.empty() ? time_none : schedule.begin()->first.first;
    };
    const Time deadline =
        std::min({earliest(parent_schedule), earliest(scan_retry_schedule), earliest(native_schedule)});
    if (deadline == time_none)
        return no_deadline;
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max<long long>(remaining, 0);
}

void Direct_registry::Impl::refresh_resource_usage()
{
    usage.directories = static_cast<int>(entries.size());
    usage.registry_directories = usage.directories;
    usage.armed_directories = usage.armed_count;
    usage.unarmed_directories = usage.directories - usage.armed_directories;
    usage.threads = 2;
    const long long allocated = static_cast<long long>(native_drain.allocated_registrations());
    usage.stale_registrations = static_cast<int>(std::max<long long>(allocated - usage.armed_directories, 0));
    usage.native_bytes = native_drain.allocated_bytes();
    usage.plan_bytes = plan_budget->used.load();
    usage.scan_result_bytes = scan_result_bytes;
    const auto [jobs, threads] = scanner->resource_counts();
    usage.scan_jobs = jobs;
    usage.scan_threads = threads;
    usage.drain_counts = native_drain.resource_counts();
}

void Direct_registry::Impl::take_scan_result(Directory_scan_result result)
{
    std::unique_lock lock(mutex);
    const auto fits = [&] {
        if (scan_results.isEmpty())
            return true;
        return scan_results.size() < waiting_result_limit && result.bytes <= waiting_byte_limit &&
               scan_result_bytes + result.bytes <= waiting_byte_limit;
    };
    state_changed.wait(lock, [&] { return stopping || fits(); });
    if (stopping)
        return;
    const unsigned long long scan_id = result.scan_id;
    const unsigned long long bytes = result.bytes;
    try {
        scan_results.append(std::move(result));
        scan_result_bytes += bytes;
    } catch (const std::bad_alloc&) {
        const auto scan = scans.constFind(scan_id);
        if (scan != scans.constEnd()) {
            const auto root = scan->root.lock();
            const auto node = scan->node.lock();
            if (root && node && live(root) && node->scan_id == scan_id) {
                if (node->active)
                    node->active->store(false);
                node->scan_id = 0;
                node->complete = false;
                node->failed = true;
                node->error = QStringLiteral("Directory expansion result allocation failed");
                node->retry_at = Clock::now() + std::chrono::seconds(1);
                tally(*root, *node);
                root->continuity = 2;
                root->settled = false;
                mark_root(root);
                mark_read(root, true, 0);
                dirty = true;
            }
        }
        scans.remove(scan_id);
        state_changed.notify_all();
    }
    native_drain.wake();
    publish_reads();
}

}
