/*
 * Keeps the clients and the directories they ask to watch, and passes changed requests to a worker
 * thread through revision numbers and dirty sets. A call to replace raises the requested revision
 * and may block until the worker's applied or settled revision catches up. The main mutex guards
 * this state, while coverage and revision queries use immutable snapshots behind the smaller
 * read_mutex. State changes therefore become visible to those queries only after publish_reads has
 * run. Where both locks are needed, the main mutex is taken first.
 */
#include "filesystem_observation/direct_registry_impl.h"

namespace qvx::filesystem_observation::detail {

namespace {

// Shared by all registrations of the drain. An event with 100 path units costs 56 + 200 = 256
// bytes, so 16384 such events fill it.
constexpr unsigned long drain_byte_budget = 4194304;

QString not_an_interest()
{
    return QStringLiteral("Directory is not an observed interest");
}

}

std::atomic<unsigned long long> s_next_coverage_revision{1};

// Puts this link at the head of the entry's list, leaving its former list first, so pushing twice
// moves it instead of corrupting either list. The root is held weakly, so being listed does not
// keep it alive.
void Direct_registry::Impl::Link::push(Entry& owner, std::weak_ptr<Root> user)
{
    unlink();
    entry = &owner;
    root = std::move(user);
    next = owner.links;
    if (next)
        next->prev_next = &next;
    prev_next = &owner.links;
    owner.links = this;
}

void Direct_registry::Impl::Link::unlink()
{
    // prev_next points at whichever pointer leads here, the list head or the previous link's next,
    // so the first link needs no special case. It is null when unlinked, which makes a repeated
    // call harmless. Links must not move in memory while listed.
    if (prev_next) {
        *prev_next = next;
        if (next)
            next->prev_next = prev_next;
    }
    entry = nullptr;
    root.reset();
    next = nullptr;
    prev_next = nullptr;
}

// Looks up candidates by bucket and then confirms each with matches_key, because different keys
// can share a bucket. Positions index reads, which publish_reads fills in the order of the
// client's roots. The returned pointer is valid only while the caller holds the view.
const Direct_registry::Impl::Coverage_read*
Direct_registry::Impl::Read_view::find_root(const QString& directory) const
{
    const auto positions = index.constFind(path_name::matching_bucket(directory));
    if (positions == index.constEnd())
        return nullptr;
    for (const qsizetype position : *positions) {
        if (position < reads.size() && path_name::matches_key(directory, reads.at(position).key))
            return &reads.at(position);
    }
    return nullptr;
}

Direct_registry::Impl::Impl(direct_limits_t direct_limits)
    : limits(direct_limits), native_drain(drain_byte_budget), plan_budget(std::make_shared<Plan_budget>())
{
    plan_budget->limit = limits.plan_memory_limit;
}

// The mutex is released before the join so that the worker can take it and finish. If the call
// comes from the worker itself, a join would wait for its own thread, so it is detached instead;
// the thread's share in Impl keeps the state alive until it ends.
void Direct_registry::Impl::stop()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        native_drain.wake();
        state_changed.notify_all();
    }
    if (worker.joinable()) {
        if (on_worker())
            worker.detach();
        else
            worker.join();
    }
    scanner->stop();
}

// Rebuilds the snapshot of each client marked dirty; ids of detached clients are skipped. The
// caller must hold the main mutex, since the roots are read here.
void Direct_registry::Impl::publish_reads()
{
    std::set<unsigned long long> ids;
    ids.swap(dirty_reads);
    for (const unsigned long long id : ids) {
        const auto client = clients.value(id);
        if (!client)
            continue;
        auto view = std::make_shared<Read_view>();
        view->configured = client->requested_revision != 0;
        view->keys = client->keys;
        view->index = client->root_index;
        view->reads.reserve(client->roots.size());
        for (const auto& root : client->roots)
            view->reads.append({root->key, root->read_state, root->read_reason, root->read_revision});
        // Declared outside the read lock so that the replaced view, if this was its last owner, is
        // destroyed after readers can get in again. Readers still holding it keep a consistent old
        // picture.
        std::shared_ptr<const Read_view> previous;
        {
            std::lock_guard read_lock(read_mutex);
            previous = read_views.value(id);
            read_views.insert(id, std::move(view));
        }
    }
}

// Both the directory's entry and its parent's entry need a registration; an id of 0 means there is
// none.
bool Direct_registry::Impl::armed(const Root& root) const
{
    return root.entry && root.entry->registration != 0 && root.parent && root.parent->registration != 0;
}

