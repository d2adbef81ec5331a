/*
 * Writes finished log lines to the log file and, when switched on, to stderr, and tells listeners
 * when the file's path changes. The file is opened lazily by the first line that needs it, under a
 * lock file held as a lease; a reset closes it so that a later line can open another. The open
 * file and its lease are handled under file_mutex, the published path under path_mutex. Functions
 * that change the path return a Path_change, which is announced after file_mutex is released,
 * because a slot may log and come back here.
 */
#include "framework/runtime_paths.h"
#include "logging/log_time_stamp.h"
#include "logging/qvx_logger.h"
#include "logging/qvx_logger_state.h"
#include "logging/user_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutexLocker>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* no_directory_message =
    "Failed to initialize log file because the persistent storage directory is unavailable.";

bool application_is_running()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown();
}

QString log_file_name(const QString& prefix)
{
    std::string time_stamp = current_log_time_stamp();
    // Windows does not allow colons in file names, so a stamp with 12:30:05 gives 12_30_05. The
    // process id keeps apart two processes that start with the same stamp.
    std::replace(time_stamp.begin(), time_stamp.end(), ':', '_');
    return prefix + QStringLiteral("_log_") + QString::fromStdString(time_stamp) + QLatin1Char('_') +
           QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".qvx_log");
}

// Continuation lines are marked so that one entry stays recognisable in the file.
std::string file_bytes_for_line(std::string_view line)
{
    // The text a, newline, b comes out as the two file lines "a" and "| b"; an empty line still
    // yields one newline.
    std::string bytes;
    bytes.reserve(line.size() + 16);
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = line.find('\n', start);
        if (!first)
            bytes += "| ";
        bytes.append(
            line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        bytes += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + 1;
        first = false;
    }
    return bytes;
}

}

void QVX_logger::set_file_logging_enabled(bool enabled)
{
    // The flag is stored before the mutex is taken: a writer that gets in after the reset rereads
    // it in write_to_log_file and does not reopen the file. Switching on opens nothing by itself.
    m_state->file_output_on.store(enabled);
    if (enabled)
        return;
    Path_change change;
    {
        const qvx_log_detail::Text_output_lock lock(m_state->file_mutex);
        change = reset_log_file();
    }
    if (change.changed)
        announce_path_change(change);
}

QString QVX_logger::get_log_file_path() const
{
    const QMutexLocker lock(&m_state->path_mutex);
    return m_state->path;
}

