#include "filesystem_observation/wait_channel.h"

#include <condition_variable>
#include <mutex>

namespace qvx::filesystem_observation {

struct Wait_channel::Impl {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Delivery> delivery;
    bool cancelled = false;
};

Wait_channel::Wait_channel() : m_impl(std::make_unique<Impl>()) {}

Wait_channel::~Wait_channel()
{
    cancel();
}

void Wait_channel::submit(Delivery delivery)
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->cancelled || !delivery.valid())
        return;
    m_impl->delivery = std::move(delivery);
    m_impl->changed.notify_one();
}

void Wait_channel::cancel()
{
    std::optional<Delivery> dropped;
    std::lock_guard lock(m_impl->mutex);
    m_impl->cancelled = true;
    dropped = std::exchange(m_impl->delivery, std::nullopt);
    m_impl->changed.notify_all();
}

std::optional<Delivery> Wait_channel::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_impl->mutex);
    const auto ready = [&] { return m_impl->delivery || m_impl->cancelled; };
    const auto now = std::chrono::steady_clock::now();
    // A timeout beyond the clock's range waits without a deadline instead of overflowing.
    if (timeout > std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::time_point::max() - now))
        m_impl->changed.wait(lock, ready);
    else
        m_impl->changed.wait_until(lock, now + timeout, ready);
    if (!m_impl->delivery)
        return std::nullopt;
    std::optional<Delivery> taken = std::exchange(m_impl->delivery, std::nullopt);
    if (!taken->valid())
        return std::nullopt;
    return taken;
}

}
