/*
 * Starts two git reads ahead of need and hands them over at most once, to a caller that asks for
 * the same scope and date. The three methods share the reads and the begun flag under one mutex.
 * Taking or stopping sets begun too, so a begin that comes later starts nothing.
 */
#include "app/start_up_reads.h"

#include "app/checked_out_branch.h"

#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sorvane::git_log {
namespace {

void end_reads(Start_up_reads::Reads& reads)
{
    reads.commits->stop();
    reads.commits->wait();
    reads.head_branch.waitForFinished();
}

}

Start_up_reads::Start_up_reads(QString from_date, std::shared_ptr<std::atomic<bool>> cancel_requested)
    : from_date(std::move(from_date)), cancel_requested(std::move(cancel_requested))
{
}

void Start_up_reads::begin(const QString& repo, const QString& relative)
{
    const QMutexLocker lock(&mutex);
    if (std::exchange(begun, true) || stopped->load(std::memory_order_acquire))
        return;
    repo_path = repo;
    relative_directory = relative;
    // The lambda holds copies of both shared pointers, not this, so the pool task can poll the
    // flags without touching the object.
    const std::function<bool()> cancel = [cancel_requested = cancel_requested, stopped = stopped] {
        return stopped->load(std::memory_order_acquire) ||
               (cancel_requested && cancel_requested->load(std::memory_order_acquire));
    };
    // Filled locally first, so that reads holds both of them or nothing.
    Reads begun_reads;
    begun_reads.commits = Commit_list_prefetch::start(repo, relative, from_date, cancel_requested);
    begun_reads.head_branch = QtConcurrent::run(
        QThreadPool::globalInstance(), [repo, cancel] { return checked_out_branch_name(repo, cancel); });
    reads = std::move(begun_reads);
}

std::optional<Start_up_reads::Reads> Start_up_reads::take(const QString& repo, const QString& relative,
                                                          const QString& date)
{
    std::optional<Reads> taken;
    {
        const QMutexLocker lock(&mutex);
        begun = true;
        taken = std::exchange(reads, std::nullopt);
        if (!taken ||
            (repo == repo_path && relative == relative_directory && date.trimmed() == from_date.trimmed()))
            return taken;
    }
    // The mutex is already released, so waiting for git blocks no other caller.
    end_reads(*taken);
    return std::nullopt;
}

void Start_up_reads::stop_and_wait()
{
    // Set before the lock is taken, so a running branch read can see it at once.
    stopped->store(true, std::memory_order_release);
    std::optional<Reads> left;
    {
        const QMutexLocker lock(&mutex);
        begun = true;
        left = std::exchange(reads, std::nullopt);
    }
    if (left)
        end_reads(*left);
}

}
