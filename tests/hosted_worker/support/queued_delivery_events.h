#pragma once

// Watches a hosted worker session's owner-delivery events as they are delivered: how many of them were queued
// for it at that moment, at most. A child of the session, so that it moves with it.

#include <QObject>

#include <atomic>
#include <functional>

namespace hosted_worker_test {

// Delivery events queued for `receiver` in its thread's event queue right now.
int queued_delivery_events(QObject* receiver);

class Queued_delivery_counter : public QObject {
public:
    // `on_delivery` runs on the owner thread before each delivery event is handled.
    explicit Queued_delivery_counter(QObject* session, std::function<void()> on_delivery = {});

    int max_queued() const { return m_max_queued.load(); }
    int deliveries() const { return m_deliveries.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_on_delivery;
    std::atomic<int> m_max_queued{0};
    std::atomic<int> m_deliveries{0};
};

}