// The first failure found decides the reason: the root's own, then its entry, its parent, and last
// its troubled nodes. Without a failure the root is covered once it is armed and settled, and
// pending until then.
Coverage_status Direct_registry::Impl::coverage_status(const Root& root) const
{
    const auto entry_failure = [](const Entry& entry) {
        return entry.reason.isEmpty() ? QStringLiteral("Native directory coverage failed") : entry.reason;
    };
    if (!root.failure.isEmpty())
        return {Coverage_state::failed, root.failure};
    if (root.entry && root.entry->state == Coverage_state::failed)
        return {Coverage_state::failed, entry_failure(*root.entry)};
    if (root.parent && root.parent->state == Coverage_state::failed)
        return {Coverage_state::failed, entry_failure(*root.parent)};
    for (const Key& key : root.troubled) {
        // The node is used without a null check, so a key in troubled must also be in nodes.
        const auto node = root.nodes.value(key);
        if (!node->error.isEmpty())
            return {Coverage_state::failed, node->error};
        if (node->entry->state == Coverage_state::failed)
            return {Coverage_state::failed, entry_failure(*node->entry)};
    }
    if (root.coverage_armed && root.settled && armed(root))
        return {Coverage_state::covered, {}};
    return {Coverage_state::pending, {}};
}

// Updates the root's published state and marks its client for publish_reads, which must still run
// before readers see it. A full pass works out failures afresh. The short pass skips the walk over
// troubled nodes and keeps an earlier failure as it stands, so it can neither find a new failure
// nor clear an old one.
void Direct_registry::Impl::mark_read(const std::shared_ptr<Root>& root, bool full, unsigned long long floor)
{
    const auto client = root->client.lock();
    if (!client || !client->attached.load())
        return;
    Coverage_status status;
    if (full) {
        status = coverage_status(*root);
        if (status.state == Coverage_state::failed)
            root->continuity = 2;
    } else if (root->read_state == Coverage_state::failed) {
        status = {Coverage_state::failed, root->read_reason};
        root->continuity = 2;
    } else {
        status.state = root->coverage_armed && root->settled && armed(*root) ? Coverage_state::covered
                                                                             : Coverage_state::pending;
    }
    // The published revision never goes backwards. With revision 7, read_revision 9 and floor 8 it
    // stays 9; a floor of 12 raises it to 12 and forces a new snapshot even if the state is the
    // same.
    const unsigned long long revision = std::max({root->revision, root->read_revision, floor});
    if (status.state == root->read_state && status.reason == root->read_reason &&
        revision == root->read_revision)
        return;
    root->read_state = status.state;
    root->read_reason = status.reason;
    root->read_revision = revision;
    dirty_reads.insert(client->id);
}

// Tells whether work done for this root still matters. A root that sits only in replaced_roots is
// not live, even while its client is attached.
bool Direct_registry::Impl::live(const std::shared_ptr<Root>& root) const
{
    const auto client = root->client.lock();
    if (!client || !client->attached.load() || !clients.contains(client->id))
        return false;
    for (const auto& held : client->roots) {
        if (held == root)
            return true;
    }
    return false;
}

Direct_registry::Direct_registry(direct_limits_t limits) : m_impl(std::make_shared<Impl>(limits))
{
    // The scanner belongs to Impl, so a strong pointer in its callback would form an ownership
    // cycle. A result that arrives after Impl is gone is dropped.
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->scanner = std::make_unique<Directory_scanner>(static_cast<std::size_t>(limits.scan_worker_limit),
                                                          [weak](Directory_scan_result result) {
                                                              if (const auto impl = weak.lock())
                                                                  impl->take_scan_result(std::move(result));
                                                          });
    // Held until worker_id is set, so code that reads the id under this mutex cannot see it unset.
    std::lock_guard lock(m_impl->mutex);
    m_impl->worker = std::thread([impl = m_impl] { impl->run(); });
    m_impl->worker_id = m_impl->worker.get_id();
}

Direct_registry::~Direct_registry()
{
    m_impl->stop();
}

unsigned long long Direct_registry::attach(std::function<void(const Native_batch&)> callback)
{
    std::lock_guard lock(m_impl->mutex);
    const unsigned long long id = ++m_impl->next_client_id;
    auto client = std::make_shared<Impl::Client>();
    client->id = id;
    client->callback = std::move(callback);
    m_impl->clients.insert(id, std::move(client));
    // Publishing at once gives the new client a view that is not yet configured, so queries answer
    // pending instead of failing as an unknown interest.
    m_impl->dirty_reads.insert(id);
    m_impl->publish_reads();
    return id;
}

