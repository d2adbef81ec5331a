/*
 * Runs queued scan jobs on a pool of threads, one bounded pass at a time. A worker takes a job,
 * resumes its iterator, filters and prices the subdirectories it meets, and hands the result to
 * the callback without holding the mutex. An unfinished job goes to the back of the queue, so
 * large directories share the workers with small ones. The mutex guards the queue, the job map,
 * the thread list and each job's runner, while the atomic active flag carries cancellation into a
 * running pass. Cancelling and stopping clear that flag first and then wait for the workers
 * concerned.
 */
#include "filesystem_observation/directory_scanner.h"

#include "filesystem_observation/policy_epoch.h"
#include "filesystem_observation/records.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace qvx::filesystem_observation::detail {

namespace {

constexpr int steps_per_pass = 128;
constexpr qsizetype pass_path_text_limit = 32768;
constexpr unsigned long long result_base_bytes = 256;
constexpr unsigned long long result_byte_limit = 65536;
constexpr unsigned long long policy_snapshot_limit = 2097152;
// Together with result_base_bytes this comes to 4194304. A single candidate may therefore be far
// larger than result_byte_limit, which only keeps further candidates from joining a result that
// already has one.
constexpr unsigned long long candidate_byte_limit = 4194048;

unsigned long long capacity(const QString& text)
{
    return text.isNull() ? 0 : static_cast<unsigned long long>(text.capacity());
}

// Each slash costs 132 plus twice its index, so the sum grows faster than the depth of the path.
// "/a/b" has slashes at 0 and 2, giving 132 + 136 = 268.
unsigned long long slash_sum(const QString& path)
{
    unsigned long long sum = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path.at(i) == QLatin1Char('/'))
            sum += 132 + 2 * static_cast<unsigned long long>(i);
    }
    return sum;
}

QString local_text(const std::exception& error)
{
    return QString::fromLocal8Bit(error.what());
}

}

// Texts are charged by capacity, at two bytes per UTF-16 unit, because reserved space occupies
// memory too. A null root with two components, a vector capacity of 2 and text capacities of 10
// gives 186 + 64 + 2 * (66 + 20) = 422.
unsigned long long directory_plan_key_bytes(const path_name::Key& key)
{
    unsigned long long bytes =
        186 + 2 * capacity(key.root.text) + 32 * static_cast<unsigned long long>(key.components.capacity());
    for (const auto& component : key.components)
        bytes += 66 + 2 * capacity(component.text);
    return bytes;
}

// For "/a/b" this is 764 + 8 + 268 = 1040. It uses the length and not the capacity, so equal paths
// cost the same however their strings were built.
unsigned long long directory_plan_policy_bytes(const QString& path)
{
    return 764 + 2 * static_cast<unsigned long long>(path.size()) + slash_sum(path);
}

unsigned long long directory_scan_job_bytes(const QString& root_path, const QString& directory)
{
    return 67004 +
           2 * (capacity(root_path) + 3 * capacity(directory) +
                static_cast<unsigned long long>(directory.size())) +
           slash_sum(directory);
}

// The part from 632 onwards equals directory_plan_policy_bytes(path) less 132, so a change to one
// formula probably concerns the other as well.
unsigned long long directory_candidate_bytes(const QString& path, const path_name::Key& key)
{
    return 294 + 2 * capacity(path) + directory_plan_key_bytes(key) + 632 +
           2 * static_cast<unsigned long long>(path.size()) + slash_sum(path);
}

struct Directory_scanner::Impl : std::enable_shared_from_this<Directory_scanner::Impl> {
    // Only the worker that popped the job touches iterator, pending_path and policy, so they need
    // no lock. They persist between passes, which is how a later pass resumes where the last one
    // ended.
    struct Job {
        Directory_scan_request request;
        std::optional<std::filesystem::directory_iterator> iterator;
        // An entry the iterator has already moved past but which is not yet admitted or dropped.
        // It must survive a full pass, or that subdirectory would be lost.
        QString pending_path;
        std::shared_ptr<path_name::Policy_epoch> policy;
        std::thread::id runner;
    };

    // How the evaluation of a pending path ended.
    enum class Outcome { admitted, dropped, pass_full, finished };

    mutable std::mutex mutex;
    std::condition_variable state_changed;
    std::deque<std::shared_ptr<Job>> queue;
    std::unordered_map<unsigned long long, std::shared_ptr<Job>> jobs;
    std::vector<std::thread> threads;
    std::size_t worker_limit = 0;
    std::size_t job_count = 0;
    Result_callback result_callback;
    bool stopping = false;

