/*
 * Runs Directory_scanner on real directories and checks the results it hands to its callback.
 * Scan_run ties one scanner to a locked list of results: start() submits a job, the callback
 * stores each result and signals, and finish() waits for the one marked complete. Tests then read
 * the list without the lock, which relies on the job having delivered its last result. The last
 * tests look at refusal, size limits and cancelling, where a second job serves to show that the
 * worker has moved past the first.
 */
#include "filesystem_observation/directory_scanner.h"
#include "filesystem_observation/policy_epoch.h"
#include "filesystem_observation/records.h"
#include "tests/filesystem_observation/batch_collector.h"
#include "tests/filesystem_observation/native_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;
using namespace std::chrono_literals;

namespace {

// Runs one scan job to its last result and keeps every result.
class Scan_run {
public:
    // The callback runs on the scanner's side while the test thread waits in finish(), so the list
    // is changed under the mutex and the waiter is notified after each result.
    explicit Scan_run(std::size_t workers = 1)
        : scanner(workers, [this](Directory_scan_result result) {
              std::lock_guard lock(mutex);
              results.push_back(std::move(result));
              changed.notify_all();
          })
    {
    }

    // Submits scan 1 for owner 7; the cancel test names that owner. An empty root means the
    // scanned directory is its own root. Returns what submit() returns, with any refusal text in
    // error.
    bool start(const QString& directory, std::function<bool(const QString&, const QString&)> filter = {},
               const QString& root = {})
    {
        Directory_scan_request request;
        request.scan_id = 1;
        request.owner = 7;
        request.root_path = root.isEmpty() ? directory : root;
        request.directory = directory;
        request.filter = std::move(filter);
        request.active = active;
        request.policy = std::make_shared<qvx::path_name::Policy_epoch>();
        return scanner.submit(std::move(request), error);
    }

    // False means that no complete result came within 30 s. The emptiness check comes first
    // because back() on an empty vector is undefined.
    bool finish()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return !results.empty() && results.back().complete; });
    }

    // Call this after finish(), as it reads the results without the mutex. The paths of all passes
    // are joined and sorted, because a directory listing has no fixed order and the tests compare
    // whole lists.
    QStringList candidates() const
    {
        QStringList found;
        for (const auto& result : results) {
            for (const auto& candidate : result.candidates)
                found.append(candidate.path);
        }
        found.sort();
        return found;
    }

    // Shared with the submitted request, so a test can see from outside that a cancel has cleared
    // it.
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Directory_scan_result> results;
    QString error;
    // Declared last so that it is constructed after, and destroyed before, the mutex, condition
    // variable and results its callback uses. Moving it up would let the callback touch members
    // that are already gone.
    Directory_scanner scanner;
};

// Creates empty files f0 to f(count - 1). A failed ASSERT leaves only this helper, which is why
// callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
void make_files(const QString& directory, int count)
{
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(directory + QStringLiteral("/f%1").arg(i));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
}

}

TEST(Directory_scanner, lists_a_directory_in_passes_of_at_most_128_entries)
{
    QTemporaryDir temp;
    ASSERT_NO_FATAL_FAILURE(make_files(temp.path(), 300));
    Scan_run run;
    ASSERT_TRUE(run.start(temp.path()));
    ASSERT_TRUE(run.finish());
    // 300 entries at 128 a pass make 128 + 128 + 44, so three results, and only the third is
    // complete.
    ASSERT_EQ(run.results.size(), 3u);
    EXPECT_FALSE(run.results[0].complete);
    EXPECT_FALSE(run.results[1].complete);
    for (const auto& result : run.results) {
        // Plain files take up room in a pass but are not candidates; an empty pass is still
        // reported.
        EXPECT_TRUE(result.candidates.isEmpty());
        EXPECT_TRUE(result.error.isEmpty());
        EXPECT_EQ(result.bytes, 256u);
        EXPECT_TRUE(result.policy);
    }
}

TEST(Directory_scanner, finds_subdirectories_but_never_follows_links_inside)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("a/deeper"));
    ASSERT_TRUE(QDir(root).mkpath("b"));
    sorvane::test::touch(root + "/file");
    ASSERT_TRUE(QFile::link(root + "/a", root + "/link_to_a"));
    Scan_run run;
    ASSERT_TRUE(run.start(root));
    ASSERT_TRUE(run.finish());
    // "a/deeper" is missing because a scan covers one level, "file" because it is no directory,
    // and "link_to_a" because links inside are not followed.
    EXPECT_EQ(run.candidates(), QStringList({root + "/a", root + "/b"}));

    // A root that is itself a link is listed.
    Scan_run linked;
    ASSERT_TRUE(linked.start(root + "/link_to_a"));
    ASSERT_TRUE(linked.finish());
    EXPECT_TRUE(linked.results.back().error.isEmpty());
    // The candidate keeps the spelling of the link that was asked for, and is not rewritten to the
    // path below "a".
    EXPECT_EQ(linked.candidates(), QStringList({root + "/link_to_a/deeper"}));
}