void Direct_registry::replace(unsigned long long client_id, QList<Watch_spec> specs, Watch_mode mode,
                              std::shared_ptr<path_name::Policy_epoch> policy,
                              std::function<bool(const QString&, const QString&)> filter,
                              bool wait_for_settlement, unsigned long long filter_revision)
{
    QList<Key> keys;
    keys.reserve(specs.size());
    for (const auto& spec : specs)
        keys.append(policy->key(spec.path));
    // Declared before the lock, so the old filter is destroyed after the mutex is released and its
    // captured objects cannot run code under it.
    std::function<bool(const QString&, const QString&)> previous_filter;
    std::unique_lock lock(m_impl->mutex);
    const auto client = m_impl->clients.value(client_id);
    if (!client)
        return;
    // Order counts: the same directories listed as A, B and then as B, A are a change.
    const auto same_specs = [&] {
        if (specs.size() != client->specs.size())
            return false;
        for (qsizetype i = 0; i < specs.size(); ++i) {
            if (specs.at(i).path != client->specs.at(i).path ||
                specs.at(i).depth != client->specs.at(i).depth)
                return false;
        }
        return true;
    };
    // Filters cannot be compared, so filter_revision stands in for them; a new filter passed with
    // the old number and otherwise equal arguments is ignored. The first request counts as a
    // change even with no directories, since the requested revision is still 0.
    const bool unchanged = client->requested_revision != 0 && mode == client->mode &&
                           policy == client->policy && filter_revision == client->filter_revision &&
                           same_specs();
    if (!unchanged) {
        client->specs = std::move(specs);
        client->keys = std::move(keys);
        client->mode = mode;
        previous_filter = std::exchange(client->filter, std::move(filter));
        client->filter_revision = filter_revision;
        client->policy = std::move(policy);
        ++client->requested_revision;
        m_impl->dirty = true;
        m_impl->changed_clients.insert(client_id);
        m_impl->dirty_reads.insert(client_id);
    }
    m_impl->publish_reads();
    m_impl->native_drain.wake();
    // Fixed before waiting, so a later request from another thread does not prolong this wait.
    // With target 3, an applied revision of 4 is enough.
    const unsigned long long target = client->requested_revision;
    // The worker is what advances these revisions, so waiting on its own thread would never end.
    if (m_impl->on_worker() || m_impl->stopping)
        return;
    m_impl->state_changed.wait(lock, [&] {
        if (m_impl->stopping || !client->attached.load())
            return true;
        if (client->applied_revision < target)
            return false;
        return !wait_for_settlement || client->settled_revision >= target;
    });
}

// Unless it is called on the worker, this returns only after running deliveries to the client have
// ended, so the callback is not running afterwards. An unknown id does nothing.
void Direct_registry::detach(unsigned long long client_id)
{
    // Both outlive the lock below, so if these are the last owners, the callback and the view are
    // destroyed without the mutex held.
    std::shared_ptr<Impl::Client> client;
    std::shared_ptr<const Impl::Read_view> view;
    std::unique_lock lock(m_impl->mutex);
    client = m_impl->clients.take(client_id);
    if (!client)
        return;
    // Lets a replace that is waiting for this client give up when it is notified below.
    client->attached.store(false);
    {
        std::lock_guard read_lock(m_impl->read_mutex);
        view = m_impl->read_views.take(client_id);
    }
    m_impl->dirty_reads.erase(client_id);
    m_impl->state_changed.notify_all();
    // Cancelling without the mutex keeps it from holding up code that needs the lock. The client
    // is already out of the map, so new lookups cannot find it meanwhile.
    lock.unlock();
    m_impl->scanner->cancel(client_id);
    lock.lock();
    // On the worker this call may come from inside a delivery, whose count could not reach zero
    // while it waits.
    if (!m_impl->on_worker())
        m_impl->state_changed.wait(lock, [&] { return client->active_deliveries == 0; });
    for (const auto& root : client->roots)
        m_impl->retire_root(root);
    for (const auto& root : client->replaced_roots)
        m_impl->retire_root(root);
    m_impl->changed_clients.erase(client_id);
    m_impl->attempting_clients.erase(client_id);
    m_impl->replacing_clients.erase(client_id);
    // Roots leave their entries' lists here, under the lock the worker uses for them.
    client->roots.clear();
    client->replaced_roots.clear();
    m_impl->dirty = true;
    m_impl->native_drain.wake();
}

// Answers from the snapshot without the main mutex, so a busy worker does not block it. A
// directory that was requested but has no root yet is pending; one that matches neither a root nor
// a key is failed.
Coverage_status Direct_registry::coverage_status(unsigned long long client, const QString& directory) const
{
    std::shared_ptr<const Impl::Read_view> view;
    {
        std::lock_guard read_lock(m_impl->read_mutex);
        view = m_impl->read_views.value(client);
    }
    if (!view)
        return {Coverage_state::failed, not_an_interest()};
    if (!view->configured)
        return {Coverage_state::pending, {}};
    if (const auto* read = view->find_root(directory))
        return {read->state, read->reason};
    for (const auto& key : view->keys) {
        if (path_name::matches_key(directory, key))
            return {Coverage_state::pending, {}};
    }
    return {Coverage_state::failed, not_an_interest()};
}

bool Direct_registry::covers(unsigned long long client, const QString& directory) const
{
    return coverage_status(client, directory).state == Coverage_state::covered;
}

// Zero means the client is unknown or the directory has no published root, so it covers a
// requested directory that is still to be set up.
unsigned long long Direct_registry::revision(unsigned long long client, const QString& directory) const
{
    std::shared_ptr<const Impl::Read_view> view;
    {
        std::lock_guard read_lock(m_impl->read_mutex);
        view = m_impl->read_views.value(client);
    }
    if (!view)
        return 0;
    const auto* read = view->find_root(directory);
    return read ? read->revision : 0;
}

Resource_counts Direct_registry::resource_counts() const
{
    std::lock_guard lock(m_impl->mutex);
    // Returns a copy of the last recorded usage; nothing is measured here.
    return m_impl->usage;
}

}
