#pragma once

#include "filesystem_observation/configuration.h"
#include "filesystem_observation/coverage.h"
#include "filesystem_observation/records.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace qvx::filesystem_observation {

namespace detail {
class Service_state;
}

struct Statistics {
    unsigned long long deliveries = 0;
    unsigned long long promotions = 0;
    unsigned long long queued_events = 0;
    unsigned long long deliveries_in_flight = 0;
    unsigned long long subscriptions = 0;
    unsigned long long worker_threads = 0;
    unsigned long long waiting_groups = 0;
    unsigned long long retiring_groups = 0;
    unsigned long long policy_cache_directories = 0;
    unsigned long long policy_cache_text = 0;
};

// A subscriber's handle; destroying it ends the subscription. It keeps the service's state alive,
// so it stays safe to use after the service is gone.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();

    void reset();
    bool acknowledge(capture_t capture);
    void request_rescan(const QString& path);
    bool rescan_required() const;
    bool covers_directory(const QString& path) const;
    Coverage_status coverage_status(const QString& path) const;
    unsigned long long coverage_revision(const QString& path) const;
    // Throws std::invalid_argument for an interval outside 1 ms to 24 hours and std::logic_error
    // on an inactive handle.
    void update_interval(std::chrono::milliseconds interval);
    std::chrono::milliseconds effective_interval() const;
    bool replace_directory_filter(std::function<bool(const QString&, const QString&)> filter);

private:
    friend class Service;
    Subscription(std::shared_ptr<detail::Service_state> state, unsigned long long id);

    std::shared_ptr<detail::Service_state> m_state;
    unsigned long long m_id = 0;
};

// The public entry of file-system observation: subscribers receive merged, paced batches of
// changes through their delivery channels.
class Service {
public:
    // Throws std::invalid_argument "Observation memory limits must be positive" for bad limits.
    explicit Service(limits_t limits);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    void shutdown();
    // Throws the standard exceptions of the checks it makes; a failure leaves nothing behind.
    Subscription subscribe(Subscription_options options, std::shared_ptr<Delivery_channel> channel);
    Statistics statistics() const;
    Resource_counts resource_counts() const;

private:
    std::shared_ptr<detail::Service_state> m_state;
};

}