    void run()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex);
                state_changed.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                job = std::move(queue.front());
                queue.pop_front();
                // Set under the same lock as the pop, so cancel cannot see a job that has left the
                // queue but has no runner yet.
                job->runner = std::this_thread::get_id();
            }
            Directory_scan_result result = pass(*job);
            const bool complete = result.complete;
            // Called without the mutex, so the callback may itself use submit, cancel or
            // resource_counts. Results of a cancelled job are discarded here.
            if (still_active(*job))
                result_callback(std::move(result));
            std::lock_guard lock(mutex);
            // Cleared only after the callback has returned; this is what lets cancel promise that
            // no delivery for the owner is still under way on another thread.
            job->runner = std::thread::id();
            if (complete || !still_active(*job)) {
                --job_count;
                jobs.erase(job->request.scan_id);
            } else if (!stopping) {
                queue.push_back(job);
                state_changed.notify_all();
            }
            state_changed.notify_all();
        }
    }

    static bool still_active(const Job& job) { return job.request.active && job.request.active->load(); }

    static void fail(Directory_scan_result& result, const QString& error)
    {
        result.error = error;
        result.complete = true;
    }

    Directory_scan_result pass(Job& job)
    {
        const Directory_scan_request& request = job.request;
        Directory_scan_result result;
        result.scan_id = request.scan_id;
        result.node_charge = request.node_charge;
        result.job_charge = request.job_charge;
        result.bytes = result_base_bytes;
        if (!still_active(job)) {
            result.complete = true;
            return result;
        }
        if (!job.iterator && !open(job, result))
            return result;
        // Forked once per job and kept, so that the candidates of all its passes are derived from
        // the same policy object.
        if (!job.policy) {
            try {
                job.policy = request.policy->fork_for_paths({request.directory + QStringLiteral("/_")},
                                                            directory_plan_policy_bytes(request.directory),
                                                            nullptr, request.enforce_limits);
            } catch (const std::exception& error) {
                fail(result, local_text(error));
                return result;
            }
        }
        result.policy = job.policy;
        qsizetype admitted_text = 0;
        // Entries that are not directories use up steps too, so a pass can return no candidates
        // and still be incomplete. With 1000 plain files, seven passes cover 896 entries and the
        // eighth reads the other 104 and finds the end.
        for (int step = 0; step < steps_per_pass; ++step) {
            if (!still_active(job)) {
                result.complete = true;
                return result;
            }
            if (job.pending_path.isEmpty() && !advance(job, result))
                return result;
            if (job.pending_path.isEmpty())
                continue;
            const Outcome outcome = evaluate(job, result, admitted_text);
            if (outcome == Outcome::pass_full || outcome == Outcome::finished)
                return result;
        }
        return result;
    }

    bool open(Job& job, Directory_scan_result& result)
    {
        const Directory_scan_request& request = job.request;
        const QFileInfo info(request.directory);
        // A linked directory is accepted only if the policy treats it as the root itself.
        const bool usable = info.isDir() && info.isReadable() &&
                            (!info.isSymLink() || request.policy->same(request.directory, request.root_path));
        if (!usable) {
            fail(result, QStringLiteral("Directory expansion is unavailable: %1").arg(request.directory));
            return false;
        }
        std::error_code error;
        std::filesystem::directory_iterator iterator(
            std::filesystem::path(QFile::encodeName(request.directory).toStdString()), error);
        if (error) {
            fail(result, QString::fromStdString(error.message()));
            return false;
        }
        job.iterator = std::move(iterator);
        return true;
    }

    // One directory entry; false when the job finished.
    bool advance(Job& job, Directory_scan_result& result)
    {
        auto& iterator = *job.iterator;
        if (iterator == std::filesystem::directory_iterator()) {
            result.complete = true;
            return false;
        }
        const std::filesystem::directory_entry& current = *iterator;
        const QString path =
            path_name::normalized(QFile::decodeName(QByteArray::fromStdString(current.path().native())));
        std::error_code status_error;
        const auto status = current.symlink_status(status_error);
        // When the status query fails, QFileInfo gets a second say: a directory is still taken and
        // a link is skipped, while anything else ends the job with the error.
        if (status_error || std::filesystem::is_directory(status)) {
            // Only a root may be a link: links found inside are never expanded.
            const QFileInfo info(path);
            if (!info.isSymLink() && info.isDir()) {
                job.pending_path = path;
            } else if (!info.isSymLink() && status_error) {
                fail(result, QString::fromStdString(status_error.message()));
                return false;
            }
        }
        std::error_code advance_error;
        // This invalidates current, so the path had to be copied out first. A failure here ends
        // the job, even if pending_path was just set.
        iterator.increment(advance_error);
        if (advance_error) {
            fail(result, QString::fromStdString(advance_error.message()));
            return false;
        }
        return true;
    }

    Outcome evaluate(Job& job, Directory_scan_result& result, qsizetype& admitted_text)
    {
        const Directory_scan_request& request = job.request;
        const QString candidate_path = job.pending_path;
        const qsizetype length = candidate_path.size();
        // Tested before the absolute limit, so candidates already gathered are delivered first. An
        // overlong path then meets an empty result in the next pass and fails there.
        if (!result.candidates.isEmpty() && admitted_text + length > pass_path_text_limit)
            return Outcome::pass_full;
        if (length > pass_path_text_limit) {
            fail(result, QStringLiteral("Directory expansion path text budget exhausted"));
            return Outcome::finished;
        }
        Directory_candidate candidate;
        unsigned long long bytes = 0;
        try {
            if (request.filter && !request.filter(request.root_path, candidate_path)) {
                job.pending_path.clear();
                return Outcome::dropped;
            }
            // Estimated before forking, so an oversized snapshot is refused without being built.
            // The path text limits above hold even when enforce_limits is false.
            if (request.enforce_limits &&
                directory_plan_policy_bytes(candidate_path) > policy_snapshot_limit) {
                fail(result, QStringLiteral("Directory policy snapshot memory budget exhausted"));
                return Outcome::finished;
            }
            candidate.policy = job.policy->fork_for_paths({candidate_path + QStringLiteral("/_")},
                                                          directory_plan_policy_bytes(candidate_path),
                                                          nullptr, request.enforce_limits);
            candidate.key = candidate.policy->key(candidate_path);
            candidate.path = candidate_path;
            bytes = directory_candidate_bytes(candidate.path, candidate.key);
        } catch (const Directory_filter_pending&) {
            result.complete = true;
            result.filter_pending = true;
            return Outcome::finished;
        } catch (const std::exception& error) {
            fail(result, local_text(error));
            return Outcome::finished;
        } catch (...) {
            fail(result, QStringLiteral("Directory eligibility evaluation failed"));
            return Outcome::finished;
        }
        if (request.enforce_limits && bytes > candidate_byte_limit) {
            fail(result, QStringLiteral("Directory expansion result memory budget exhausted"));
            return Outcome::finished;
        }
        // The first candidate is exempt, so every pass can make progress. With candidates of 30000
        // bytes, two bring the total to 60256; a third would reach 90256, so it stays in
        // pending_path and is evaluated again, filter included, in the next pass.
        if (!result.candidates.isEmpty() && result.bytes + bytes > result_byte_limit)
            return Outcome::pass_full;
        result.candidates.append(std::move(candidate));
        result.bytes += bytes;
        admitted_text += length;
        job.pending_path.clear();
        return Outcome::admitted;
    }
};

