#pragma once

#include "framework/qvx_property_provider.h"

#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// Writes snapshots of the properties on a thread of its own. At most one snapshot waits: a newer one
// replaces it, since it holds every change. Waiters compare sequence numbers to know their snapshot is done.
class QVX_property_provider::Persistence_writer {
public:
    struct Snapshot {
        std::uint64_t sequence = 0;
        QString path;
        QJsonObject properties;
    };

    Persistence_writer();
    // Drops a snapshot not yet taken; one being written is finished first.
    ~Persistence_writer();
    Persistence_writer(const Persistence_writer&) = delete;
    Persistence_writer& operator=(const Persistence_writer&) = delete;

    std::uint64_t submit(QString path, QJsonObject properties);
    // Blocks until the snapshot of that sequence number (or a newer one) was written; the last outcome.
    bool wait_for(std::uint64_t sequence);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Snapshot> m_pending;
    std::uint64_t m_submitted = 0;
    std::uint64_t m_completed = 0;
    bool m_last_result = true;
    bool m_stop = false;
    std::thread m_thread;
};

namespace qvx {

// Replaces the file atomically with the indented JSON of the properties; logs why it could not.
bool write_property_file(const QString& path, const QJsonObject& properties);

}
