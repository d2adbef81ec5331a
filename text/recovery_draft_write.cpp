/*
 * Counts running draft writes per directory key in one mutex-guarded table: building a lease adds
 * one, destroying it takes one off, and the query looks the key up.
 */
#include "text/recovery_draft_write.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace qvx::text {
namespace {

struct Write_registry {
    QMutex mutex;
    QHash<QString, qint32> counts;
};

// Created on first use and never destroyed: leases may end on pool threads during process exit.
Write_registry& registry()
{
    static Write_registry* const instance = new Write_registry;
    return *instance;
}

}

Recovery_draft_write::Recovery_draft_write(QString directory_key) : m_directory_key(std::move(directory_key))
{
    Write_registry& writes = registry();
    const QMutexLocker lock(&writes.mutex);
    // A key that has no entry yet starts at 0, so this makes it 1.
    ++writes.counts[m_directory_key];
}

Recovery_draft_write::~Recovery_draft_write()
{
    Write_registry& writes = registry();
    const QMutexLocker lock(&writes.mutex);
    const auto it = writes.counts.find(m_directory_key);
    // The entry has to go at zero, since the query tests for the key's presence and not its count.
    // With two leases the first end leaves 1 and the second erases.
    if (it != writes.counts.end() && --it.value() <= 0)
        writes.counts.erase(it);
}

const QString& Recovery_draft_write::directory_key() const
{
    return m_directory_key;
}

bool recovery_draft_write_running(const QString& directory_key)
{
    Write_registry& writes = registry();
    const QMutexLocker lock(&writes.mutex);
    return writes.counts.contains(directory_key);
}

}
