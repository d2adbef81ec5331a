/*
 * Polls a ring's control block until enough readers are in session, and runs a watchdog thread
 * that asks a reader to stop unless its owner is destroyed first.
 */
#include "ring_waits.h"

#include "../support/ring_records.h"

#include <chrono>

namespace corvix::probe {

using namespace std::chrono_literals;

bool wait_for_readers(const detail::Ring_control& control, int readers)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (test::reading_slots(control) < readers) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

Read_deadline::Read_deadline(Ring_R<char>& reader, std::optional<std::uint64_t> milliseconds)
{
    if (!milliseconds)
        return;
    m_thread = std::thread([this, &reader, limit = std::chrono::milliseconds(*milliseconds)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so an end flagged before this thread got the
        // lock still counts and no stop is requested.
        if (!m_ended.wait_for(lock, limit, [this] { return m_done; }))
            reader.request_stop();
    });
}

Read_deadline::~Read_deadline()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_ended.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace corvix::probe
