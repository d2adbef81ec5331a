/*
 * Expands roots into directory trees by background scans and reports coverage to clients.
 * start_scans creates the top node, visits nodes that need work and submits listings for armed
 * directories. apply_scans takes the results back, checks that the directory is still the one
 * listed, adds nodes for new children and prunes those that vanished. reconcile then decides
 * whether a root's coverage has changed enough to need a new revision and a notification. Failures
 * are stored on the node or root and retried after a delay, and they break the root's continuity.
 */
#include "filesystem_observation/direct_registry_impl.h"

#include <new>
#include <optional>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr int scans_per_root = 4;
// Bounds the work done by one apply_scans call, so a long queue cannot hold up the caller's other
// duties.
constexpr int results_per_call = 8;
constexpr auto retry_delay = std::chrono::seconds(1);

QString allocation_failed()
{
    return QStringLiteral("Directory observation plan allocation failed");
}

}

void Direct_registry::Impl::schedule_scan_retry(const std::shared_ptr<Root>& root, Time due)
{
    // Time and id together are the key, so the old slot is erased first. A due time of time_none
    // leaves the root without a retry.
    scan_retry_schedule.erase({root->scan_retry_at, root->id});
    root->scan_retry_at = due;
    if (due != time_none)
        scan_retry_schedule.try_emplace({due, root->id}, root);
}

void Direct_registry::Impl::request_node_rescan(const std::shared_ptr<Root>& root, Node& node)
{
    // A running scan may already have passed the place that changed. The flag makes apply_scan
    // leave the node incomplete when that scan ends, so that another one follows.
    if (node.scan_id != 0)
        node.rescan = true;
    node.complete = false;
    root->settled = false;
    mark_read(root, false, 0);
    // Clears any back-off from an earlier failure, because new events are a reason to look again
    // at once.
    node.retry_at = time_zero;
    tally(*root, node);
    mark_root(root);
}

