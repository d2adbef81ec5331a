#include "filesystem_observation/service_state.h"

#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/policy_epoch.h"

#include <QDir>

#include <algorithm>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr qsizetype reason_limit = 1024;

struct Collected {
    std::shared_ptr<Slot> slot;
    Batch batch;
};

struct Queued_delivery {
    std::shared_ptr<Delivery_channel> channel;
    Delivery delivery;
};

void make_whole_rescan(Batch& batch, const QString& reason)
{
    batch.events.clear();
    batch.scopes.clear();
    batch.rescan_all = true;
    batch.rescan_required = true;
    batch.eligibility_changed = false;
    batch.coverage_armed = false;
    batch.reason = reason.left(reason_limit);
}

}

bool carries_content(const Batch& batch)
{
    return batch.rescan_required || !batch.events.isEmpty();
}

Subscriber_callbacks::Subscriber_callbacks(std::function<bool(const Event&)> classify,
                                           std::function<bool(const QString&, const QString&)> admit)
    : m_classify_function(std::move(classify)), m_admit_function(std::move(admit))
{
}

template <typename Call> std::optional<bool> Subscriber_callbacks::invoke(Call&& call)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_open)
            return std::nullopt;
        m_active_threads.push_back(std::this_thread::get_id());
    }
    struct Leave {
        Subscriber_callbacks& holder;
        ~Leave()
        {
            std::lock_guard lock(holder.m_mutex);
            const auto found = std::find(holder.m_active_threads.begin(), holder.m_active_threads.end(),
                                         std::this_thread::get_id());
            if (found != holder.m_active_threads.end())
                holder.m_active_threads.erase(found);
            holder.m_idle.notify_all();
        }
    } leave{*this};
    return call();
}

std::optional<bool> Subscriber_callbacks::classify(const Event& event)
{
    return invoke([&] { return !m_classify_function || m_classify_function(event); });
}

std::optional<bool> Subscriber_callbacks::admit_directory(const QString& root, const QString& directory)
{
    return invoke([&] { return m_admit_function(root, directory); });
}

void Subscriber_callbacks::close()
{
    std::function<bool(const Event&)> classify;
    std::function<bool(const QString&, const QString&)> admit;
    std::unique_lock lock(m_mutex);
    m_open = false;
    const auto self = std::this_thread::get_id();
    const auto only_self = [&] {
        return !m_active_threads.empty() && std::all_of(m_active_threads.begin(), m_active_threads.end(),
                                                        [&](auto id) { return id == self; });
    };
    if (only_self())
        return;
    m_idle.wait(lock, [&] { return m_active_threads.empty() || only_self(); });
    if (!m_active_threads.empty())
        return;
    classify = std::move(m_classify_function);
    admit = std::move(m_admit_function);
    m_classify_function = nullptr;
    m_admit_function = nullptr;
    lock.unlock();
}

Service_state::Service_state(limits_t service_limits)
    : policy(std::make_shared<path_name::Policy_epoch>()), limits(service_limits)
{
}

void Service_state::ingest(unsigned long long owner, unsigned long long subscription,
                           const Native_batch& native)
{
    std::lock_guard lock(state_mutex);
    if (stopped)
        return;
    const unsigned long long s = ++sequence;
    for (const auto& slot : std::as_const(slots)) {
        const bool addressed =
            subscription != 0 ? slot->id == subscription : (slot->group && slot->group->owner == owner);
        if (!addressed)
            continue;
        bool coverage_changed = false;
        if (slot->coverage_revisions.value(native.root, 0) != native.coverage_revision) {
            slot->coverage_revisions.insert(native.root, native.coverage_revision);
            slot->coverage_revision = s;
            coverage_changed = true;
        }
        Batch b;
        b.capture.revision = s;
        b.capture.coverage_revision = slot->coverage_revision;
        b.rescan_required =
            (native.rescan && !native.entry_rescan) || coverage_changed || native.events.isEmpty();
        b.reason = native.detail.left(reason_limit);
        if (coverage_changed && native.detail.isEmpty())
            b.reason = QStringLiteral("Observation coverage changed; reconciliation required");
        b.eligibility_changed = native.eligibility_changed && native.events.isEmpty();
        b.coverage_armed = native.coverage_armed && native.events.isEmpty();
        b.rescan_all = native.scope.isEmpty() && native.root.isEmpty();
        const QString scope = native.scope.isEmpty() ? native.root : native.scope;
        if (static_cast<unsigned long long>(native.scope.size()) > limits.batch_text_limit) {
            b.rescan_all = true;
            b.rescan_required = true;
            b.eligibility_changed = false;
            b.coverage_armed = false;
        } else if (!b.rescan_all) {
            b.scopes.append(scope);
        }
        for (const auto& event : native.events) {
            if (b.rescan_all && b.rescan_required)
                break;
            Batch single;
            single.capture = b.capture;
            single.events.append(event);
            merge(b, single);
        }
        merge(slot->pending, b);
    }
    delivery_wakeup.notify_one();
}

