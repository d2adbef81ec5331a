#pragma once

#include "filesystem_observation/configuration.h"
#include "filesystem_observation/native_batch.h"
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/records.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qvx::path_name {
class Policy_epoch;
}

namespace qvx::filesystem_observation {

class Native_watcher;

namespace detail {

class Direct_registry;

template <typename Value> class Published_pointer {
public:
    Value load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(Value value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    Value exchange(Value value)
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, std::move(value));
    }

private:
    mutable std::mutex m_mutex;
    Value m_value;
};

// Holds a subscriber callback; close() waits for calls on other threads, so no callback of a
// removed subscription runs after its removal returns.
class Subscriber_callbacks {
public:
    Subscriber_callbacks(std::function<bool(const Event&)> classify,
                         std::function<bool(const QString&, const QString&)> admit);

    std::optional<bool> classify(const Event& event);
    std::optional<bool> admit_directory(const QString& root, const QString& directory);
    void close();

private:
    template <typename Call> std::optional<bool> invoke(Call&& call);

    std::function<bool(const Event&)> m_classify_function;
    std::function<bool(const QString&, const QString&)> m_admit_function;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<std::thread::id> m_active_threads;
    bool m_open = true;
};

struct Native_group {
    unsigned long long owner = 0;
    QList<Watch_spec> registrations;
    QList<path_name::Key> keys;
    QMap<path_name::Key, QList<qint64>> buckets;
    Watch_mode mode = Watch_mode::recursive;
    std::shared_ptr<path_name::Policy_epoch> policy;
    std::shared_ptr<path_name::Policy_epoch> base_policy;
    std::function<bool(const QString&, const QString&)> filter;
    std::atomic<unsigned long long> requested_filter_revision{0};
    std::atomic<unsigned long long> applied_filter_revision{0};
    Published_pointer<std::shared_ptr<Native_watcher>> watcher;
    bool picked = false;
    bool active = true;
};

struct Slot {
    unsigned long long id = 0;
    Subscription_options options;
    QList<path_name::Key> directory_keys;
    QList<path_name::Key> file_keys;
    std::shared_ptr<Native_group> group;
    std::shared_ptr<Delivery_channel> channel;
    std::shared_ptr<Subscriber_callbacks> classifier;
    std::shared_ptr<Subscriber_callbacks> directory_filter;
    std::vector<std::weak_ptr<Subscriber_callbacks>> retired_filters;
    std::shared_ptr<std::atomic<bool>> live = std::make_shared<std::atomic<bool>>(true);
    Batch pending;
    Batch ready;
    Batch outstanding;
    QMap<QString, unsigned long long> coverage_revisions;
    unsigned long long revision = 0;
    unsigned long long coverage_revision = 0;
    unsigned long long rescan_revision = 0;
    unsigned long long rescan_coverage_revision = 0;
    unsigned long long delivered_revision = 0;
    unsigned long long delivered_coverage_revision = 0;
    unsigned long long classifying_rescan_revision = 0;
    bool in_flight = false;
    std::chrono::steady_clock::time_point due;
    bool timer_armed = false;
};

struct Registration_projection {
    QList<Watch_spec> registrations;
    QList<path_name::Key> keys;
};

// The shared state behind one service and its subscription handles, with the delivery thread
// and the registration thread.
class Service_state : public std::enable_shared_from_this<Service_state> {
public:
    explicit Service_state(limits_t service_limits);

    void ingest(unsigned long long owner, unsigned long long subscription, const Native_batch& native);
    void merge(Batch& into, const Batch& from);
    void promote(Batch& batch, const QString& reason);
    bool relevant(const Slot& slot, const Event& event) const;
    void run();
    void completed(unsigned long long id);
    // Under state_mutex; true when the capture acknowledges the slot's outstanding rescan.
    bool acknowledge(Slot& slot, const capture_t& capture);

    void run_registrations();
    void remove(unsigned long long id);
    bool replace_filter(unsigned long long id, std::function<bool(const QString&, const QString&)> filter);
    void reconcile_coverage(const std::shared_ptr<Native_group>& group,
                            const std::shared_ptr<Native_watcher>& watcher, unsigned long long id);

    std::mutex state_mutex;
    std::condition_variable delivery_wakeup;
    std::mutex registration_mutex;
    std::condition_variable registration_wakeup;
    bool stop_registrations = false;
    unsigned long long retirements_in_progress = 0;
    QMap<unsigned long long, std::shared_ptr<Slot>> slots;
    std::vector<std::shared_ptr<Native_group>> native_work;
    Published_pointer<std::weak_ptr<Direct_registry>> registry;
    std::shared_ptr<path_name::Policy_epoch> policy;
    std::thread delivery_thread;
    std::thread registration_thread;
    limits_t limits;
    unsigned long long deliveries = 0;
    unsigned long long promotions = 0;
    unsigned long long worker_threads = 0;
    unsigned long long next_subscription_id = 1;
    unsigned long long sequence = 0;
    bool stopped = false;

private:
    void register_group(const std::shared_ptr<Native_group>& group, unsigned long long revision,
                        std::function<bool(const QString&, const QString&)> filter);
    void thread_ended();
};

// The registration path of the group that the path names, or an empty string.
QString registered_path(const Native_group& group, const QString& path);
Registration_projection project_registrations(const QList<Watch_spec>& specs,
                                              const path_name::Policy_epoch& policy);
bool carries_content(const Batch& batch);

}

}
