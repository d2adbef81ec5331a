/*
 * Turns a log call into one finished line and hands it on in a fixed order: the queue for the user
 * interface, the text outputs, then the entry_recorded signal. A thread that is already inside the
 * text outputs takes a shorter way that skips the queue and the signal. The time stamp override
 * and the file policy share one mutex, and the table of reported failures has its own.
 */
#include "logging/qvx_logger.h"

#include "logging/log_entry_codec.h"
#include "logging/log_level_tag.h"
#include "logging/log_time_stamp.h"
#include "logging/qvx_logger_state.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view truncation_marker = " [log entry truncated]";

std::string_view without_trailing_line_ends(std::string_view message)
{
    // Strips a whole run from the end, so "done\r\n\n" becomes "done"; line ends inside the
    // message stay.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n'))
        message.remove_suffix(1);
    return message;
}

}

namespace qvx_log_detail {

namespace {

// One mark per thread: other threads still wait for the mutex as usual.
thread_local bool in_text_outputs = false;

}

// The mark is set before the mutex is taken, so that nothing this thread raises while holding it can wait.
Text_output_lock::Text_output_lock(QMutex& mutex)
    : m_outermost(!std::exchange(in_text_outputs, true)), m_lock(&mutex)
{
}

Text_output_lock::~Text_output_lock()
{
    // Unlocked by hand because the member would otherwise release the mutex only after this body,
    // when the mark is already cleared.
    m_lock.unlock();
    // A nested lock found the mark set and leaves it for the outer one to clear.
    if (m_outermost)
        in_text_outputs = false;
}

bool inside_text_outputs()
{
    return in_text_outputs;
}

void report_dispatch_failure(const char* action, qvx::qt::Post_result result)
{
    std::fprintf(stderr, "qvx_logger: Qt dispatch admission failed for %s (result %d).\n", action,
                 static_cast<int>(result));
}

}

QVX_logger* QVX_logger::instance()
{
    static QVX_logger* const logger = new QVX_logger();
    return logger;
}

QVX_logger::QVX_logger() : m_state(std::make_unique<State>())
{
    qRegisterMetaType<Log_entry>();
    qRegisterMetaType<QList<Log_entry>>();
    const QCoreApplication* application = QCoreApplication::instance();
    // The first call may come from a worker thread; the logger then moves to the application's
    // thread before its timer is set up.
    if (application && application->thread() != QThread::currentThread())
        moveToThread(application->thread());
    ensure_log_flush_timer();
}

QVX_logger::~QVX_logger() = default;

void QVX_logger::log(Log_entry::Level level, const std::string& message, unsigned long long stream_id)
{
    std::string time_stamp;
    // The first check keeps ordinary calls off the mutex; the second is needed because the
    // override may be cleared in between.
    if (m_state->fixed_timestamp_active.load()) {
        const QMutexLocker lock(&m_state->policy_mutex);
        if (m_state->fixed_timestamp_active.load())
            time_stamp = m_state->fixed_timestamp;
    }
    if (time_stamp.empty())
        time_stamp = current_log_time_stamp();

    Log_entry_codec codec;
    codec.append(time_stamp);
    codec.append(log_level_tag(level));
    // Measured before the message is added, and in QString units rather than bytes, so that it
    // fits entry.text: a two-byte "é" counts as 1.
    const auto prefix_length = static_cast<std::int32_t>(QString::fromUtf8(codec.output()).size());
    codec.append(without_trailing_line_ends(message));
    if (codec.truncated())
        codec.append_raw(truncation_marker);

    if (qvx_log_detail::inside_text_outputs()) {
        write_raised_inside_text_outputs(codec.output());
        return;
    }

    Log_entry entry;
    entry.text = QString::fromUtf8(codec.output());
    entry.level = level;
    entry.stream_id = stream_id;
    entry.prefix_length = prefix_length;

    queue_gui_entry(entry);
    write_text_outputs(level, codec.output());
    Q_EMIT entry_recorded(entry);
}

void QVX_logger::set_stderr_logging_enabled(bool enabled)
{
    m_state->stderr_copy_on.store(enabled);
}

bool QVX_logger::should_write_to_text_log(Log_entry::Level) const
{
    return true;
}

void QVX_logger::set_log_file_policy(QString directory, QString prefix)
{
    const QMutexLocker lock(&m_state->policy_mutex);
    m_state->policy_directory = std::move(directory);
    m_state->policy_prefix = prefix.isEmpty() ? QStringLiteral("qvx") : std::move(prefix);
    m_state->policy_set = true;
}

void QVX_logger::clear_log_file_policy()
{
    const QMutexLocker lock(&m_state->policy_mutex);
    m_state->policy_directory.clear();
    m_state->policy_prefix.clear();
    m_state->policy_set = false;
}

// Only the last text is kept per key: "full", "full", "busy", "full" under one key gives true,
// false, true, true.
bool QVX_logger::should_log_failure(const QString& key, const QString& text)
{
    if (key.isEmpty())
        return true;
    const QMutexLocker lock(&m_state->failure_mutex);
    const auto existing = m_state->failure_table.constFind(key);
    if (existing != m_state->failure_table.constEnd() && *existing == text)
        return false;
    m_state->failure_table.insert(key, text);
    return true;
}

void QVX_logger::reset_failure(const QString& key)
{
    if (key.isEmpty())
        return;
    const QMutexLocker lock(&m_state->failure_mutex);
    m_state->failure_table.remove(key);
}

void QVX_logger::set_static_timestamp(const std::string& text)
{
    const QMutexLocker lock(&m_state->policy_mutex);
    m_state->fixed_timestamp = text;
    // Set after the text and under the same mutex, so a reader that sees the flag there also finds
    // its text.
    m_state->fixed_timestamp_active.store(true);
}

void QVX_logger::clear_timestamp_overrides()
{
    const QMutexLocker lock(&m_state->policy_mutex);
    m_state->fixed_timestamp_active.store(false);
    m_state->fixed_timestamp.clear();
}

bool QVX_logger::is_owner_thread() const
{
    const QThread* owner = thread();
    return owner && owner == QThread::currentThread();
}
