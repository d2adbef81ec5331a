/*
 * Keeps directory entries armed with the native watcher and turns the watcher's batches into
 * notifications for the roots that depend on them. A time-ordered schedule drives the arming of
 * unregistered entries and the identity checks of registered ones. Incoming changes are matched to
 * an entry by registration id, applied to that entry first, and then folded into one merged batch
 * per affected root. A lost registration resets the entry, discards the listings built on it and
 * queues another attempt. The caller's lock is released around the native calls that arm, verify
 * or retire, so entry and root state can change across them.
 */
#include "filesystem_observation/direct_native_backend.h"
#include "filesystem_observation/direct_registry_impl.h"

#include <QFileInfo>

#include <limits>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr int entries_per_call = 16;
// Serves both as the interval between identity checks of an armed entry and as the wait before an
// unarmed one is tried again.
constexpr auto native_delay = std::chrono::seconds(1);

bool structural(const Event& event, Watch_mode mode)
{
    // An event other than a plain change counts as structural in every mode unless its item is
    // known to be a file, so an unknown item type also leads to a relisting.
    if (event.kind != Event::changed && event.item_type != Event::file)
        return true;
    if (mode != Watch_mode::depth_limited)
        return false;
    // In depth-limited mode the .git name counts whatever the kind or item type, on either side of
    // a two-path event. Creating a file named .git is structural here, while creating notes.txt is
    // not.
    const QString git = QStringLiteral(".git");
    return QFileInfo(event.path).fileName() == git ||
           (!event.other_path.isEmpty() && QFileInfo(event.other_path).fileName() == git);
}

bool full_rescan(const Native_batch& batch)
{
    // A rescan marked entry_rescan asks for one directory to be listed again. Without that mark
    // the batch means events may be missing for everything it covers.
    return batch.rescan && !batch.entry_rescan;
}

}

void merge_into_accumulated(Native_batch& accumulated, const Native_batch& incoming)
{
    // An untouched accumulator takes the incoming batch whole, which also carries over its reason,
    // detail and other fields that the merge below leaves alone.
    if (accumulated.root.isEmpty() && accumulated.events.isEmpty() && !accumulated.rescan) {
        accumulated = incoming;
        return;
    }
    // A full rescan is sticky: once merged in, no later batch may narrow it to one entry. Entry
    // rescan plus full rescan gives full, full plus entry stays full, and entry plus a batch
    // without a rescan stays entry. This must run before rescan is updated, because full_rescan
    // reads the old value.
    if (full_rescan(accumulated))
        accumulated.entry_rescan = false;
    else
        accumulated.entry_rescan = incoming.rescan ? incoming.entry_rescan : true;
    accumulated.rescan = accumulated.rescan || incoming.rescan;
    // Duplicates are dropped and first-seen order is kept, since one event can reach a root
    // through more than one of its entries.
    for (const auto& event : incoming.events) {
        if (!accumulated.events.contains(event))
            accumulated.events.append(event);
    }
}

void Direct_registry::Impl::schedule_native(Entry& target, Time due)
{
    // The due time is part of the schedule key, so the old slot has to be erased before native_at
    // is overwritten. Otherwise the stale slot could no longer be found.
    native_schedule.erase({target.native_at, &target});
    target.native_at = due;
    if (due == time_none)
        return;
    // Only an entry that is still the registered one for its key gets a slot. One that was retired
    // or replaced is left unscheduled, although its native_at has changed.
    const auto held = entries.value(target.key);
    if (held && held.get() == &target)
        native_schedule.try_emplace({due, &target}, held);
}

