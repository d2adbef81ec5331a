/*
 * Exercises Direct_native_drain against real temporary directories: a registration is armed under
 * a number, files are created, and wait() hands over what has been retained for it. Changes are
 * retained without the test calling wait(), so most tests poll resource_counts() first and only
 * then call wait(0ms); the other way round, the result could be empty. Two tests hold collection
 * back with pause_reader() to control what has been read at a given moment. The rest covers
 * retirement, waking and the threads, descriptors and watches that remain after a drain is
 * destroyed.
 */
#include "filesystem_observation/direct_native_drain.h"
#include "tests/filesystem_observation/native_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <qvx/platform/fsevents.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;
using sorvane::test::has_event;
using sorvane::test::touch;
namespace fsevents = qvx::platform::fsevents;
using namespace std::chrono_literals;

namespace {

// 4 MiB, far more than the few short paths of these tests need, so only the test that sets its own
// small budget runs into the limit.
constexpr unsigned long registry_budget = 4194304;

// Polls every 2 ms for up to about 10 s. The condition is tested before the clock, so one that has
// become true is accepted even after the deadline, and one that is true from the start costs no
// sleep.
bool wait_for(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// The count includes "." and "..", and for /proc/self/fd also the descriptor opened for the
// listing. These extras are the same on every call, so compare two counts rather than reading one
// as an exact number. A directory that cannot be opened counts as 0.
int entries_in(const char* directory)
{
    int count = 0;
    if (DIR* listing = ::opendir(directory)) {
        while (::readdir(listing))
            ++count;
        ::closedir(listing);
    }
    return count;
}

// The cost this test assumes for one retained event: a fixed 56 bytes plus two for each UTF-16
// unit of the path. A path of 20 units costs 56 + 40 = 96.
unsigned long long cost_of(const QString& path)
{
    return 56 + 2 * static_cast<unsigned long long>(path.size());
}

}

TEST(Direct_native_drain, merges_collections_of_one_registration_until_the_worker_collects)
{
    QTemporaryDir temp;
    Direct_native_drain drain(registry_budget);
    QString error;
    ASSERT_TRUE(drain.arm(1, temp.path(), error)) << error.toStdString();
    touch(temp.filePath("a"));
    ASSERT_TRUE(wait_for([&] { return drain.resource_counts().retained_changes >= 1; }));
    // The second file is created only after the first is retained, and the count must then grow
    // past this value. That makes the two files arrive in separate collections, which is what the
    // merge is tested on.
    const auto retained = drain.resource_counts().retained_changes;
    touch(temp.filePath("b"));
    ASSERT_TRUE(wait_for([&] { return drain.resource_counts().retained_changes > retained; }));
    EXPECT_GT(drain.resource_counts().retained_bytes, 0u);

    // A zero timeout is enough because both changes are already retained.
    const Native_wait_result result = drain.wait(0ms);
    ASSERT_EQ(result.changes.size(), 1);
    const Native_batch& batch = result.changes[0].batch;
    EXPECT_EQ(batch.root, temp.path());
    EXPECT_TRUE(has_event(batch, temp.filePath("a"), Event::created));
    EXPECT_TRUE(has_event(batch, temp.filePath("b"), Event::created));
    // Compares each pair once, as j starts behind i. With events a, b and c the pairs are ab, ac
    // and bc.
    for (qsizetype i = 0; i < batch.events.size(); ++i) {
        for (qsizetype j = i + 1; j < batch.events.size(); ++j)
            EXPECT_FALSE(batch.events[i] == batch.events[j]) << "repeated events are kept once";
    }
    // Collecting releases the retained bytes, while the peak keeps its high-water mark.
    const auto counts = drain.resource_counts();
    EXPECT_EQ(counts.retained_bytes, 0u);
    EXPECT_GT(counts.peak_retained_bytes, 0u);
}

TEST(Direct_native_drain, an_exhausted_budget_costs_only_the_registration_that_exceeds_it)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("busy")));
    ASSERT_TRUE(QDir().mkpath(temp.filePath("calm")));
    // Has the same length as busy/a and busy/b, so each of the three events costs the same, say c.
    // The budget is c + 10: one event fits, and a second would need 2c, which is more because c is
    // at least 56.
    const QString calm_x = temp.filePath("calm/x");
    // Room for one event of either directory, not for two.
    Direct_native_drain drain(static_cast<unsigned long>(cost_of(calm_x) + 10));
    QString error;
    ASSERT_TRUE(drain.arm(1, temp.filePath("busy"), error));
    ASSERT_TRUE(drain.arm(2, temp.filePath("calm"), error));
    // Held back so that everything is retained before one collection.
    fsevents::testing::pause_reader(true);
    touch(temp.filePath("busy/a"));
    touch(temp.filePath("busy/b"));
    touch(calm_x);
    fsevents::testing::pause_reader(false);
    ASSERT_TRUE(wait_for([&] { return drain.resource_counts().retained_changes >= 2; }));

    const Native_wait_result result = drain.wait(0ms);
    ASSERT_EQ(result.changes.size(), 2);
    // The second file of "busy" breaks the budget, so its details are given up and a rescan stands
    // in for them. That also frees the room which the event of "calm" needs.
    const Native_batch& busy = result.changes[0].batch;
    EXPECT_TRUE(busy.rescan);
    EXPECT_EQ(busy.detail, "Native handoff detail budget exceeded");
    EXPECT_EQ(busy.reason, Native_reason::events_lost);
    EXPECT_TRUE(busy.events.isEmpty());
    EXPECT_TRUE(has_event(result.changes[1].batch, calm_x, Event::created));
    EXPECT_EQ(drain.resource_counts().handoff_overflows, 1u);
    EXPECT_EQ(drain.resource_counts().retained_bytes, 0u);
}