void Direct_registry::Impl::start_scans()
{
    QMap<unsigned long long, std::weak_ptr<Root>> pass;
    pass.swap(scan_roots);
    QList<std::weak_ptr<Root>> ordered;
    // Starts after the root that last had a scan submitted and wraps around, so one busy root
    // cannot take the budget each time. With roots 1, 2 and 3 and the cursor at 2, the order is 3,
    // 1, 2.
    for (auto it = pass.upperBound(scan_cursor); it != pass.end(); ++it)
        ordered.append(it.value());
    for (auto it = pass.begin(); it != pass.end() && it.key() <= scan_cursor; ++it)
        ordered.append(it.value());
    QList<std::shared_ptr<Root>> touched;
    QList<bool> changes;
    for (const auto& weak : ordered) {
        const auto root = weak.lock();
        if (!root || !live(root) || root->mode == Watch_mode::interest_only)
            continue;
        const QString failure_before = root->failure;
        bool changed = false;
        // The retry slot is cleared for this visit and set again from the earliest node deadline
        // found in the loop.
        scan_retry_schedule.erase({root->scan_retry_at, root->id});
        root->scan_retry_at = time_none;
        Time next_due = time_none;
        const Time now = Clock::now();
        touched.append(root);
        // A root without nodes first needs one for its own directory. If that fails, the whole
        // root is marked failed and tried again after retry_delay.
        if (root->nodes.isEmpty()) {
            if (now < root->top_retry_at) {
                schedule_scan_retry(root, root->top_retry_at);
                changes.append(root->failure != failure_before);
                continue;
            }
            QString error = QStringLiteral("Directory expansion memory budget exhausted");
            std::shared_ptr<Node> top;
            try {
                top = make_node(root, root->entry, 0, root->policy, error);
                if (top)
                    root->nodes.insert(root->key, top);
            } catch (const std::bad_alloc&) {
                top.reset();
                error = allocation_failed();
            }
            if (top) {
                tally(*root, *top);
                root->top_failed = false;
                root->failure.clear();
            } else {
                root->top_failed = true;
                root->failure = error;
                root->continuity = 2;
                root->top_retry_at = now + retry_delay;
                schedule_scan_retry(root, root->top_retry_at);
                mark_root(root);
                changes.append(root->failure != failure_before);
                continue;
            }
        }
        int in_flight = scans.isEmpty() ? 0 : root->tally.in_flight;
        // Ready nodes past the scan limit would only wait, except where the depth limit
        // completes them.
        const bool depth_limited = root->mode == Watch_mode::depth_limited;
        std::optional<Key> visited;
        // Merges two sorted key sets and continues from the last key rather than an iterator,
        // because tally can move nodes between the sets during the loop. With moved {b, d} and
        // ready {a, d}, the visits are a, b and d, and d is visited once.
        for (;;) {
            const auto after = [&](const std::set<Key>& set) {
                return visited ? set.upper_bound(*visited) : set.begin();
            };
            const auto next_moved = after(root->moved);
            const auto next_ready =
                in_flight < scans_per_root || depth_limited ? after(root->ready) : root->ready.end();
            const bool take_moved = next_moved != root->moved.end() &&
                                    (next_ready == root->ready.end() || *next_moved < *next_ready);
            if (!take_moved && next_ready == root->ready.end())
                break;
            visited = take_moved ? *next_moved : *next_ready;
            const auto node = root->nodes.value(*visited);
            // The entry was armed, lost or overflowed since the node last looked, so its listing
            // is out of date.
            if (node->seen_generation != node->entry->generation) {
                node->seen_generation = node->entry->generation;
                request_node_rescan(root, *node);
            }
            // A directory is scanned only once it is armed, so that no change between the
            // listing and the arming goes unseen.
            if (node->entry->registration != 0) {
                // With a depth of 2, a node at depth 2 is watched but never listed, so being armed
                // is enough to make it complete.
                if (depth_limited && node->depth >= root->depth)
                    node->complete = true;
                if (!node->complete && node->scan_id == 0 && in_flight < scans_per_root) {
                    if (now < node->retry_at)
                        next_due = std::min(next_due, node->retry_at);
                    else
                        start_node_scan(root, node, in_flight, next_due, changed);
                }
            }
            tally(*root, *node);
        }
        // Settled means that no node waits for arming and none for a listing. reconcile needs this
        // before it reports coverage as armed.
        const bool done = root->tally.unarmed == 0 && root->tally.pending == 0;
        schedule_scan_retry(root, next_due);
        refresh_root_resources(root);
        if (root->settled != done) {
            root->settled = done;
            mark_root(root);
            dirty = true;
        }
        changes.append(changed || root->failure != failure_before);
    }
    // Every path that adds to touched also adds one value to changes, and the two lists must stay
    // in step. The read updates are made together after all roots have been visited.
    for (qsizetype i = 0; i < touched.size(); ++i)
        mark_read(touched.at(i), changes.value(i), 0);
}

void Direct_registry::Impl::start_node_scan(const std::shared_ptr<Root>& root,
                                            const std::shared_ptr<Node>& scanned_node, int& in_flight,
                                            Time& next_due, bool& changed)
{
    Node& node = *scanned_node;
    QString error = QStringLiteral("Directory scan memory budget exhausted");
    // The job has its own charge, apart from the node's, which moves into the request on
    // submission.
    auto job_charge = reserve_plan(directory_scan_job_bytes(root->path, node.entry->path), error);
    if (job_charge) {
        unsigned long long scan_id = 0;
        try {
            scan_id = ++next_scan_id;
            error.clear();
            auto active = std::make_shared<std::atomic<bool>>(true);
            // The record keeps the generation at submission, so apply_scan can tell whether the
            // entry changed while the listing ran. It is removed again if the scanner refuses the
            // job or an allocation fails.
            scans.insert(scan_id, Scan{root, scanned_node, node.entry->generation, true});
            Directory_scan_request request;
            request.scan_id = scan_id;
            const auto client = root->client.lock();
            request.owner = client ? client->id : 0;
            request.node_charge = node.charge;
            request.job_charge = std::move(job_charge);
            request.root_path = root->path;
            request.directory = node.entry->path;
            request.filter = root->filter;
            request.active = active;
            request.policy = node.policy;
            request.enforce_limits = limits.enforce_limits;
            if (scanner->submit(std::move(request), error)) {
                // The cursor advances only on a successful submission, so roots that had nothing
                // to scan do not shift the rotation.
                scan_cursor = root->id;
                node.scan_id = scan_id;
                node.active = std::move(active);
                node.failed = false;
                // Collects the children seen by this scan across all its partial results.
                // Leftovers from an earlier scan would hide directories that have vanished.
                node.scanned.clear();
                ++in_flight;
                return;
            }
            scans.remove(scan_id);
        } catch (const std::bad_alloc&) {
            scans.remove(scan_id);
            error = allocation_failed();
        }
    }
    // Reached by a refused budget, a refused submission and a failed allocation alike. Readers are
    // told of a change only when the error text differs, so retries with the same outcome stay
    // quiet.
    node.failed = true;
    if (node.error != error)
        changed = true;
    node.error = error;
    root->continuity = 2;
    node.retry_at = Clock::now() + retry_delay;
    next_due = std::min(next_due, node.retry_at);
}