bool Direct_registry::Impl::arm_native_entries(QMap<Key, std::shared_ptr<Entry>>& all_entries,
                                               std::unique_lock<std::mutex>& lock)
{
    if (all_entries.isEmpty()) {
        arming_now = time_zero;
        return false;
    }
    // The cut-off time is kept across calls until the pass is finished. Entries handled early are
    // rescheduled a second later, and a fresh cut-off on each call could pick them up again before
    // the rest had their turn.
    if (arming_now == time_zero)
        arming_now = Clock::now();
    bool changed = false;
    int handled = 0;
    while (!native_schedule.empty() && native_schedule.begin()->first.first <= arming_now) {
        // With 40 due entries, the calls handle 16, 16 and 8. The wake asks for another call, and
        // arming_now is deliberately not reset so that the same pass continues.
        if (handled == entries_per_call) {
            native_drain.wake();
            return changed;
        }
        const auto target = native_schedule.begin()->second.lock();
        // The slot is removed before the entry is examined. Each path below that keeps the entry
        // in use must therefore schedule it again, or it would never be verified or armed later.
        native_schedule.erase(native_schedule.begin());
        if (!target || all_entries.value(target->key) != target)
            continue;
        target->native_at = time_none;
        ++handled;
        const Time now = Clock::now();
        if (target->registration != 0) {
            // A slot can come up before the entry's own deadline. It is then moved to that
            // deadline without any native call.
            if (now < target->verify_at) {
                schedule_native(*target, target->verify_at);
                continue;
            }
            const unsigned long long registration = target->registration;
            publish_reads();
            lock.unlock();
            const bool same = native_drain.identity_matches(registration);
            lock.lock();
            // The next check is booked before a mismatch is handled. If the identity differs, lose
            // replaces this slot with one for the new arming attempt.
            target->verify_at = Clock::now() + native_delay;
            schedule_native(*target, target->verify_at);
            if (!same) {
                lose(*target, QStringLiteral("Directory identity changed"), lock, Coverage_state::failed);
                changed = true;
            }
            continue;
        }
        if (now < target->arm_at) {
            schedule_native(*target, target->arm_at);
            continue;
        }
        // The retry is booked before the attempt, so each failure path below can simply leave the
        // loop body. A success moves the slot to verify_at instead.
        target->arm_at = now + native_delay;
        schedule_native(*target, target->arm_at);
        const unsigned long long id = ++next_registration_id;
        const unsigned long long bytes = Direct_native_backend::registration_bytes(target->path);
        const unsigned long long allocated = native_drain.allocated_registrations();
        const unsigned long long allocated_bytes = native_drain.allocated_bytes();
        QString error;
        bool armed_now = false;
        if (allocated == std::numeric_limits<unsigned long>::max() ||
            allocated_bytes + bytes < allocated_bytes) {
            error = QStringLiteral("Native directory accounting overflow");
        } else if (limits.enforce_limits && allocated >= limits.native_registration_limit) {
            error = QStringLiteral("Native directory registration budget exhausted");
        } else if (limits.enforce_limits && (bytes > limits.native_memory_limit ||
                                             allocated_bytes > limits.native_memory_limit - bytes)) {
            // The size is compared with the limit first, so that the subtraction cannot wrap below
            // zero. With a limit of 100 and 30 bytes needed, 70 bytes already allocated pass and
            // 71 are refused.
            error = QStringLiteral("Native directory memory budget exhausted");
        } else {
            // The path is copied while the lock is held, because the entry must not be read during
            // the native call.
            const QString path = target->path;
            publish_reads();
            lock.unlock();
            armed_now = native_drain.arm(id, path, error);
            lock.lock();
        }
        // Read after the lock is taken again, so that it reflects what other threads did to the
        // entry while arm was running.
        const Coverage_state old_state = target->state;
        if (armed_now) {
            // Balanced by the decrements in lose and retire_entries, which run only for a non-zero
            // registration.
            ++usage.armed_count;
            target->registration = id;
            target->state = Coverage_state::covered;
            target->reason.clear();
            // The new generation differs from the one the nodes last saw, which makes start_scans
            // list the directory again now that it is armed.
            target->generation = take_generation();
            target->verify_at = Clock::now() + native_delay;
            schedule_native(*target, target->verify_at);
            entries_by_registration.insert(id, target);
            tally_entry(*target);
            mark_entry(*target, old_state == Coverage_state::failed);
            changed = true;
            continue;
        }
        target->state = Coverage_state::failed;
        // A repeated failure with the same text stays quiet. If the budget is exhausted for a
        // minute, the first attempt takes a new generation and marks the roots, and the later ones
        // change nothing.
        if (target->reason == error) {
            if (old_state != Coverage_state::failed) {
                tally_entry(*target);
                changed = true;
            }
            continue;
        }
        target->reason = error;
        target->generation = take_generation();
        tally_entry(*target);
        mark_entry(*target, false);
        changed = true;
    }
    arming_now = time_zero;
    return changed;
}

