/*
 * Builds and maintains the plan of what is observed: shared directory entries, the nodes that tie
 * them to roots, and the parent directory each root depends on. Entries are shared by key and
 * retired once nothing but the registry holds them. Nodes are charged to a memory budget before
 * they are allocated. When a client changes its roots, the replaced ones stay in service until the
 * new ones are armed, or until keeping both would exceed the limits. File system lookups and
 * native retirement run with the lock released, so liveness is checked again where a root is used
 * afterwards.
 */
#include "filesystem_observation/direct_native_backend.h"
#include "filesystem_observation/direct_registry_impl.h"

#include <QFileInfo>

#include <limits>
#include <new>

namespace qvx::filesystem_observation::detail {

namespace {

// Fixed part of the charge for one node; make_node adds the parts that depend on path and key
// length.
constexpr unsigned long long node_base_bytes = 698;

unsigned long long string_capacity(const QString& text)
{
    // Counts the characters reserved rather than those in use, since the charge is for memory
    // held. The caller doubles it because QString stores two bytes per unit.
    return text.isNull() ? 0 : static_cast<unsigned long long>(text.capacity());
}

// The nearest existing directory at or above the one that contains the path.
QString nearest_existing_parent(const QString& path)
{
    QString current = QFileInfo(path).absolutePath();
    // For /a/b/c where only /a exists, the search starts at /a/b and stops at /a. It also stops
    // where a path is its own parent, which would otherwise loop forever.
    while (!QFileInfo(current).isDir()) {
        const QString up = QFileInfo(current).absolutePath();
        if (up == current)
            break;
        current = up;
    }
    return path_name::normalized(current);
}

}

std::shared_ptr<Direct_registry::Impl::Entry> Direct_registry::Impl::entry(const QString& path,
                                                                           const Key& key)
{
    // An entry is shared by every root that needs the directory. A later caller with another
    // spelling of the same key gets the first path.
    if (const auto found = entries.value(key))
        return found;
    auto made = std::make_shared<Entry>();
    made->path = path;
    made->key = key;
    made->generation = take_generation();
    entries.insert(key, made);
    // Queued for retirement from the start, so an entry whose node could not be made is cleaned up
    // by the next retire_entries. A linked entry is skipped there.
    retiring_entries.insert(key, made);
    // Has to follow the insertion into entries, because schedule_native ignores an entry that is
    // not found there.
    schedule_native(*made, time_zero);
    return made;
}

std::shared_ptr<Direct_registry::Impl::Node>
Direct_registry::Impl::make_node(const std::shared_ptr<Root>& root, const std::shared_ptr<Entry>& node_entry,
                                 int depth, std::shared_ptr<path_name::Policy_epoch> policy, QString& error)
{
    const unsigned long long bytes = node_base_bytes + 2 * string_capacity(node_entry->path) +
                                     directory_plan_policy_bytes(node_entry->path) +
                                     3 * directory_plan_key_bytes(node_entry->key);
    // The budget is taken before any allocation, so a refusal leaves nothing to undo. The node
    // then holds the charge for as long as it lives.
    auto charge = reserve_plan(bytes, error);
    if (!charge)
        return nullptr;
    std::shared_ptr<Node> node;
    try {
        node = std::make_shared<Node>();
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Directory observation plan allocation failed");
        return nullptr;
    }
    node->charge = std::move(charge);
    node->entry = node_entry;
    node->policy = std::move(policy);
    node->depth = depth;
    // Linked last, when nothing more can fail here. The link is what lets interested_roots get
    // from the entry back to this root.
    node->link.push(*node_entry, root);
    return node;
}

std::shared_ptr<Plan_charge> Direct_registry::Impl::reserve_plan(unsigned long long bytes, QString& error)
{
    // The namespace is spelled out because the plain name would call this member function again.
    return detail::reserve_plan(plan_budget, bytes, limits.enforce_limits, error);
}

void Direct_registry::Impl::refresh_root_resources(const std::shared_ptr<Root>& root)
{
    if (!root->resources_dirty)
        return;
    // The totals cover all roots, so this root's old share is taken out before the new one is
    // added. If its pending count falls from 5 to 3, a total of 20 becomes 18.
    usage.pending_directories -= root->pending_nodes;
    usage.failed_directories -= root->failed_nodes;
    root->pending_nodes = root->tally.pending;
    root->failed_nodes = root->tally.errors;
    root->node_failed = root->tally.failed > 0;
    usage.pending_directories += root->pending_nodes;
    usage.failed_directories += root->failed_nodes;
    root->resources_dirty = false;
}

void Direct_registry::Impl::schedule_parent(const std::shared_ptr<Root>& root, Time due)
{
    // The old time and id form the key of the existing slot, which must go before the time
    // changes, or the root would be scheduled twice.
    parent_schedule.erase({root->parent_check_at, root->id});
    root->parent_check_at = due;
    parent_schedule.try_emplace({due, root->id}, root);
}

bool Direct_registry::Impl::update_parents(std::unique_lock<std::mutex>& lock)
{
    // Fixed for the whole call. Roots are put back one second later, so the loop ends instead of
    // following the clock.
    const Time pass_time = Clock::now();
    bool changed = false;
    while (!parent_schedule.empty() && parent_schedule.begin()->first.first <= pass_time) {
        const auto root = parent_schedule.begin()->second.lock();
        parent_schedule.erase(parent_schedule.begin());
        if (!root || !live(root))
            continue;
        // Path and policy are copied so that the directory lookup can run without the lock and
        // without touching the root.
        const QString interest = root->path;
        const auto policy = root->policy;
        publish_reads();
        lock.unlock();
        const QString parent_path = nearest_existing_parent(interest);
        const Key parent_key = policy->key(parent_path);
        lock.lock();
        // The root may have been retired during the lookup. Its slot is already gone, so leaving
        // here ends its parent checks for good.
        if (!live(root))
            continue;
        const auto parent_entry = entry(parent_path, parent_key);
        if (parent_entry != root->parent) {
            // Moving to or from a failed parent can change what readers see as the root's state,
            // so it asks for a full read update.
            const bool full = parent_entry->state == Coverage_state::failed ||
                              (root->parent && root->parent->state == Coverage_state::failed);
            // The old parent may now be unused, so it is offered for retirement. It survives if
            // other roots or nodes still need it.
            if (root->parent)
                retiring_entries.insert(root->parent->key, root->parent);
            root->parent = parent_entry;
            root->parent_link.push(*parent_entry, root);
            mark_root(root);
            mark_read(root, full, 0);
            changed = true;
        }
        schedule_parent(root, Clock::now() + std::chrono::seconds(1));
    }
    return changed;
}

void Direct_registry::Impl::retire_entries(std::unique_lock<std::mutex>& lock)
{
    // Taking the queue away first lets other threads add entries while the lock is released,
    // without disturbing this walk.
    QMap<Key, std::weak_ptr<Entry>> candidates;
    candidates.swap(retiring_entries);
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        const auto candidate = it.value().lock();
        // Held by entries and by this local reference only.
        if (!candidate || candidate.use_count() != 2 || candidate->links)
            continue;
        // The entry is removed from every index before the lock is released, so no other thread
        // can find it while its native registration is being given up.
        const unsigned long long id = candidate->registration;
        if (id != 0)
            --usage.armed_count;
        candidate->registration = 0;
        native_schedule.erase({candidate->native_at, candidate.get()});
        entries_by_registration.remove(id);
        entries.remove(candidate->key);
        if (id != 0) {
            publish_reads();
            lock.unlock();
            native_drain.retire(id);
            lock.lock();
        }
    }
}