void Direct_registry::Impl::apply_scans(std::unique_lock<std::mutex>& lock)
{
    int applied = 0;
    while (!scan_results.isEmpty()) {
        Directory_scan_result result = scan_results.takeFirst();
        // The bytes are given back and waiters are woken before the result is applied, since
        // applying it may release the lock.
        scan_result_bytes -= result.bytes;
        state_changed.notify_all();
        apply_scan(std::move(result), lock);
        // With 20 results queued, the calls apply 8, 8 and 4. The wake makes sure the remainder is
        // picked up without a new event.
        if (++applied == results_per_call && !scan_results.isEmpty()) {
            native_drain.wake();
            return;
        }
    }
}

void Direct_registry::Impl::apply_scan(Directory_scan_result result, std::unique_lock<std::mutex>& lock)
{
    // A result without a record belongs to a scan that was cancelled or replaced, and is dropped.
    const auto found = scans.constFind(result.scan_id);
    if (found == scans.constEnd())
        return;
    const auto root = found->root.lock();
    const auto node = found->node.lock();
    if (!root || !live(root) || !node || node->scan_id != result.scan_id) {
        scans.remove(result.scan_id);
        return;
    }
    const QString error_before = node->error;
    bool changed = false;
    const auto finish = [&] {
        tally(*root, *node);
        mark_read(root, changed || node->error != error_before, 0);
    };
    // The entry changed after the scan was submitted, so its listing may lack recent changes. The
    // scan is stopped and forgotten before the rescan is requested, which lets start_scans submit
    // a new one.
    if (found->generation != node->entry->generation) {
        node->active->store(false);
        node->scan_id = 0;
        scans.remove(result.scan_id);
        node->rescan = false;
        request_node_rescan(root, *node);
        finish();
        return;
    }
    const unsigned long long registration = node->entry->registration;
    publish_reads();
    lock.unlock();
    // Confirms that the path still leads to the watched directory. If another took its place
    // during the listing, the children found belong to that one.
    const bool same_directory = native_drain.identity_matches(registration);
    lock.lock();
    if (!live(root)) {
        scans.remove(result.scan_id);
        finish();
        return;
    }
    if (!same_directory) {
        if (node->active)
            node->active->store(false);
        node->scan_id = 0;
        scans.remove(result.scan_id);
        node->error = QStringLiteral("Directory identity changed during expansion");
        root->continuity = 2;
        node->retry_at = Clock::now() + retry_delay;
        mark_root(root);
        finish();
        return;
    }
    if (result.policy)
        node->policy = result.policy;
    // Looked up again because the lock was released: the scan may have been cancelled, and the
    // earlier iterator may no longer be valid.
    const auto scan = scans.find(result.scan_id);
    if (scan == scans.end() || node->scan_id != result.scan_id) {
        finish();
        return;
    }
    mark_root(root);
    // One scan can deliver several partial results. Only the first may clear the old error, or a
    // later part would erase an error reported by an earlier one.
    const bool first = std::exchange(scan->first, false);
    if (first && result.error.isEmpty() && !result.filter_pending)
        node->error.clear();
    for (const auto& candidate : std::as_const(result.candidates)) {
        try {
            if (root->nodes.contains(candidate.key)) {
                // A child that already has a node keeps it together with its subtree, and is noted
                // as seen so that the pruning below spares it.
                node->scanned.insert(candidate.key);
                continue;
            }
            QString error = QStringLiteral("Directory expansion memory budget exhausted");
            const auto candidate_entry = entry(candidate.path, candidate.key);
            const auto made = make_node(root, candidate_entry, node->depth + 1, candidate.policy, error);
            if (!made) {
                // The child is left out but the others are still added. The error makes the parent
                // incomplete, so the listing is repeated later.
                node->failed = true;
                node->error = error;
                continue;
            }
            node->scanned.insert(candidate.key);
            root->nodes.insert(candidate.key, made);
            tally(*root, *made);
            root->settled = false;
            // The entry may be shared with another root and have failed already, in which case
            // this root becomes failed along with it.
            if (candidate_entry->state == Coverage_state::failed)
                changed = true;
            mark_root(root);
        } catch (const std::bad_alloc&) {
            node->failed = true;
            node->error = allocation_failed();
        }
    }
    if (!result.error.isEmpty())
        node->error = result.error;
    node->filter_pending = result.filter_pending;
    if (result.filter_pending)
        root->settled = false;
    if (!node->error.isEmpty())
        root->continuity = 2;
    if (result.complete) {
        scans.remove(result.scan_id);
        node->scan_id = 0;
        // Children are pruned only after a full listing without errors. In a partial one, a
        // missing name does not prove that the directory is gone.
        if (result.error.isEmpty() && !result.filter_pending) {
            for (const Key& child : node->children) {
                if (node->scanned.count(child) != 0)
                    continue;
                const auto gone = root->nodes.value(child);
                if (!gone)
                    continue;
                const QString gone_path = gone->entry->path;
                // Nodes are held in one flat map, so the subtree of a vanished child is found by
                // comparing keys with its path.
                for (auto it = root->nodes.begin(); it != root->nodes.end();) {
                    if (it.value() != node && path_name::is_ancestor_of_key(gone_path, it.key())) {
                        if (!it.value()->error.isEmpty() ||
                            it.value()->entry->state == Coverage_state::failed)
                            changed = true;
                        it = erase_node(*root, it);
                    } else {
                        ++it;
                    }
                }
            }
            node->children = node->scanned;
        }
        // An error or an undecided filter leaves the node incomplete and puts off the next listing
        // by retry_delay.
        if (!node->error.isEmpty() || node->filter_pending) {
            node->complete = false;
            node->rescan = false;
            node->retry_at = Clock::now() + retry_delay;
        } else {
            // A rescan requested during the scan keeps the node incomplete with no delay, so a new
            // listing starts right away.
            node->complete = !node->rescan;
            node->rescan = false;
            node->retry_at = time_zero;
        }
        mark_root(root);
    }
    finish();
}

