#pragma once

#include "logging/log_entry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The one logger of the process. Callable from any thread; it reports its own problems only on standard
// error. Besides the text outputs (a leased log file, optionally standard error) it keeps every entry for the
// user interface: buffered until the interface is ready, then delivered in batches on the owner thread.
class QVX_logger : public QObject {
    Q_OBJECT

public:
    // Created on first use and never destroyed, so static destructors and handlers may still log.
    static QVX_logger* instance();

    void log(Log_entry::Level level, const std::string& message, unsigned long long stream_id);

    void set_stderr_logging_enabled(bool enabled);
    // Switching on only allows the next write to open a file; switching off closes the file at once.
    void set_file_logging_enabled(bool enabled);
    bool should_write_to_text_log(Log_entry::Level level) const;
    // Takes effect at the next opening of a file; an empty prefix means "qvx".
    void set_log_file_policy(QString directory, QString prefix);
    void clear_log_file_policy();
    QString get_log_file_path() const;

    // Callers log a failure only when this returns true: once per key until the text changes or is reset.
    bool should_log_failure(const QString& key, const QString& text);
    void reset_failure(const QString& key);

    // A non-empty text replaces the clock in every following line; an empty one means the clock.
    void set_static_timestamp(const std::string& text);
    void clear_timestamp_overrides();

    void set_gui_replay_enabled(bool enabled);
    // true only on the owner thread, once the log view exists; false from anywhere.
    void set_gui_initialized(bool initialized);
    void import_gui_entries(const QList<Log_entry>& entries);
    bool is_gui_delivery_current(unsigned long long generation) const;
    // Shuts delivery and the log file down before the process ends.
    void release_for_exit();

Q_SIGNALS:
    void entry_recorded(Log_entry entry);
    void log_entries(QList<Log_entry> entries);
    void log_file_path_changed(QString path);

private:
    struct State;
    struct Path_change;

    QVX_logger();
    ~QVX_logger() override;

    void queue_gui_entry(const Log_entry& entry);
    void write_text_outputs(Log_entry::Level level, const std::string& line);
    void write_raised_inside_text_outputs(const std::string& line);
    Path_change write_to_log_file(const std::string& line);
    Path_change open_log_file();
    Path_change reset_log_file();
    Path_change set_log_file_path(const QString& path);
    void announce_path_change(const Path_change& change);
    void deliver_path_change(QString path, unsigned long long path_generation);

    bool is_owner_thread() const;
    void start_flush_timer();
    void ensure_log_flush_timer();
    void deliver_gui_log_wake(unsigned long long generation);
    void flush_pending();
    void finish_release_on_owner_thread();

    std::unique_ptr<State> m_state;
};

namespace qvx_log_detail {

// Lock-free rate limiter over counters that the call site owns. Returns 0 when suppressed; otherwise 1 in the
// low 32 bits and the number of calls suppressed since the last allowed one in the high 32 bits.
std::uint64_t throttle_seconds_counted(std::atomic<long long>& last, std::atomic<unsigned int>& suppressed,
                                       double interval);

// " (+N suppressed)" for a non-zero count, empty for 0.
std::string make_suppressed_suffix(unsigned int suppressed);

}
