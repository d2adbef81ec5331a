/*
 * Carries deliveries from the submitting thread to a callback on the receiver's thread. submit()
 * puts a delivery in a shared holder and posts a call that owns it; run_queued() later takes the
 * delivery out and runs the callback. One mutex guards the receiver, the callback and a weak
 * reference to a pending holder, so after cancel() or the receiver's destruction a call that is
 * still queued finds no receiver and drops its delivery.
 */
#include "filesystem_observation/qt_delivery.h"

#include "logging/qt_dispatch.h"

#include <QObject>
#include <QThread>
#include <QtGlobal>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace qvx::filesystem_observation {

struct Qt_delivery::State {
    struct Pending {
        std::optional<Delivery> delivery;
    };

    // Under mutex; a dropped delivery completes here.
    void drop_receiver()
    {
        receiver = nullptr;
        callback = nullptr;
        if (const auto pending = latest.lock())
            pending->delivery.reset();
        latest.reset();
    }

    std::mutex mutex;
    QObject* receiver = nullptr;
    std::function<void(Delivery)> callback;
    std::weak_ptr<Pending> latest;
};

namespace {

void run_queued(const std::shared_ptr<Qt_delivery::State>& state,
                const std::shared_ptr<Qt_delivery::State::Pending>& pending)
{
    std::unique_lock lock(state->mutex);
    // The subscription can end, or the receiver go away, between posting and running, so both are
    // checked again here before the callback is reached.
    if (!state->receiver || !pending->delivery || !pending->delivery->valid()) {
        lock.unlock();
        pending->delivery.reset();
        return;
    }
    Delivery delivery = std::move(*pending->delivery);
    pending->delivery.reset();
    state->latest.reset();
    // A copy is taken because cancel() may clear the shared callback once the lock is released.
    // Running it unlocked lets the callback call submit() or cancel() without deadlocking on this
    // mutex.
    const auto callback = state->callback;
    lock.unlock();
    callback(std::move(delivery));
}

}

Qt_delivery::Qt_delivery(QObject* receiver, std::function<void(Delivery)> callback)
{
    if (!receiver || !callback || !receiver->thread() || receiver->thread() != QThread::currentThread())
        throw std::invalid_argument("Qt observation delivery requires a live receiver on the calling thread");
    m_state = std::make_shared<State>();
    m_state->receiver = receiver;
    m_state->callback = std::move(callback);
    // A receiver destroyed without cancel() first must not be posted to afterwards.
    std::weak_ptr<State> weak = m_state;
    // The connection holds a weak reference, so it does not keep the state alive after this object
    // and its queued calls are gone.
    QObject::connect(receiver, &QObject::destroyed, [weak] {
        if (const auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->drop_receiver();
        }
    });
}

Qt_delivery::~Qt_delivery()
{
    cancel();
}

void Qt_delivery::submit(Delivery delivery)
{
    std::lock_guard lock(m_state->mutex);
    if (!m_state->receiver || !delivery.valid())
        return;
    auto pending = std::make_shared<State::Pending>();
    pending->delivery = std::move(delivery);
    m_state->latest = pending;
    const qt::Post_result result = qt::detail::post_impl<std::function<void()>>(
        m_state->receiver, qt::detail::qt_warning_reporter,
        [state = m_state, pending] { run_queued(state, pending); });
    if (result != qt::Post_result::posted) {
        qWarning("Filesystem observation: Qt delivery submission failed (%d)", static_cast<int>(result));
        pending->delivery.reset();
    }
}

void Qt_delivery::cancel()
{
    std::lock_guard lock(m_state->mutex);
    m_state->drop_receiver();
}

}