TEST(Directory_scanner, reports_failures_and_undecided_filters_in_the_last_result)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("keep"));
    ASSERT_TRUE(QDir(root).mkpath("skip"));

    // The directory does not exist, yet start() succeeds: the failure is found by the job and
    // arrives as the error of its last result.
    Scan_run missing;
    ASSERT_TRUE(missing.start(root + "/absent"));
    ASSERT_TRUE(missing.finish());
    EXPECT_EQ(missing.results.back().error, "Directory expansion is unavailable: " + root + "/absent");

    Scan_run filtered;
    ASSERT_TRUE(
        filtered.start(root, [](const QString&, const QString& path) { return !path.endsWith("skip"); }));
    ASSERT_TRUE(filtered.finish());
    EXPECT_EQ(filtered.candidates(), QStringList({root + "/keep"}));

    // Throwing Directory_filter_pending means "no answer yet". It sets its own flag and leaves the
    // error empty, so a caller can tell it from a failure.
    Scan_run undecided;
    ASSERT_TRUE(undecided.start(
        root, [](const QString&, const QString&) -> bool { throw Directory_filter_pending(); }));
    ASSERT_TRUE(undecided.finish());
    EXPECT_TRUE(undecided.results.back().filter_pending);
    EXPECT_TRUE(undecided.results.back().error.isEmpty());

    // An int is not derived from std::exception, so this also covers filters that throw something
    // a handler for standard exceptions would miss.
    Scan_run throwing;
    ASSERT_TRUE(throwing.start(root, [](const QString&, const QString&) -> bool { throw 5; }));
    ASSERT_TRUE(throwing.finish());
    EXPECT_EQ(throwing.results.back().error, "Directory eligibility evaluation failed");
}

TEST(Directory_scanner, refuses_jobs_without_workers_or_after_stop)
{
    QString error;
    Directory_scanner none(0, [](Directory_scan_result) {});
    // Passed as an lvalue, so the same request can be used for both refusals.
    Directory_scan_request request;
    request.active = std::make_shared<std::atomic<bool>>(true);
    EXPECT_FALSE(none.submit(request, error));
    EXPECT_EQ(error, "Directory expansion worker budget exhausted");

    Directory_scanner stopped(1, [](Directory_scan_result) {});
    stopped.stop();
    EXPECT_FALSE(stopped.submit(request, error));
    EXPECT_EQ(error, "Directory expansion owner has stopped");
}

TEST(Directory_scanner, honours_its_byte_budgets_on_a_directory_of_100000_entries)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    constexpr int directories = 2000;
    for (int i = 0; i < directories; ++i)
        ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("d%1").arg(i)));
    // 2,000 directories and 98,000 files make 100,000 entries. The prefixes d and f keep the names
    // apart.
    ASSERT_NO_FATAL_FAILURE(make_files(root, 100000 - directories));
    Scan_run run;
    ASSERT_TRUE(run.start(root));
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.candidates().size(), directories);
    // 100000 / 128 is 781 in integer division, a lower bound on the passes since none takes more
    // than 128 entries.
    EXPECT_GE(run.results.size(), 100000u / 128);
    for (const auto& result : run.results) {
        EXPECT_LE(result.bytes, 65536u);
        qsizetype text = 0;
        for (const auto& candidate : result.candidates)
            text += candidate.path.size();
        // Counted in UTF-16 units of two bytes, so 32,768 units are the same 65,536 bytes as the
        // limit above.
        EXPECT_LE(text, 32768);
    }
    // The job is finished just after its last result is handed over.
    EXPECT_TRUE(sorvane::test::poll_until([&] { return run.scanner.resource_counts().first == 0; }));
}

TEST(Directory_scanner, cancel_stops_the_owner_jobs_and_suppresses_their_results)
{
    QTemporaryDir temp;
    ASSERT_NO_FATAL_FAILURE(make_files(temp.path(), 5000));
    Scan_run run;
    ASSERT_TRUE(run.start(temp.path()));
    // 5,000 files need at least 40 passes, so the cancel normally lands while the job is
    // unfinished. Should the job be done already, the comparison below still holds.
    run.scanner.cancel(7);
    // Taken once cancel() has returned; from here on the number of results for scan 1 must stay
    // the same.
    const std::size_t after_cancel = [&] {
        std::lock_guard lock(run.mutex);
        return run.results.size();
    }();
    // A job submitted after the cancel is taken after the cancelled job's turn in the queue.
    QTemporaryDir other;
    Directory_scan_request barrier;
    barrier.scan_id = 2;
    // A different owner from the cancelled one, so this job runs to its end. With a single worker,
    // its complete result shows that the cancelled job's turn is over.
    barrier.owner = 8;
    barrier.root_path = other.path();
    barrier.directory = other.path();
    barrier.active = std::make_shared<std::atomic<bool>>(true);
    barrier.policy = std::make_shared<qvx::path_name::Policy_epoch>();
    ASSERT_TRUE(run.scanner.submit(std::move(barrier), run.error));
    std::unique_lock lock(run.mutex);
    ASSERT_TRUE(run.changed.wait_for(lock, 30s, [&] {
        return std::any_of(run.results.begin(), run.results.end(),
                           [](const auto& result) { return result.scan_id == 2 && result.complete; });
    }));
    EXPECT_EQ(std::count_if(run.results.begin(), run.results.end(),
                            [](const auto& result) { return result.scan_id == 1; }),
              static_cast<std::ptrdiff_t>(after_cancel));
    EXPECT_FALSE(run.active->load());
}
