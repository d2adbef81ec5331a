/*
 * Turns subscription requests into slots and native watch groups, and answers queries about them
 * through handles. subscribe() checks and normalizes a request, joins an existing group with the
 * same registrations or prepares a new one, then publishes the slot and leaves native registration
 * to a worker thread. A handle holds the shared state and an id and looks its slot up again when
 * it is used, so a handle that outlives its slot gets an empty, false or failed answer. Where both
 * locks are needed, registration_mutex is taken before state_mutex.
 */
#include "filesystem_observation/service.h"

#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/policy_epoch.h"
#include "filesystem_observation/service_state.h"

#include <QFileInfo>

#include <limits>
#include <set>
#include <stdexcept>

namespace qvx::filesystem_observation {

namespace {

constexpr long long interval_limit_ms = 86400000;
constexpr qsizetype interest_count_limit = 4096;
constexpr qsizetype path_length_limit = 32768;

void check_interval(std::chrono::milliseconds interval)
{
    // One unsigned comparison covers both ends of the range. An interval of 0 wraps to the largest
    // value and a negative one becomes huge, so both are rejected; 86400000 gives 86399999 and
    // passes, 86400001 gives 86400000 and throws.
    if (static_cast<unsigned long long>(interval.count()) - 1 >=
        static_cast<unsigned long long>(interval_limit_ms))
        throw std::invalid_argument("Observation interval must be between 1 ms and 24 hours");
}

QString absolute_normalized(const QString& path)
{
    return path_name::normalized(QFileInfo(path).absoluteFilePath());
}

QString not_an_interest()
{
    return QStringLiteral("Directory is not an observed interest");
}

// Compares in both directions without regard to order: a requested directory must find a group
// entry with equal depth and a matching key, and no group entry may be left unmatched. A request
// for A alone therefore fails against a group holding A and B, because B is never marked.
// subscribe() uses this as a first filter before it forks a policy and compares exact keys.
bool same_registrations(const detail::Native_group& group, const QList<Watch_spec>& registrations)
{
    std::vector<bool> matched(static_cast<size_t>(group.keys.size()), false);
    for (const auto& registration : registrations) {
        bool found = false;
        for (qsizetype i = 0; i < group.keys.size(); ++i) {
            if (group.registrations.at(i).depth == registration.depth &&
                path_name::matches_key(registration.path, group.keys.at(i))) {
                matched[static_cast<size_t>(i)] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return std::all_of(matched.begin(), matched.end(), [](bool hit) { return hit; });
}

}

Subscription::Subscription(std::shared_ptr<detail::Service_state> state, unsigned long long id)
    : m_state(std::move(state)), m_id(id)
{
}

// The source ends up with a null state and id 0, so its destructor finds nothing to remove.
Subscription::Subscription(Subscription&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription& Subscription::operator=(Subscription&& other) noexcept
{
    // Without this check, a self-move would end the subscription and leave the handle empty.
    if (this != &other) {
        // The operator is noexcept, so an exception from reset() must stop here; the new
        // subscription is taken over in either case.
        try {
            reset();
        } catch (...) {
        }
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription()
{
    try {
        reset();
    } catch (...) {
    }
}

// The handle is cleared after remove() returns, so a repeated call does nothing. If remove()
// throws, the handle keeps its state and id.
void Subscription::reset()
{
    if (!m_state)
        return;
    m_state->remove(m_id);
    m_state.reset();
    m_id = 0;
}

bool Subscription::acknowledge(capture_t capture)
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->state_mutex);
    // value() yields a null pointer for an unknown id, which is the case after shutdown() has
    // emptied the slots; the result is then false.
    const auto slot = m_state->slots.value(m_id);
    return slot && m_state->acknowledge(*slot, capture);
}

void Subscription::request_rescan(const QString& path)
{
    if (!m_state)
        return;
    Native_batch request;
    request.rescan = true;
    request.detail = path;
    // The 0 and the id are the reverse of what a native watcher passes in register_group(): this
    // request names a single subscription instead of a group's owner. The path travels as the
    // detail text.
    m_state->ingest(0, m_id, request);
}

bool Subscription::rescan_required() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->state_mutex);
    const auto slot = m_state->slots.value(m_id);
    return slot && (slot->rescan_revision != 0 || slot->pending.rescan_required);
}

bool Subscription::covers_directory(const QString& path) const
{
    if (!m_state)
        return false;
    // The group pointer is copied under the lock and queried after it is released, so the watcher
    // is not called with state_mutex held. The shared pointer keeps the group alive meanwhile.
    std::shared_ptr<detail::Native_group> group;
    {
        std::lock_guard lock(m_state->state_mutex);
        if (const auto slot = m_state->slots.value(m_id))
            group = slot->group;
    }
    if (!group)
        return false;
    const QString registration = detail::registered_path(*group, path);
    const auto watcher = group->watcher.load();
    // While a replaced filter waits for the worker, the two revisions differ and the answer is
    // false, even if the watcher still covers the directory under the old filter.
    return !registration.isEmpty() && watcher &&
           group->requested_filter_revision.load() == group->applied_filter_revision.load() &&
           watcher->covers_directory(registration);
}

Coverage_status Subscription::coverage_status(const QString& path) const
{
    if (!m_state)
        return {Coverage_state::failed, not_an_interest()};
    std::shared_ptr<detail::Native_group> group;
    {
        std::lock_guard lock(m_state->state_mutex);
        if (const auto slot = m_state->slots.value(m_id))
            group = slot->group;
    }
    const QString registration = group ? detail::registered_path(*group, path) : QString();
    if (registration.isEmpty())
        return {Coverage_state::failed, not_an_interest()};
    const auto watcher = group->watcher.load();
    // No watcher is stored until the registration thread has built one, so a fresh subscription
    // reads as pending rather than failed.
    if (!watcher)
        return {Coverage_state::pending, {}};
    Coverage_status status = watcher->coverage_status(registration);
    // A failure is returned before the revisions are compared; otherwise a waiting filter change
    // would hide it behind a pending status.
    if (status.state == Coverage_state::failed)
        return status;
    if (group->requested_filter_revision.load() != group->applied_filter_revision.load())
        return {Coverage_state::pending, {}};
    return status;
}

unsigned long long Subscription::coverage_revision(const QString& path) const
{
    if (!m_state)
        return 0;
    std::shared_ptr<detail::Native_group> group;
    {
        std::lock_guard lock(m_state->state_mutex);
        if (const auto slot = m_state->slots.value(m_id))
            group = slot->group;
    }
    if (!group)
        return 0;
    const QString registration = detail::registered_path(*group, path);
    const auto watcher = group->watcher.load();
    // The result is 0 both for a path outside the registrations and for a group that has no
    // watcher yet.
    return registration.isEmpty() || !watcher ? 0 : watcher->coverage_revision(registration);
}

void Subscription::update_interval(std::chrono::milliseconds interval)
{
    // The range is checked first, so a bad interval throws std::invalid_argument even on an
    // inactive handle. If the handle is active but its slot is gone, the call has no effect.
    check_interval(interval);
    if (!m_state)
        throw std::logic_error("Observation subscription is inactive");
    std::lock_guard lock(m_state->state_mutex);
    if (const auto slot = m_state->slots.value(m_id))
        slot->options.interval = interval;
}

std::chrono::milliseconds Subscription::effective_interval() const
{
    if (!m_state)
        return std::chrono::milliseconds(0);
    std::lock_guard lock(m_state->state_mutex);
    const auto slot = m_state->slots.value(m_id);
    return slot ? slot->options.interval : std::chrono::milliseconds(0);
}

bool Subscription::replace_directory_filter(std::function<bool(const QString&, const QString&)> filter)
{
    return m_state && m_state->replace_filter(m_id, std::move(filter));
}

Service::Service(limits_t limits)
{
    detail::validate_limits(limits);
    m_state = std::make_shared<detail::Service_state>(limits);
    // Set before the threads start, because the registration thread lowers this count when it
    // ends.
    m_state->worker_threads = 2;
    try {
        m_state->delivery_thread = std::thread([state = m_state] { state->run(); });
        m_state->registration_thread = std::thread([state = m_state] { state->run_registrations(); });
    } catch (...) {
        // If the second thread cannot be started, the first is already running; shutdown() stops
        // and joins it before the exception leaves, since destroying a joinable std::thread
        // terminates the program.
        shutdown();
        throw;
    }
}

Service::~Service()
{
    try {
        shutdown();
    } catch (...) {
    }
}

// Stops in a fixed order: mark the slots dead, cancel their channels, tell the worker to stop,
// then join. A later call returns as soon as it sees the stopped flag.
void Service::shutdown()
{
    std::vector<std::shared_ptr<detail::Slot>> collected;
    {
        std::unique_lock registration_lock(m_state->registration_mutex);
        {
            std::lock_guard lock(m_state->state_mutex);
            if (m_state->stopped)
                return;
            m_state->stopped = true;
            for (const auto& slot : std::as_const(m_state->slots)) {
                // Deliveries already handed to a channel share this flag, so they turn invalid
                // before their channel is cancelled.
                slot->live->store(false);
                collected.push_back(slot);
            }
            m_state->slots.clear();
            m_state->delivery_wakeup.notify_all();
        }
        // The channels are cancelled from the collected list after state_mutex is released, but
        // still under registration_mutex.
        for (const auto& slot : collected)
            slot->channel->cancel();
        // Set while registration_mutex is held, so the worker cannot miss the wakeup between
        // testing the flag and starting to wait.
        m_state->stop_registrations = true;
        m_state->registration_wakeup.notify_all();
    }
    // Both locks are free by now. The registration loop needs registration_mutex to leave its
    // wait, so joining inside the block above would deadlock.
    if (m_state->delivery_thread.joinable())
        m_state->delivery_thread.join();
    if (m_state->registration_thread.joinable())
        m_state->registration_thread.join();
    std::lock_guard lock(m_state->state_mutex);
    m_state->worker_threads = 0;
}

Subscription Service::subscribe(Subscription_options options, std::shared_ptr<Delivery_channel> channel)
{
    detail::Service_state& state = *m_state;
    const limits_t& limits = state.limits;
    check_interval(options.interval);
    if (!channel)
        throw std::invalid_argument("Observation delivery channel is required");
    if (!limits.unbounded &&
        (options.directories.size() > interest_count_limit || options.files.size() > interest_count_limit))
        throw std::invalid_argument("Observation subscription interest limit exceeded");
    // The default must be filled in before the group search, which compares policies by pointer.
    if (!options.policy)
        options.policy = state.policy;
    for (auto& directory : options.directories) {
        directory.path = absolute_normalized(directory.path);
        if (directory.path.size() > path_length_limit)
            throw std::invalid_argument("Observation directory path exceeds the supported length");
    }
    // This has to be decided before parent directories are added below; it looks at what the
    // caller asked for, not at the derived registrations.
    if (!options.files.isEmpty() && options.directories.isEmpty())
        options.mode = Watch_mode::interest_only;
    QList<Watch_spec> registrations = options.directories;
    for (auto& file : options.files) {
        file = absolute_normalized(file);
        if (file.size() > path_length_limit)
            throw std::invalid_argument("Observation file path exceeds the supported length");
        // A file is observed through its parent directory, which is added once: /a/x and /a/y
        // together add a single entry for /a. A parent that the caller already listed keeps the
        // caller's depth.
        const QString parent = QFileInfo(file).absolutePath();
        const bool known = std::any_of(registrations.begin(), registrations.end(),
                                       [&](const Watch_spec& spec) { return spec.path == parent; });
        if (!known)
            registrations.append({parent, 0});
    }
    unsigned long long text = 0;
    QList<QString> paths;
    const auto account = [&](const QString& path) {
        const auto length = static_cast<unsigned long long>(path.size());
        // An unsigned sum smaller than one of its operands means it wrapped, so this catches
        // overflow before the total is compared with the budget.
        if (text + length < text)
            throw std::overflow_error("Observation interest text accounting overflow");
        text += length;
        paths.append(path);
    };
    for (const auto& registration : std::as_const(registrations))
        account(registration.path);
    for (const auto& file : std::as_const(options.files))
        account(file);
    // The total covers derived parents as well as the files themselves: /a/x on its own counts 4
    // units plus 2 for /a, so 6.
    if (!limits.unbounded && text > limits.interest_text_limit)
        throw std::invalid_argument("Observation subscription interest text budget exhausted");
    const bool enforce = !limits.unbounded;
    const auto budget = static_cast<unsigned long>(limits.interest_text_limit);

    // Held from the group search to the end of the call. remove() needs the same lock to
    // deactivate a group, so a group found active here cannot be retired before the new slot
    // refers to it.
    std::lock_guard registration_lock(state.registration_mutex);
    std::shared_ptr<detail::Native_group> shared_group;
    std::shared_ptr<path_name::Policy_epoch> fork;
    for (const auto& group : state.native_work) {
        // A directory filter on either side rules out sharing, which lets replace_filter() change
        // a group's filter without affecting another subscriber. The policy compared is the one
        // the group was forked from, not the fork.
        if (!group->active || options.directory_filter || group->filter || group->mode != options.mode ||
            group->base_policy != options.policy || !same_registrations(*group, registrations))
            continue;
        auto candidate = options.policy->fork_for_paths(paths, budget, group->policy.get(), enforce);
        if (!candidate)
            continue;
        const auto projection = detail::project_registrations(registrations, *candidate);
        // The exact comparison goes position by position, so unlike same_registrations() it also
        // depends on order. It uses keys made by the candidate fork.
        bool equal = projection.registrations.size() == group->registrations.size();
        for (qsizetype i = 0; equal && i < projection.registrations.size(); ++i)
            equal = projection.registrations.at(i).depth == group->registrations.at(i).depth &&
                    projection.keys.at(i) == group->keys.at(i);
        if (equal) {
            shared_group = group;
            fork = std::move(candidate);
            break;
        }
    }
    // The list also holds groups that wait for retirement, so it may grow to about twice the
    // subscription limit. With a limit of 10, 19 groups halve to 9 and pass, while 20 give 10 and
    // are refused.
    if (!shared_group && !limits.unbounded && state.native_work.size() / 2 >= limits.subscription_limit)
        throw std::runtime_error("Observation native registration and retirement budget exhausted");
    detail::Registration_projection projection;
    if (!shared_group) {
        fork = options.policy->fork_for_paths(paths, budget, nullptr, enforce);
        projection = detail::project_registrations(registrations, *fork);
    }
    auto slot = std::make_shared<detail::Slot>();
    // The callbacks move into holders that remove() can close. The copies in the options are then
    // set to null, because a moved-from std::function has an unspecified value and could otherwise
    // still hold the callable.
    slot->classifier = std::make_shared<detail::Subscriber_callbacks>(std::move(options.classifier), nullptr);
    options.classifier = nullptr;
    if (options.directory_filter) {
        slot->directory_filter =
            std::make_shared<detail::Subscriber_callbacks>(nullptr, std::move(options.directory_filter));
        options.directory_filter = nullptr;
    }
    // Saved before the fork replaces it in the options; the group keeps it so that later
    // subscribers can be matched against the same base.
    const auto base_policy = options.policy;
    options.policy = fork;
    for (const auto& directory : std::as_const(options.directories))
        slot->directory_keys.append(fork->key(directory.path));
    for (const auto& file : std::as_const(options.files))
        slot->file_keys.append(fork->key(file));
    {
        // Nothing has been published up to this block, so a throw from the checks below leaves no
        // slot or group behind.
        std::lock_guard lock(state.state_mutex);
        if (state.stopped)
            throw std::logic_error("Observation service has stopped");
        if (!limits.unbounded &&
            static_cast<unsigned long long>(state.slots.size()) >= limits.subscription_limit)
            throw std::runtime_error("Observation subscription budget exhausted");
        // Refusing the largest value keeps the increment below from wrapping to 0, the id that an
        // empty handle holds.
        if (state.next_subscription_id == std::numeric_limits<unsigned long long>::max())
            throw std::overflow_error("Observation subscription identity space exhausted");
        slot->id = state.next_subscription_id++;
        slot->options = std::move(options);
        slot->channel = std::move(channel);
        if (shared_group) {
            slot->group = shared_group;
        } else {
            auto group = std::make_shared<detail::Native_group>();
            // The first subscriber's id labels the group's native batches, and it stays the label
            // when other subscriptions join.
            group->owner = slot->id;
            group->registrations = projection.registrations;
            group->keys = projection.keys;
            // Indexes key positions by bucket, so registered_path() tests the few keys in one
            // bucket instead of the whole list. The positions stay usable because registrations
            // and keys share the same order.
            for (qsizetype i = 0; i < group->keys.size(); ++i)
                group->buckets[path_name::matching_bucket(group->keys.at(i))].append(i);
            group->mode = slot->options.mode;
            group->policy = fork;
            group->base_policy = base_policy;
            if (slot->directory_filter) {
                group->filter = [holder = slot->directory_filter](const QString& root,
                                                                  const QString& directory) {
                    // When the holder gives no answer, the directory is not admitted.
                    return holder->admit_directory(root, directory).value_or(false);
                };
            }
            slot->group = std::move(group);
        }
        state.slots.insert(slot->id, slot);
    }
    if (!shared_group) {
        // The new group is not yet picked, which is what makes the worker select it once this call
        // releases the lock.
        state.native_work.push_back(slot->group);
        state.registration_wakeup.notify_one();
    } else if (const auto watcher = shared_group->watcher.load()) {
        // The existing watcher may have armed its coverage before this subscriber arrived, so the
        // newcomer is told separately. Without a watcher the group is still waiting for
        // registration and there is nothing to report.
        state.reconcile_coverage(shared_group, watcher, slot->id);
    }
    return Subscription(m_state, slot->id);
}

Statistics Service::statistics() const
{
    std::lock_guard registration_lock(m_state->registration_mutex);
    std::lock_guard lock(m_state->state_mutex);
    Statistics statistics;
    statistics.deliveries = m_state->deliveries;
    statistics.promotions = m_state->promotions;
    statistics.worker_threads = m_state->worker_threads;
    // Subscriptions can share a policy object, so a set of pointers makes its cache count once in
    // the totals.
    std::set<const path_name::Policy_epoch*> policies{m_state->policy.get()};
    for (const auto& slot : std::as_const(m_state->slots)) {
        statistics.queued_events +=
            static_cast<unsigned long long>(slot->pending.events.size() + slot->ready.events.size());
        statistics.deliveries_in_flight += slot->in_flight ? 1 : 0;
        policies.insert(slot->options.policy.get());
    }
    statistics.subscriptions = static_cast<unsigned long long>(m_state->slots.size());
    for (const auto& group : m_state->native_work) {
        if (!group->active)
            ++statistics.retiring_groups;
        else if (!group->watcher.load())
            ++statistics.waiting_groups;
        policies.insert(group->policy.get());
    }
    // Groups that the worker is taking down have already left the list, so they are added from
    // their own counter.
    statistics.retiring_groups += m_state->retirements_in_progress;
    for (const auto* policy : policies) {
        if (!policy)
            continue;
        const auto usage = policy->cache_usage();
        statistics.policy_cache_directories += usage.entries;
        statistics.policy_cache_text += usage.text_units;
    }
    return statistics;
}

Resource_counts Service::resource_counts() const
{
    std::lock_guard registration_lock(m_state->registration_mutex);
    const auto registry = m_state->registry.load().lock();
    Resource_counts counts = registry ? registry->resource_counts() : Resource_counts{};
    for (const auto& group : m_state->native_work) {
        // A group without a watcher is absent from the registry's counts, so its planned
        // registrations are counted instead. An expired registry contributes zeros.
        if (!group->watcher.load())
            counts.directories += static_cast<int>(group->registrations.size());
    }
    return counts;
}

}