void QVX_logger::write_text_outputs(Log_entry::Level level, const std::string& line)
{
    if (should_write_to_text_log(level)) {
        Path_change change;
        {
            const qvx_log_detail::Text_output_lock lock(m_state->file_mutex);
            change = write_to_log_file(line);
        }
        if (change.changed)
            announce_path_change(change);
    }
    if (m_state->stderr_copy_on.load()) {
        const qvx_log_detail::Text_output_lock lock(m_state->stderr_mutex);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

// Without a mutex: this thread may hold either of the text outputs' mutexes already.
void QVX_logger::write_raised_inside_text_outputs(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QVX_logger::Path_change QVX_logger::write_to_log_file(const std::string& line)
{
    State& state = *m_state;
    if (!state.file_output_on.load())
        return {};
    Path_change change;
    if (!state.opening_attempted)
        change = open_log_file();
    if (!state.file.isOpen())
        return change;

    // An earlier line was cut short, so its line break is written first. If that fails, the new
    // line is left out of the file and the debt stays.
    if (state.line_break_owed) {
        if (state.file.write("\n", 1) != 1 || !state.file.flush())
            return change;
        state.line_break_owed = false;
    }

    const std::string bytes = file_bytes_for_line(line);
    const qint64 written = state.file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    const bool flushed = state.file.flush();
    // A partial line must not swallow the start of the next one.
    if (written != static_cast<qint64>(bytes.size()) || !flushed)
        state.line_break_owed = true;
    return change;
}

QVX_logger::Path_change QVX_logger::open_log_file()
{
    State& state = *m_state;
    if (!state.file_output_on.load() || state.opening_attempted)
        return {};
    // A failure below is not retried for later lines, only after a reset.
    state.opening_attempted = true;

    QString directory;
    QString prefix;
    bool policy_set = false;
    {
        // Copied under the lock so that the file system work below runs without policy_mutex.
        const QMutexLocker lock(&state.policy_mutex);
        directory = state.policy_directory;
        prefix = state.policy_prefix;
        policy_set = state.policy_set;
    }
    if (policy_set) {
        if (prefix.isEmpty())
            prefix = QStringLiteral("qvx");
    } else {
        QString error;
        directory = qvx::persistent_directory_path_for_subdir(
            QStringLiteral("Brannoway/qvx_logger"), qvx::Persistent_directory_mode::create_if_missing,
            &error);
        if (directory.isEmpty())
            std::fprintf(stderr, "%s\n", error.isEmpty() ? no_directory_message : error.toUtf8().constData());
        prefix = QStringLiteral("qvx");
    }
    if (directory.isEmpty()) {
        std::fprintf(stderr, "%s\n", no_directory_message);
        return {};
    }

    const QString path = QDir(directory).filePath(log_file_name(prefix));
    auto lease = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    // A stale time of 0 keeps the lock file from being judged abandoned by its age, so a log kept
    // open for hours keeps its lease. tryLock(0) does not wait for another holder.
    lease->setStaleLockTime(0);
    if (!lease->tryLock(0)) {
        std::fprintf(stderr, "Failed to acquire log file lease: %s\n", path.toUtf8().constData());
        return {};
    }

    // The line break is owed to one particular file. Reopening the same path appends after its
    // cut-off line and still needs it; a different file does not.
    const QString path_key = qvx::normalize_path_for_compare(path);
    if (state.line_break_owed && path_key != state.previous_file_path_key)
        state.line_break_owed = false;

    state.file.setFileName(path);
    if (!state.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "Failed to open log file: %s\n", path.toUtf8().constData());
        lease->unlock();
        return {};
    }
    state.previous_file_path_key = path_key;
    state.lease = std::move(lease);
    return set_log_file_path(path);
}

// The file is closed before the lease goes, so no other process can take the lease while the file
// is still open here. line_break_owed and previous_file_path_key are kept, since open_log_file
// compares them with the next path.
QVX_logger::Path_change QVX_logger::reset_log_file()
{
    State& state = *m_state;
    if (state.file.isOpen())
        state.file.close();
    if (state.lease) {
        state.lease->unlock();
        state.lease.reset();
    }
    state.opening_attempted = false;
    return set_log_file_path(QString());
}

QVX_logger::Path_change QVX_logger::set_log_file_path(const QString& path)
{
    const QString key = qvx::normalize_path_for_compare(path);
    const QMutexLocker lock(&m_state->path_mutex);
    if (key == m_state->path_key)
        return {};
    m_state->path = path;
    m_state->path_key = key;
    // Lets deliver_path_change spot outdated news: if opening made this 5 and a reset made it 6, a
    // delivery queued with 5 is dropped.
    ++m_state->path_generation;
    return {true, path, m_state->path_generation};
}

void QVX_logger::announce_path_change(const Path_change& change)
{
    if (!application_is_running())
        return;
    // On the owner thread the slots run before this returns and their exceptions reach the caller;
    // posted deliveries drop them.
    if (is_owner_thread()) {
        Q_EMIT log_file_path_changed(change.path);
        return;
    }
    const auto result = qvx::qt::post(this, qvx::qt::ignore_exceptions, this,
                                      &QVX_logger::deliver_path_change, change.path, change.generation);
    if (result != qvx::qt::Post_result::posted)
        qvx_log_detail::report_dispatch_failure("log-file path notification", result);
}

void QVX_logger::deliver_path_change(QString path, unsigned long long path_generation)
{
    if (!application_is_running())
        return;
    {
        // Released before the signal, so a slot can call get_log_file_path, which takes the same
        // mutex.
        const QMutexLocker lock(&m_state->path_mutex);
        if (path_generation != m_state->path_generation)
            return;
    }
    Q_EMIT log_file_path_changed(path);
}