Directory_scanner::Directory_scanner(std::size_t worker_limit, Result_callback result_callback)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->worker_limit = worker_limit;
    m_impl->result_callback = std::move(result_callback);
}

Directory_scanner::~Directory_scanner()
{
    stop();
}

bool Directory_scanner::submit(Directory_scan_request request, QString& error)
{
    std::lock_guard lock(m_impl->mutex);
    if (m_impl->stopping) {
        error = QStringLiteral("Directory expansion owner has stopped");
        return false;
    }
    QString thread_failure;
    // Threads start with the first submission, and missing ones are retried on later calls. If at
    // least one exists the job is accepted, so error can hold text although the return value is
    // true.
    while (m_impl->threads.size() < m_impl->worker_limit) {
        try {
            // The captured shared pointer keeps Impl alive for a thread that outlives the scanner,
            // as a detached one can.
            m_impl->threads.emplace_back([impl = m_impl] { impl->run(); });
        } catch (const std::system_error& failure) {
            thread_failure = QString::fromLocal8Bit(failure.what());
            error = thread_failure;
            break;
        }
    }
    if (m_impl->threads.empty()) {
        error = thread_failure.isEmpty() ? QStringLiteral("Directory expansion worker budget exhausted")
                                         : thread_failure;
        return false;
    }
    auto job = std::make_shared<Impl::Job>();
    const unsigned long long scan_id = request.scan_id;
    job->request = std::move(request);
    // The map holds one job per scan_id, so ids must be unique among unfinished jobs.
    m_impl->jobs[scan_id] = job;
    try {
        m_impl->queue.push_back(job);
    } catch (...) {
        m_impl->jobs.erase(scan_id);
        throw;
    }
    ++m_impl->job_count;
    m_impl->state_changed.notify_all();
    return true;
}

void Directory_scanner::cancel(unsigned long long owner)
{
    std::unique_lock lock(m_impl->mutex);
    for (auto& [id, job] : m_impl->jobs) {
        if (job->request.owner == owner && job->request.active)
            job->request.active->store(false);
    }
    m_impl->state_changed.notify_all();
    const auto self = std::this_thread::get_id();
    // Queued jobs are not waited for: the worker that picks one up sees the cleared flag and drops
    // it. The caller's own job is skipped, since waiting for it from inside the callback would
    // never end. For other threads the wait includes the callback, so the caller must not hold a
    // lock that the callback takes.
    m_impl->state_changed.wait(lock, [&] {
        for (const auto& [id, job] : m_impl->jobs) {
            if (job->request.owner == owner && job->runner != std::thread::id() && job->runner != self)
                return false;
        }
        return true;
    });
}

void Directory_scanner::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
        for (auto& [id, job] : m_impl->jobs) {
            if (job->request.active)
                job->request.active->store(false);
        }
        m_impl->state_changed.notify_all();
        // Moving the threads out lets the joins happen without the mutex, which the workers need
        // in order to exit. A repeated stop finds none left to join.
        threads = std::move(m_impl->threads);
        m_impl->threads.clear();
    }
    for (auto& thread : threads) {
        // A thread cannot join itself, which would happen when stop or the destructor runs inside
        // the callback.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

std::pair<std::size_t, std::size_t> Directory_scanner::resource_counts() const
{
    std::lock_guard lock(m_impl->mutex);
    return {m_impl->job_count, m_impl->threads.size()};
}

}