void Service_state::merge(Batch& into, const Batch& from)
{
    const bool carried = carries_content(into);
    const bool old_eligibility = into.eligibility_changed;
    const bool old_armed = into.coverage_armed;
    const unsigned long long old_revision = into.capture.revision;
    const bool from_flag = from.eligibility_changed || from.coverage_armed;
    if (carries_content(from)) {
        if (carried) {
            into.eligibility_changed = old_eligibility && from.eligibility_changed;
            into.coverage_armed = (old_armed && from.eligibility_changed) ||
                                  (from.coverage_armed && (old_eligibility || old_armed));
        } else {
            into.eligibility_changed = from.eligibility_changed;
            into.coverage_armed = from.coverage_armed;
        }
    }
    into.capture.revision = std::max(into.capture.revision, from.capture.revision);
    into.capture.coverage_revision = std::max(into.capture.coverage_revision, from.capture.coverage_revision);
    into.rescan_required = into.rescan_required || from.rescan_required;
    const bool keep_reason = carried && !into.reason.isEmpty() && !old_eligibility && !old_armed && from_flag;
    if (!from.reason.isEmpty() && !keep_reason &&
        (into.reason.isEmpty() || (!from_flag && (old_eligibility || old_armed)) ||
         from.capture.revision >= old_revision))
        into.reason = from.reason.left(reason_limit);
    if (from.rescan_all) {
        into.rescan_all = true;
        into.scopes.clear();
    }
    if (!into.rescan_all) {
        for (const auto& scope : from.scopes) {
            if (into.scopes.contains(scope))
                continue;
            if (static_cast<unsigned long long>(into.scopes.size()) >= limits.batch_scope_limit) {
                promote(into, QStringLiteral("Observation scope detail limit exceeded"));
                break;
            }
            into.scopes.append(scope);
        }
    }
    if (into.rescan_all && into.rescan_required) {
        into.events.clear();
        return;
    }
    unsigned long long text = 0;
    for (const auto& scope : std::as_const(into.scopes))
        text += static_cast<unsigned long long>(scope.size());
    if (text > limits.batch_text_limit) {
        promote(into, QStringLiteral("Observation scope detail limit exceeded"));
        return;
    }
    for (const auto& event : std::as_const(into.events))
        text += static_cast<unsigned long long>(event.path.size() + event.other_path.size());
    for (const auto& event : from.events) {
        if (into.events.contains(event))
            continue;
        const auto length = static_cast<unsigned long long>(event.path.size() + event.other_path.size());
        if (static_cast<unsigned long long>(into.events.size()) >= limits.batch_event_limit ||
            text + length > limits.batch_text_limit) {
            promote(into, QStringLiteral("Observation path detail limit exceeded"));
            return;
        }
        into.events.append(event);
        text += length;
    }
}

void Service_state::promote(Batch& batch, const QString& reason)
{
    if (!batch.rescan_required)
        ++promotions;
    make_whole_rescan(batch, reason);
}

bool Service_state::relevant(const Slot& slot, const Event& event) const
{
    if ((slot.options.event_kinds & static_cast<unsigned>(event.kind)) == 0)
        return false;
    const auto path_relevant = [&](const QString& path) {
        if (path.isEmpty())
            return false;
        if (slot.options.directories.isEmpty() && slot.options.files.isEmpty())
            return true;
        for (const auto& key : slot.file_keys) {
            if (path_name::matches_key(path, key) || path_name::is_ancestor_of_key(path, key))
                return true;
        }
        for (qsizetype i = 0; i < slot.options.directories.size() && i < slot.directory_keys.size(); ++i) {
            if (!path_name::is_within_key(path, slot.directory_keys.at(i)))
                continue;
            const Watch_spec& spec = slot.options.directories.at(i);
            if (spec.depth < 1)
                return true;
            if (QDir(spec.path).relativeFilePath(path).count(QLatin1Char('/')) <= spec.depth)
                return true;
        }
        return false;
    };
    return path_relevant(event.path) || path_relevant(event.other_path);
}

