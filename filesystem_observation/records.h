#pragma once

#include "filesystem_observation/watch_mode.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace qvx::path_name {
class Policy_epoch;
}

namespace qvx::filesystem_observation {

// One watched directory; depth below 1 means no limit, d admits paths with at most d "/" below it.
struct Watch_spec {
    QString path;
    int depth = 0;
};

struct Event {
    enum Kind : int { created = 1, removed = 2, changed = 4, moved = 8 };
    enum Item_type : int { unknown = 0, directory = 1, file = 2 };

    QString path;
    QString other_path;
    int kind = changed;
    int item_type = unknown;

    friend bool operator==(const Event&, const Event&) = default;
};

struct Subscription_options {
    QList<Watch_spec> directories;
    QList<QString> files;
    Watch_mode mode = Watch_mode::recursive;
    std::shared_ptr<path_name::Policy_epoch> policy;
    std::chrono::milliseconds interval{4000};
    unsigned event_kinds = 15;
    std::function<bool(const Event&)> classifier;
    std::function<bool(const QString&, const QString&)> directory_filter;
};

struct capture_t {
    unsigned long long subscription = 0;
    unsigned long long source = 0;
    unsigned long long revision = 0;
    unsigned long long coverage_revision = 0;
};

struct Batch {
    capture_t capture;
    QList<Event> events;
    QList<QString> scopes;
    bool rescan_all = false;
    bool rescan_required = false;
    QString reason;
    bool eligibility_changed = false;
    bool coverage_armed = false;
};

// A one-shot callback: it runs at the first complete() on any copy, or when the last copy goes.
class Completion {
public:
    struct State {
        explicit State(std::function<void()> callback);
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        std::function<void()> callback;
        std::atomic<bool> done{false};
    };

    Completion() = default;
    explicit Completion(std::function<void()> callback);

    void complete();

private:
    std::shared_ptr<State> m_state;
};

struct Delivery {
    Batch batch;
    Completion completion;
    std::shared_ptr<std::atomic<bool>> live;

    bool valid() const { return live && live->load(); }
};

// How the service hands deliveries to a subscriber; owned by the subscriber, shared with the service.
class Delivery_channel {
public:
    virtual ~Delivery_channel() = default;
    // Called on the service's delivery thread without service locks held.
    virtual void submit(Delivery delivery) = 0;
    // Called under the service's registration lock: must not call back into the service.
    virtual void cancel() = 0;
};

// Thrown by a directory filter that cannot decide a directory's eligibility yet.
class Directory_filter_pending : public std::exception {
public:
    const char* what() const noexcept override;
};

}