void Direct_registry::Impl::lose(Entry& target, const QString& reason, std::unique_lock<std::mutex>& lock,
                                 Coverage_state state)
{
    const Coverage_state old_state = target.state;
    const QString old_reason = target.reason;
    // Kept for the native retire call at the end, since the field is cleared long before that.
    const unsigned long long id = target.registration;
    if (id != 0)
        --usage.armed_count;
    target.registration = 0;
    // Losing a real registration is a failure whatever state the caller asked for. The state
    // argument counts only for an entry that was not registered.
    const Coverage_state new_state = id != 0 ? Coverage_state::failed : state;
    target.state = new_state;
    entries_by_registration.remove(id);
    target.reason = new_state == Coverage_state::failed ? reason : QString();
    const bool old_failed = old_state == Coverage_state::failed;
    const bool new_failed = new_state == Coverage_state::failed;
    // True when the entry enters or leaves the failed state, or stays failed with another reason.
    // Losing it twice for the same reason is not a new change for readers.
    const bool loss_changed = old_failed != new_failed || (new_failed && old_reason != target.reason);
    target.generation = take_generation();
    target.arm_at = Clock::now() + native_delay;
    schedule_native(target, target.arm_at);
    tally_entry(target);
    // A root that may have missed events loses continuity, and it looks for its parent directory
    // again at once if this entry was its own or its parent entry.
    const auto interested = interested_roots(target);
    for (const auto& root : interested) {
        if (new_failed)
            root->continuity = 2;
        mark_root(root);
        if (root->entry.get() == &target || root->parent.get() == &target)
            schedule_parent(root, time_zero);
        bool root_changed = false;
        if (const auto lost_node = root->nodes.value(target.key)) {
            // Clearing the shared flag signals the running scan, and removing its record makes
            // apply_scan discard any result that still arrives.
            if (lost_node->active)
                lost_node->active->store(false);
            scans.remove(lost_node->scan_id);
            lost_node->scan_id = 0;
            lost_node->complete = false;
            lost_node->children.clear();
            tally(*root, *lost_node);
            // Nodes below the lost directory came from listings that can no longer be relied on.
            // They are dropped here and found again when the directory is armed and scanned, and a
            // dropped failure counts as a change for the root.
            for (auto it = root->nodes.begin(); it != root->nodes.end();) {
                if (it.value() != lost_node && path_name::is_ancestor_of_key(target.path, it.key())) {
                    if (!it.value()->error.isEmpty() || it.value()->entry->state == Coverage_state::failed)
                        root_changed = true;
                    it = erase_node(*root, it);
                } else {
                    ++it;
                }
            }
            root->settled = false;
            mark_root(root);
        }
        mark_read(root, loss_changed || root_changed, target.generation);
    }
    // The native call comes last because it needs the lock released. By then the id is gone from
    // the entry and from the index, so a late change for it finds no entry in ingest.
    if (id != 0) {
        publish_reads();
        lock.unlock();
        native_drain.retire(id);
        lock.lock();
    }
}

void Direct_registry::Impl::mark_entry(const Entry& target, bool full)
{
    for (const auto& root : interested_roots(target)) {
        mark_root(root);
        // A failed entry breaks continuity for its roots and forces a full read update even when
        // the caller passed false.
        if (target.state == Coverage_state::failed)
            root->continuity = 2;
        if (full || target.state == Coverage_state::failed)
            mark_read(root, true, target.generation);
    }
}

QMap<unsigned long long, std::shared_ptr<Direct_registry::Impl::Root>>
Direct_registry::Impl::interested_roots(const Entry& target) const
{
    // Keyed by root id, so a root linked to the entry more than once appears once and the order is
    // stable.
    QMap<unsigned long long, std::shared_ptr<Root>> result;
    for (const Link* link = target.links; link; link = link->next) {
        const auto root = link->root.lock();
        if (!root)
            continue;
        if (live(root)) {
            result.insert(root->id, root);
            continue;
        }
        // A replaced root is kept by its client until the new roots are armed. Events reaching it
        // in the meantime are redirected to the client's current roots that cover the path, so the
        // switch does not lose them.
        const auto client = root->client.lock();
        if (!client || !client->attached.load() || !client->replaced_roots.contains(root))
            continue;
        for (const auto& current : client->roots) {
            if (path_name::is_within_key(target.path, current->key))
                result.insert(current->id, current);
        }
    }
    return result;
}

bool Direct_registry::Impl::ingest(const QList<Direct_change>& changes, QList<Notification>& notifications,
                                   std::unique_lock<std::mutex>& lock)
{
    bool changed = false;
    for (const auto& change : changes) {
        // A change can outlive its registration. The lookup and the comparison of ids drop those
        // that refer to a retired or re-armed entry.
        const auto target = entries_by_registration.value(change.registration_id).lock();
        if (!target || target->registration != change.registration_id)
            continue;
        // Changes are applied one at a time and in order. Handling a loss can release the lock, so
        // each following change is looked up afresh.
        std::map<Entry*, Logical_change> one;
        one.emplace(target.get(), Logical_change{target, change.batch, change.lost});
        changed = ingest_logical_changes(one, notifications, lock) || changed;
    }
    return changed;
}