void Service_state::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(state_mutex);
    while (!stopped) {
        std::vector<Collected> collected;
        for (const auto& slot : std::as_const(slots)) {
            if (!carries_content(slot->pending))
                continue;
            slot->classifying_rescan_revision =
                slot->pending.rescan_required ? slot->pending.capture.revision : 0;
            collected.push_back({slot, std::exchange(slot->pending, Batch{})});
        }
        lock.unlock();
        for (auto& [slot, batch] : collected) {
            if (batch.rescan_required)
                continue;
            try {
                QList<Event> kept;
                for (const auto& event : std::as_const(batch.events)) {
                    if (!relevant(*slot, event))
                        continue;
                    const std::optional<bool> answer = slot->classifier->classify(event);
                    if (!answer)
                        break;
                    if (*answer)
                        kept.append(event);
                }
                batch.events = std::move(kept);
                for (const auto& event : std::as_const(batch.events)) {
                    if (event.kind == Event::moved && (event.path.isEmpty() || event.other_path.isEmpty()))
                        batch.rescan_required = true;
                }
            } catch (...) {
                make_whole_rescan(batch, QStringLiteral("Observation classification failed"));
            }
        }
        lock.lock();
        for (auto& [slot, batch] : collected) {
            slot->classifying_rescan_revision = 0;
            if (!slot->live->load() || !carries_content(batch))
                continue;
            slot->revision = batch.capture.revision;
            merge(slot->ready, batch);
            if (!batch.eligibility_changed && !batch.coverage_armed) {
                slot->outstanding.eligibility_changed = false;
                slot->outstanding.coverage_armed = false;
            }
            if (slot->ready.rescan_required) {
                slot->rescan_revision = slot->revision;
                slot->rescan_coverage_revision = slot->coverage_revision;
                Batch copy = slot->ready;
                copy.events.clear();
                merge(slot->outstanding, copy);
            }
        }
        const auto now = Clock::now();
        std::optional<Clock::time_point> earliest;
        std::vector<Queued_delivery> queued;
        for (const auto& slot : std::as_const(slots)) {
            if (slot->timer_armed && now >= slot->due && !carries_content(slot->ready))
                slot->timer_armed = false;
            if (carries_content(slot->ready) && !slot->in_flight &&
                (!slot->timer_armed || now >= slot->due)) {
                Batch batch = std::exchange(slot->ready, Batch{});
                if (slot->rescan_revision != 0)
                    merge(batch, slot->outstanding);
                batch.capture = {slot->id, slot->id, slot->revision, slot->coverage_revision};
                if (slot->rescan_revision != 0)
                    batch.rescan_required = true;
                slot->delivered_revision = slot->revision;
                slot->delivered_coverage_revision = slot->coverage_revision;
                slot->in_flight = true;
                slot->timer_armed = true;
                slot->due = now + slot->options.interval;
                ++deliveries;
                std::weak_ptr<Service_state> weak = weak_from_this();
                Completion completion([weak, id = slot->id] {
                    if (const auto state = weak.lock())
                        state->completed(id);
                });
                queued.push_back(
                    {slot->channel, Delivery{std::move(batch), std::move(completion), slot->live}});
            }
            if (slot->timer_armed && slot->due > now && (!earliest || slot->due < *earliest))
                earliest = slot->due;
        }
        lock.unlock();
        for (auto& item : queued)
            item.channel->submit(std::move(item.delivery));
        queued.clear();
        collected.clear();
        lock.lock();
        if (stopped)
            break;
        const auto more = [&] {
            const auto at = Clock::now();
            for (const auto& slot : std::as_const(slots)) {
                if (carries_content(slot->pending))
                    return true;
                if (carries_content(slot->ready) && !slot->in_flight &&
                    (!slot->timer_armed || at >= slot->due))
                    return true;
            }
            return false;
        };
        if (more())
            continue;
        if (earliest)
            delivery_wakeup.wait_until(lock, *earliest);
        else
            delivery_wakeup.wait(lock);
    }
    --worker_threads;
}

void Service_state::completed(unsigned long long id)
{
    std::lock_guard lock(state_mutex);
    if (const auto slot = slots.value(id)) {
        slot->in_flight = false;
        delivery_wakeup.notify_one();
    }
}

bool Service_state::acknowledge(Slot& slot, const capture_t& capture)
{
    if (capture.subscription != slot.id || capture.source != capture.subscription)
        return false;
    if (slot.delivered_revision < capture.revision ||
        slot.delivered_coverage_revision < capture.coverage_revision)
        return false;
    if (slot.group) {
        if (const auto watcher = slot.group->watcher.load()) {
            for (const auto& registration : std::as_const(slot.group->registrations)) {
                if (watcher->coverage_revision(registration.path) >
                    slot.coverage_revisions.value(registration.path, 0))
                    return false;
            }
        }
    }
    if (capture.revision < slot.rescan_revision || capture.coverage_revision < slot.rescan_coverage_revision)
        return false;
    if (slot.pending.rescan_required && capture.revision < slot.pending.capture.revision)
        return false;
    if (capture.revision < slot.classifying_rescan_revision ||
        capture.coverage_revision < slot.coverage_revision)
        return false;
    slot.rescan_revision = 0;
    slot.rescan_coverage_revision = 0;
    slot.outstanding = Batch{};
    return true;
}

}
