/*
 * Saves property snapshots to disk on a background thread, so that submitting one does not wait
 * for the file. submit numbers a snapshot and leaves it in a single slot, run takes it out and
 * writes it, and wait_for blocks until the completed number has caught up. One mutex guards the
 * shared state, and one condition variable wakes both the worker and the waiters.
 */
#include "framework/property_persistence_writer.h"

#include "logging/log_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

// The thread starts here and uses the other members at once, so m_thread must stay the last one
// declared.
QVX_property_provider::Persistence_writer::Persistence_writer() : m_thread([this] { run(); }) {}

QVX_property_provider::Persistence_writer::~Persistence_writer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    // Joins without holding the mutex, which run needs in order to see m_stop and leave.
    m_thread.join();
}

std::uint64_t QVX_property_provider::Persistence_writer::submit(QString path, QJsonObject properties)
{
    std::uint64_t sequence = 0;
    {
        std::lock_guard lock(m_mutex);
        sequence = ++m_submitted;
        m_pending = Snapshot{sequence, std::move(path), std::move(properties)};
    }
    // Wakes everyone, since a single notification could reach a waiter and leave the worker
    // asleep.
    m_changed.notify_all();
    return sequence;
}

bool QVX_property_provider::Persistence_writer::wait_for(std::uint64_t sequence)
{
    std::unique_lock lock(m_mutex);
    // Uses >= because numbers can be skipped: if 6 and 7 arrive while 5 is being written,
    // m_completed goes from 5 to 7, and a wait for 6 ends with the result of 7.
    m_changed.wait(lock, [&] { return m_completed >= sequence; });
    return m_last_result;
}

void QVX_property_provider::Persistence_writer::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!m_pending) {
            // Needs no predicate: after any wakeup, a spurious one too, the loop tests m_stop and
            // m_pending again.
            m_changed.wait(lock);
            continue;
        }
        Snapshot snapshot = std::move(*m_pending);
        // Moving from the optional leaves it engaged; without the reset the emptied snapshot would
        // be written next.
        m_pending.reset();
        // Released during the write so that submit can replace the waiting snapshot without being
        // held up by the disk.
        lock.unlock();
        const bool ok = qvx::write_property_file(snapshot.path, snapshot.properties);
        lock.lock();
        m_completed = snapshot.sequence;
        m_last_result = ok;
        m_changed.notify_all();
    }
}

namespace qvx {

namespace {

bool write_atomically(const QString& path, const QByteArray& text, QString* message)
{
    // Leaves the message empty, so write_property_file logs only its general line.
    if (path.isEmpty())
        return false;
    const QString directory = QFileInfo(path).absolutePath();
    if (!directory.isEmpty() && !QDir(directory).exists() && !QDir().mkpath(directory)) {
        *message = QStringLiteral("Failed to create property persistence directory: %1").arg(directory);
        return false;
    }
    QSaveFile file(path);
    // Unbuffered: a write that fails only when a buffer is flushed inside commit() would still be committed,
    // replacing the old file with a truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *message = QStringLiteral("Failed to open file for atomic write: %1. Error: %2")
                       .arg(path, file.errorString());
        return false;
    }
    const qint64 written = file.write(text);
    // Also covers a failed write, which returns -1.
    if (written != text.size()) {
        *message = QStringLiteral("Failed to write complete atomic file: %1. Wrote %2 of %3 bytes. Error: %4")
                       .arg(path)
                       .arg(written)
                       .arg(text.size())
                       .arg(file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *message =
            QStringLiteral("Failed to commit atomic file write: %1. Error: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}

bool write_property_file(const QString& path, const QJsonObject& properties)
{
    QString message;
    if (write_atomically(path, QJsonDocument(properties).toJson(QJsonDocument::Indented), &message))
        return true;
    if (!message.isEmpty())
        qz_error() << message;
    qz_error() << "Failed to save persisted UI properties.";
    return false;
}

}