bool Direct_registry::Impl::ingest_logical_changes(const std::map<Entry*, Logical_change>& changes,
                                                   QList<Notification>& notifications,
                                                   std::unique_lock<std::mutex>& lock)
{
    bool changed = false;
    // Entries are brought up to date before any root is examined, because the relisting requested
    // below relies on their new state and generation.
    for (const auto& [address, change] : changes) {
        if (change.lost) {
            lose(*change.entry, change.batch.detail, lock, Coverage_state::failed);
            changed = true;
        } else if (full_rescan(change.batch)) {
            change.entry->generation = take_generation();
            tally_entry(*change.entry);
            mark_entry(*change.entry, false);
            changed = true;
        }
    }
    QMap<unsigned long long, std::shared_ptr<Root>> affected;
    for (const auto& [address, change] : changes)
        affected.insert(interested_roots(*change.entry));
    for (const auto& root : std::as_const(affected)) {
        // A loss handled above may have released the lock, so a root collected here is checked
        // before use.
        if (!live(root))
            continue;
        Native_batch accumulated;
        // Walks whichever side is smaller. One change against 500 nodes takes a single key lookup,
        // while 500 changes against 3 nodes take three lookups in the change map.
        if (static_cast<qsizetype>(changes.size()) >= root->nodes.size()) {
            for (auto it = root->nodes.begin(); it != root->nodes.end(); ++it) {
                const auto found = changes.find(it.value()->entry.get());
                if (found != changes.end())
                    apply_node_change(root, found->second, it.value().get(), accumulated, changed);
            }
        } else {
            for (const auto& [address, change] : changes) {
                if (const auto node = root->nodes.value(change.entry->key))
                    apply_node_change(root, change, node.get(), accumulated, changed);
            }
        }
        // A root without a node for its own directory, such as an interest-only one, still has to
        // receive the events of that directory. The null node means that there is nothing to
        // relist.
        if (!root->nodes.contains(root->entry->key)) {
            const auto own = changes.find(root->entry.get());
            if (own != changes.end())
                apply_node_change(root, own->second, nullptr, accumulated, changed);
        }
        for (const auto& [address, change] : changes) {
            if (path_name::is_within_key(change.entry->path, root->key))
                root->continuity = 2;
        }
        // The parent is watched to notice the root itself appearing, vanishing or moving. When
        // both are the same entry, its events have already been merged above.
        if (root->parent && root->parent != root->entry) {
            const auto parent_change = changes.find(root->parent.get());
            if (parent_change != changes.end()) {
                const Native_batch& batch = parent_change->second.batch;
                const auto above = [&](const Event& event) {
                    return (!event.path.isEmpty() && path_name::is_ancestor_of_key(event.path, root->key)) ||
                           (!event.other_path.isEmpty() &&
                            path_name::is_ancestor_of_key(event.other_path, root->key));
                };
                bool concerns = full_rescan(batch);
                for (const auto& event : batch.events)
                    concerns = concerns || above(event);
                // For a root /a/b/c, an event on /a/b matters and one on /a/x does not. A plain
                // change to /a/b only breaks continuity and forces a check, whereas a removal or
                // rename is also passed on.
                if (concerns) {
                    root->continuity = 2;
                    Native_batch copy = batch;
                    copy.events.clear();
                    for (const auto& event : batch.events) {
                        if (event.kind != Event::changed && above(event))
                            copy.events.append(event);
                    }
                    if (full_rescan(batch) || !copy.events.isEmpty()) {
                        merge_into_accumulated(accumulated, copy);
                        mark_root(root);
                        schedule_parent(root, time_zero);
                        changed = true;
                    }
                    // Both deadlines are cleared because the entry may be registered or not.
                    // arm_native_entries then checks or arms it at once instead of waiting out the
                    // delay.
                    root->entry->verify_at = time_zero;
                    root->entry->arm_at = time_zero;
                    schedule_native(*root->entry, time_zero);
                }
            }
        }
        // The merged batch may carry the root of one entry's directory, so root, scope and
        // revision are rewritten to those of the observed root before delivery.
        if (!accumulated.root.isEmpty() || accumulated.rescan || !accumulated.events.isEmpty()) {
            accumulated.root = root->path;
            accumulated.scope = root->path;
            accumulated.coverage_revision = root->revision;
            notify_root(root, accumulated, notifications);
        }
    }
    return changed;
}

void Direct_registry::Impl::apply_node_change(const std::shared_ptr<Root>& root, const Logical_change& change,
                                              Node* node, Native_batch& accumulated, bool& changed)
{
    root->continuity = 2;
    Native_batch copy = change.batch;
    if (node) {
        bool relist = copy.rescan;
        if (!relist) {
            for (const auto& event : copy.events)
                relist = relist || structural(event, root->mode);
            // The added rescan is limited to this entry, which keeps full_rescan false for a batch
            // that only held structural events. A rescan that arrived as full is left full.
            if (relist)
                copy.entry_rescan = true;
        }
        if (relist) {
            copy.rescan = true;
            request_node_rescan(root, *node);
            changed = true;
        }
    }
    merge_into_accumulated(accumulated, copy);
}

}