void Direct_registry::Impl::release_replaced_roots()
{
    const auto release = [this](Client& client) {
        if (!client.replaced_roots.isEmpty())
            dirty = true;
        for (const auto& root : client.replaced_roots)
            retire_root(root);
        client.replaced_roots.clear();
        replacing_clients.erase(client.id);
    };
    bool waiting = false;
    // Walks a copy, because both release and the branch for a vanished client erase from the
    // original set.
    for (const unsigned long long id : std::set<unsigned long long>(replacing_clients)) {
        const auto client = clients.value(id);
        if (!client) {
            replacing_clients.erase(id);
            continue;
        }
        // Old roots are dropped only when every new root is armed, which avoids a gap in coverage
        // during the switch.
        bool all_armed = true;
        for (const auto& root : client->roots)
            all_armed = all_armed && root->coverage_armed;
        if (all_armed)
            release(*client);
        else
            waiting = waiting || !client->replaced_roots.isEmpty();
    }
    if (!waiting)
        return;
    // Estimates the cost of finishing the switch while the old roots are still held: what is
    // allocated now plus each needed entry that has no registration yet. With 90 allocated, 15 to
    // come and a limit of 100, the new roots could never all be armed.
    unsigned long long registrations = native_drain.allocated_registrations();
    unsigned long long bytes = native_drain.allocated_bytes();
    bool overflow = false;
    bool failure = false;
    std::set<const Entry*> seen;
    const auto project = [&](const std::shared_ptr<Entry>& used) {
        // An entry shared by several roots or nodes is counted once, and one already registered is
        // part of the allocated figure.
        if (!used || !seen.insert(used.get()).second || used->registration != 0)
            return;
        const unsigned long long more = Direct_native_backend::registration_bytes(used->path);
        if (registrations == std::numeric_limits<unsigned long long>::max() || bytes + more < bytes)
            overflow = true;
        else {
            ++registrations;
            bytes += more;
        }
    };
    for (const auto& client : clients) {
        for (const auto& root : client->roots) {
            project(root->entry);
            project(root->parent);
            for (const auto& node : root->nodes)
                project(node->entry);
            // The failure flags are cached per root, so they are refreshed before being tested.
            refresh_root_resources(root);
            failure = failure || root->top_failed || root->node_failed;
        }
    }
    const bool over_budget = limits.enforce_limits && (registrations > limits.native_registration_limit ||
                                                       bytes > limits.native_memory_limit);
    if (!overflow && !failure && !over_budget)
        return;
    // Waiting longer would not help, so the old roots of all clients are given up now. That can
    // leave a gap, which is why each current root loses its continuity.
    for (const auto& client : clients) {
        for (const auto& root : client->roots)
            root->continuity = 2;
        release(*client);
    }
}

}
