#pragma once

#include "logging/qt_dispatch.h"
#include "logging/qvx_logger.h"

#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

// Each group has its own mutex. Lock order: the file mutex may be held while the policy or path mutex is
// taken; no other nesting, and no signal is emitted or work posted while any of them is held.
struct QVX_logger::State {
    static constexpr int replay_limit = 10000;
    static constexpr int batch_size = 256;
    static constexpr int queue_limit = 10000;
    static constexpr int flush_interval_ms = 16;

    // User-interface delivery.
    mutable QMutex delivery_mutex;
    bool delivery_enabled = true;
    std::atomic<bool> initialized{false};
    std::atomic<bool> released{false};
    std::atomic<unsigned long long> generation{0};
    QList<Log_entry> replay_buffer;
    QList<Log_entry> current_batch;
    QList<QList<Log_entry>> pending_batches;
    int queued_count = 0;
    bool wake_outstanding = false;
    // Owner thread only.
    bool flushing = false;
    QPointer<QTimer> flush_timer;

    // Failure de-duplication.
    QMutex failure_mutex;
    QHash<QString, QString> failure_table;

    // The log file.
    QMutex file_mutex;
    QFile file;
    std::unique_ptr<QLockFile> lease;
    bool opening_attempted = false;
    bool line_break_owed = false;
    QString previous_file_path_key;

    // The path as announced.
    mutable QMutex path_mutex;
    QString path;
    QString path_key;
    unsigned long long path_generation = 0;

    // Policy and time stamp.
    QMutex policy_mutex;
    QString policy_directory;
    QString policy_prefix;
    bool policy_set = false;
    std::string fixed_timestamp;

    QMutex stderr_mutex;

    std::atomic<bool> file_output_on{true};
    std::atomic<bool> stderr_copy_on{false};
    std::atomic<bool> fixed_timestamp_active{false};

    // Delivery helpers; the caller holds the delivery mutex.
    void clear_queued_entries()
    {
        replay_buffer.clear();
        current_batch.clear();
        pending_batches.clear();
        queued_count = 0;
        wake_outstanding = false;
    }

    bool has_queued_entries() const
    {
        return !replay_buffer.isEmpty() || !current_batch.isEmpty() || !pending_batches.isEmpty();
    }

    // On overflow the oldest queued entry goes.
    void drop_oldest_queued_entry()
    {
        if (!pending_batches.isEmpty()) {
            QList<Log_entry>& oldest = pending_batches.first();
            oldest.removeFirst();
            if (oldest.isEmpty())
                pending_batches.removeFirst();
        } else if (!current_batch.isEmpty()) {
            current_batch.removeFirst();
        }
    }
};

struct QVX_logger::Path_change {
    bool changed = false;
    QString path;
    unsigned long long generation = 0;
};

namespace qvx_log_detail {

// The logger's own problems go to standard error only, never through the logger.
void report_dispatch_failure(const char* action, qvx::qt::Post_result result);

// Holds a text-output mutex and marks this thread as inside the text outputs meanwhile. Qt reports problems
// of QLockFile and QFile as messages, which come back to the logger on the same thread: such a line must not
// wait on a mutex this thread already holds.
class Text_output_lock {
public:
    explicit Text_output_lock(QMutex& mutex);
    ~Text_output_lock();
    Text_output_lock(const Text_output_lock&) = delete;
    Text_output_lock& operator=(const Text_output_lock&) = delete;

private:
    bool m_outermost;
    QMutexLocker<QMutex> m_lock;
};

bool inside_text_outputs();

}
