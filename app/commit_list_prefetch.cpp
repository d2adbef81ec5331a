/*
 * Reads the history of HEAD's commit on the global thread pool and keeps it for a matching
 * request. start() launches read(), which stores the commit and its rows under the mutex. A caller
 * checks the request with serves(), then rows_for() waits for the reading and compares the commit.
 * The stopped flag and the caller's own flag both cancel the reading.
 */
#include "app/commit_list_prefetch.h"

#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sorvane::git_log {

Commit_list_prefetch::Commit_list_prefetch(const QString& repo_path, const QString& relative_directory,
                                           const QString& from_date)
    : repo_path(repo_path), relative_directory(relative_directory), from_date(from_date.trimmed())
{
}

std::shared_ptr<Commit_list_prefetch>
Commit_list_prefetch::start(const QString& repo_path, const QString& relative_directory,
                            const QString& from_date, std::shared_ptr<std::atomic<bool>> cancel_requested)
{
    std::shared_ptr<Commit_list_prefetch> prefetch(
        new Commit_list_prefetch(repo_path, relative_directory, from_date));
    const std::function<bool()> cancel = [cancel_requested, stopped = prefetch->stopped] {
        return stopped->load(std::memory_order_acquire) ||
               (cancel_requested && cancel_requested->load(std::memory_order_acquire));
    };
    // The task holds a share of the object, so it outlives the reading even if the other owners
    // let go.
    prefetch->reading =
        QtConcurrent::run(QThreadPool::globalInstance(), [prefetch, cancel] { prefetch->read(cancel); });
    return prefetch;
}

// The history of the commit HEAD names, so that the request's branch can be matched to it exactly.
void Commit_list_prefetch::read(const std::function<bool()>& cancel)
{
    // On failure the commit stays empty and matches no verified id.
    const Producer_result<QString> head = verified_commit(repo_path, QStringLiteral("HEAD"), cancel);
    if (!head.ok)
        return;
    // The last value marks the id as verified, which saves a second check.
    const Commit_history_query query{repo_path, relative_directory, head.value, from_date, QString(),
                                     QString(), QString(),          false,      nullptr,   true};
    Producer_result<History_rows> read = read_history_rows(query, cancel);
    // Locked only after git is done, so the mutex isn't held during the log.
    const QMutexLocker lock(&mutex);
    commit = head.value;
    history = std::move(read);
}

bool Commit_list_prefetch::serves(const QString& from, const QString& to, const QString& filter_text,
                                  const QString& focus_oid, bool include_history) const
{
    return from.trimmed() == from_date && to.trimmed().isEmpty() && filter_terms(filter_text).isEmpty() &&
           focus_oid.trimmed().isEmpty() && !include_history;
}

std::optional<History_rows> Commit_list_prefetch::rows_for(const QString& wanted)
{
    wait();
    const QMutexLocker lock(&mutex);
    // After stop() even a finished list is withheld.
    if (!history.ok || stopped->load(std::memory_order_acquire) || commit != wanted)
        return std::nullopt;
    return history.value;
}

void Commit_list_prefetch::stop()
{
    stopped->store(true, std::memory_order_release);
}

void Commit_list_prefetch::wait()
{
    reading.waitForFinished();
}

}