// Events carry paths, and the path is the same before and after the swap. Only a comparison of the
// directory itself with the one that was armed shows that the registration now watches something
// else.
TEST(Direct_native_drain, a_directory_replaced_under_its_name_is_caught_by_its_identity)
{
    QTemporaryDir temp;
    const QString directory = temp.filePath("watched");
    ASSERT_TRUE(QDir().mkpath(directory));
    Direct_native_drain drain(registry_budget);
    QString error;
    ASSERT_TRUE(drain.arm(1, directory, error));
    // Leaves a change of the old directory retained. It must not come out as an event later, since
    // the path would then be read as an entry of the new directory.
    touch(directory + "/file");
    ASSERT_TRUE(wait_for([&] { return drain.resource_counts().retained_changes >= 1; }));

    // Nothing read while the replacement happens: only the identity can tell.
    fsevents::testing::pause_reader(true);
    // Created while the watched directory still exists, so the two cannot share an inode number.
    // Removing the old one first could let the file system reuse its number.
    ASSERT_TRUE(QDir().mkpath(temp.filePath("replacement")));
    ASSERT_TRUE(QDir().rename(directory, temp.filePath("original")));
    ASSERT_TRUE(QDir().rename(temp.filePath("replacement"), directory));
    const Native_wait_result result = drain.wait(0ms);
    fsevents::testing::pause_reader(false);

    ASSERT_EQ(result.changes.size(), 1);
    const Direct_change& change = result.changes[0];
    EXPECT_TRUE(change.lost);
    EXPECT_EQ(change.batch.detail, "Watched directory identity changed");
    EXPECT_EQ(change.batch.reason, Native_reason::registration_changed);
    EXPECT_TRUE(change.batch.events.isEmpty());
    EXPECT_FALSE(change.batch.entry_rescan);
    EXPECT_EQ(drain.allocated_registrations(), 0u) << "the registration is retired";
}

TEST(Direct_native_drain, changes_of_retired_registrations_are_dropped)
{
    QTemporaryDir temp;
    Direct_native_drain drain(registry_budget);
    QString error;
    ASSERT_TRUE(drain.arm(1, temp.path(), error));
    touch(temp.filePath("before"));
    ASSERT_TRUE(wait_for([&] { return drain.resource_counts().retained_changes >= 1; }));
    // Retiring gives the retained bytes back at once, without waiting for a collection.
    drain.retire(1);
    EXPECT_EQ(drain.resource_counts().retained_bytes, 0u);
    touch(temp.filePath("after"));
    // An absence can only be shown by waiting: 200 ms gives the change made after the retirement
    // time to turn up if it were still reported.
    EXPECT_TRUE(drain.wait(200ms).changes.isEmpty());
}

TEST(Direct_native_drain, wait_returns_at_once_with_a_zero_timeout_or_a_wake)
{
    Direct_native_drain drain(registry_budget);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(drain.wait(0ms).changes.isEmpty());
    // With the longest possible timeout and nothing armed, only wake() can end this wait. It runs
    // on its own thread so that the test can look at it from outside.
    auto waiting =
        std::async(std::launch::async, [&drain] { return drain.wait(std::chrono::milliseconds::max()); });
    // Still blocked after 50 ms, so the return seen below is owed to the wake.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    drain.wake();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().changes.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(Direct_native_drain, two_hundred_drains_leave_no_thread_descriptor_or_watch_behind)
{
    QTemporaryDir temp;
    QString error;
    {
        // The process-wide event hub and logger are made once; count after they exist.
        Direct_native_drain warm_up(registry_budget);
        ASSERT_TRUE(warm_up.arm(1, temp.path(), error));
    }
    const int threads = entries_in("/proc/self/task");
    const int descriptors = entries_in("/proc/self/fd");
    const auto watches = fsevents::counters().watches;
    // Any leak of one item per drain would add up to 200 here, well clear of chance variation.
    for (int round = 0; round < 200; ++round) {
        Direct_native_drain drain(registry_budget);
        ASSERT_TRUE(drain.arm(1, temp.path(), error)) << error.toStdString();
        // Rounds 0, 20, 40 and so on up to 180, ten in all, also create a file and wait, so that
        // drains with traffic are torn down as well as idle ones.
        if (round % 20 == 0) {
            touch(temp.filePath(QString("f%1").arg(round)));
            drain.wait(20ms);
        }
    }
    // A joined thread stays listed for a moment while the kernel reaps it, so the count before may still
    // hold the warm-up's; a thread that a drain keeps holds the count above it for good.
    EXPECT_TRUE(wait_for([threads] { return entries_in("/proc/self/task") <= threads; }))
        << entries_in("/proc/self/task") << " threads, " << threads << " before";
    EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
    EXPECT_EQ(fsevents::counters().watches, watches);
}