void Direct_registry::Impl::reconcile(QList<Notification>& notifications, bool full)
{
    QMap<unsigned long long, std::weak_ptr<Root>> pass;
    pass.swap(reconcile_roots);
    for (const auto& weak : std::as_const(pass)) {
        const auto root = weak.lock();
        if (!root || !live(root))
            continue;
        refresh_root_resources(root);
        // Degraded covers a failed root and one whose filter has not decided yet. Both are worth
        // reporting, but neither counts as armed.
        const bool degraded = root->read_state == Coverage_state::failed || root->tally.filter_pending > 0;
        if (root->read_state == Coverage_state::failed)
            root->continuity = 2;
        const bool is_armed = armed(*root) && root->settled && !degraded;
        if (is_armed || degraded)
            root->attempted = true;
        // The first report waits until coverage is either armed or known to be degraded. Later
        // ones are also made when a root that was armed no longer is.
        const bool goes_on =
            root->revision == 0 ? root->attempted : (root->coverage_armed || is_armed || degraded);
        if (!goes_on) {
            mark_read(root, false, 0);
            continue;
        }
        const unsigned long long parent_generation = root->parent ? root->parent->generation : 0;
        // The newest generation among the root's entry, its parent and its nodes shows whether
        // anything has happened since the last notification.
        unsigned long long top_generation = std::max(root->entry->generation, parent_generation);
        if (!root->tally.generations.empty())
            top_generation = std::max(top_generation, root->tally.generations.rbegin()->first);
        if (root->revision != 0 && root->read_revision <= root->revision) {
            // A root that stays degraded for the same reason and with no newer generation is not
            // reported again, which keeps periodic retries from repeating the message.
            if (degraded && !is_armed && !root->coverage_armed &&
                top_generation == root->notified_generation &&
                reconciliation(*root).detail == root->notified_reason) {
                mark_read(root, false, 0);
                continue;
            }
            if (root->notified_entry_generation == root->entry->generation &&
                root->notified_parent_generation == parent_generation && !degraded &&
                top_generation <= root->notified_generation && root->coverage_armed == is_armed) {
                mark_read(root, false, 0);
                continue;
            }
        }
        root->notified_entry_generation = root->entry->generation;
        root->notified_parent_generation = parent_generation;
        // Revision and armed flag are stored before the batch is built, because reconciliation
        // copies them from the root.
        root->revision = take_generation();
        root->coverage_armed = is_armed;
        mark_read(root, false, 0);
        const Native_batch batch = reconciliation(*root);
        root->notified_generation = top_generation;
        root->notified_reason = root->coverage_armed ? QString() : batch.detail;
        notify_root(root, batch, notifications);
    }
    for (const unsigned long long id : attempting_clients) {
        const auto client = clients.value(id);
        if (!client || !full)
            continue;
        // A client that changed its roots is sent the current state of each root reported before,
        // unless this pass has already queued a batch for it. Roots with revision 0 are left to
        // their first regular report.
        if (client->roots_changed) {
            for (const auto& root : std::as_const(client->roots)) {
                if (root->revision == 0)
                    continue;
                bool queued = false;
                for (const auto& notification : std::as_const(notifications))
                    queued =
                        queued || (notification.client == client && notification.batch.root == root->path);
                if (!queued)
                    notifications.append({client, reconciliation(*root)});
            }
            client->roots_changed = false;
        }
        client->applied_revision = client->planned_revision;
    }
    refresh_resource_usage();
    state_changed.notify_all();
}

