#pragma once

#include <QFile>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace text_test {

// Watches work that must never wait on a FIFO. When it is still running after `patience`, the watchdog
// notes that and keeps opening the FIFOs for writing, which lets every reader blocked on them go, so that
// a failing run still ends.
class Fifo_watchdog {
public:
    explicit Fifo_watchdog(QStringList fifos, std::chrono::milliseconds patience = std::chrono::seconds(2))
        : m_fifos(std::move(fifos)), m_patience(patience), m_thread([this] { watch(); })
    {
    }
    ~Fifo_watchdog() { stop(); }
    Fifo_watchdog(const Fifo_watchdog&) = delete;
    Fifo_watchdog& operator=(const Fifo_watchdog&) = delete;

    // Ends the watch; true when the work outlasted the patience.
    bool stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        const auto stopped = [this] { return m_stopped; };
        if (m_changed.wait_for(lock, m_patience, stopped))
            return;
        m_fired = true;
        do {
            for (const QString& fifo : std::as_const(m_fifos)) {
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        } while (!m_changed.wait_for(lock, std::chrono::milliseconds(20), stopped));
    }

    const QStringList m_fifos;
    const std::chrono::milliseconds m_patience;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    bool m_fired = false;
    std::thread m_thread;
};

}