Native_batch Direct_registry::Impl::reconciliation(const Root& root) const
{
    Native_batch batch;
    batch.root = root.path;
    batch.scope = root.path;
    batch.coverage_revision = root.revision;
    batch.rescan = true;
    if (root.read_state == Coverage_state::failed) {
        batch.reason = Native_reason::coverage_failed;
        batch.detail = root.read_reason;
    } else {
        batch.reason = Native_reason::registration_changed;
        batch.detail = root.coverage_armed
                           ? QStringLiteral("Native directory coverage armed; reconciliation required")
                           : QStringLiteral("Directory observation coverage is pending");
    }
    // A failure takes precedence over an undecided filter, so this replaces the reason only while
    // the root is pending.
    if (root.read_state == Coverage_state::pending && root.tally.filter_pending > 0) {
        batch.reason = Native_reason::eligibility_pending;
        batch.detail = QStringLiteral("Directory eligibility is pending");
    }
    // Continuity 0 reports armed coverage, 1 reports changed eligibility, and 2, which is set
    // wherever events may have been missed, leaves both flags false.
    batch.eligibility_changed = root.continuity == 1;
    batch.coverage_armed = root.continuity == 0;
    return batch;
}

void Direct_registry::Impl::notify_root(const std::shared_ptr<Root>& root, const Native_batch& batch,
                                        QList<Notification>& notifications)
{
    const auto client = root->client.lock();
    // A client can detach and a root can be retired before delivery, so both are checked when the
    // notification is queued.
    if (client && client->attached.load() && live(root))
        notifications.append({client, batch});
}

}
