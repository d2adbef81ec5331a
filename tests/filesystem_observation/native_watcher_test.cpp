/*
 * Drives Native_watcher and Direct_registry against real temporary directories and judges them by
 * the batches they deliver and the coverage they report. A watcher given directories but no
 * registry works with a private one; the tests about sharing pass one Direct_registry to two
 * watchers or talk to it directly. Batches arrive through a callback, mostly into a
 * Batch_collector, so the tests wait for a condition instead of expecting a batch at once. Files
 * are touched after their root is covered, since an earlier change might show up merely as part of
 * a rescan.
 */
#include "filesystem_observation/direct_registry.h"
#include "filesystem_observation/native_watcher.h"
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/policy_epoch.h"
#include "tests/filesystem_observation/batch_collector.h"
#include "tests/filesystem_observation/native_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

using namespace qvx::filesystem_observation;
using sorvane::test::Batch_collector;
using sorvane::test::poll_until;
using sorvane::test::touch;
using namespace std::chrono_literals;

namespace {

detail::direct_limits_t service_limits()
{
    return {4096, 67108864, 1, 8388608, true};
}

// Looks at both ends of an event, so a rename counts whether the path is its old or its new name.
// A rescan without events names nothing, even when its root is the path asked for.
bool names(const Native_batch& batch, const QString& path)
{
    for (const auto& event : batch.events) {
        if (event.path == path || event.other_path == path)
            return true;
    }
    return false;
}

}

TEST(Native_watcher, answers_coverage_from_its_attachment_state)
{
    Batch_collector collector;
    // Neither a registry nor directories have been given yet, so the watcher has nothing to ask
    // and must report failure, not pending.
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {}, {});
    const Coverage_status inactive = watcher.coverage_status("/tmp");
    EXPECT_EQ(inactive.state, Coverage_state::failed);
    EXPECT_EQ(inactive.reason, "Directory watcher is inactive");

    // Supplying a registry is enough to leave the inactive state, even though no directory has
    // been set. The answer becomes pending without a reason, coverage stays false and the revision
    // stays 0.
    watcher.set_direct_registry(std::make_shared<detail::Direct_registry>(service_limits()));
    const Coverage_status supplied = watcher.coverage_status("/tmp");
    EXPECT_EQ(supplied.state, Coverage_state::pending);
    EXPECT_TRUE(supplied.reason.isEmpty());
    EXPECT_FALSE(watcher.covers_directory("/tmp"));
    EXPECT_EQ(watcher.coverage_revision("/tmp"), 0u);

    // After clear the watcher gives the same reason as one that was never attached, and it reports
    // no threads.
    watcher.clear();
    EXPECT_EQ(watcher.coverage_status("/tmp").reason, "Directory watcher is inactive");
    EXPECT_EQ(watcher.resource_counts().threads, 0);
}

TEST(Native_watcher, arms_a_tree_announces_coverage_and_reports_changes_below_it)
{
    QTemporaryDir temp;
    // Paths are compared as plain strings further down, so the root has to be in the normalized
    // form before names are appended to it.
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("sub/deeper"));
    // Declared before the watcher and therefore destroyed after it: the watcher holds a callback
    // into the collector and must be gone first.
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {}, {});
    watcher.set_directories({root});

    // A private registry returns once the tree is settled.
    EXPECT_TRUE(watcher.covers_directory(root));
    EXPECT_NE(watcher.coverage_revision(root), 0u);
    // The announcement is itself a rescan demand. Whatever changed in the tree before the watches
    // were in place produced no event, so the client has to read the tree once after arming.
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) {
        return batch.root == root && batch.rescan && batch.coverage_armed &&
               batch.reason == Native_reason::registration_changed &&
               batch.detail == "Native directory coverage armed; reconciliation required";
    }));
    // Watching below the root does not make "sub" an interest of its own. Status is answered for
    // the directories that were asked for, not for those armed on their behalf.
    const Coverage_status elsewhere = watcher.coverage_status(root + "/sub");
    EXPECT_EQ(elsewhere.state, Coverage_state::failed);
    EXPECT_EQ(elsewhere.reason, "Directory is not an observed interest");

    const QString deep_file = root + "/sub/deeper/new.txt";
    touch(deep_file);
    EXPECT_TRUE(collector.wait_for(
        [&](const Native_batch& batch) { return batch.root == root && names(batch, deep_file); }));

    const Resource_counts counts = watcher.resource_counts();
    EXPECT_EQ(counts.threads, 2);
    // The three directories and the parent of the root.
    EXPECT_EQ(counts.armed_directories, 4);
    EXPECT_GT(counts.plan_bytes, 0u);
}

TEST(Native_watcher, reports_a_missing_interest_as_failed_until_it_is_created)
{
    QTemporaryDir temp;
    // Just the existing parent is normalized from disk-backed input; "/later" is appended by hand
    // because the directory must not exist when it is set as an interest.
    const QString root = qvx::path_name::normalized(temp.path()) + "/later";
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {}, {});
    watcher.set_directories({root});
    const Coverage_status missing = watcher.coverage_status(root);
    EXPECT_EQ(missing.state, Coverage_state::failed);
    EXPECT_EQ(missing.reason, "Directory is absent or its identity is unavailable");

    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_TRUE(poll_until([&] { return watcher.covers_directory(root); }));
    // Touched after coverage is reported, so that the creation falls into an armed directory and
    // arrives as an event naming the file.
    touch(root + "/file");
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, root + "/file"); }));
}

TEST(Native_watcher, rearms_a_watched_directory_that_was_removed_and_recreated)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    const QString sub = root + "/sub";
    ASSERT_TRUE(QDir(root).mkpath("sub"));
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {}, {});
    watcher.set_directories({root});
    ASSERT_TRUE(watcher.covers_directory(root));
    // Taken before the removal as the baseline. Coverage alone would prove nothing later, because
    // it may still be true from the first arming; a larger revision shows that the root was armed
    // anew.
    const unsigned long long before = watcher.coverage_revision(root);

    ASSERT_TRUE(QDir(sub).removeRecursively());
    ASSERT_TRUE(QDir(root).mkpath("sub"));
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, sub); }));
    // Re-armed: the root is covered again at a newer revision, and changes inside are seen. The
    // replaced directory may be found only by the identity check a second later; its change then
    // arrives as a rescan of the root.
    EXPECT_TRUE(poll_until(
        [&] { return watcher.covers_directory(root) && watcher.coverage_revision(root) > before; }));
    // Drops the batches from re-arming. A full rescan of the root among them would satisfy the
    // next wait before the new file had been noticed.
    collector.clear();
    touch(sub + "/again");
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) {
        // Either the file is named or the whole root is to be rescanned. A rescan limited to
        // entries is not accepted, since it need not reach into the replaced directory.
        return names(batch, sub + "/again") || (batch.root == root && batch.rescan && !batch.entry_rescan);
    }));
}

TEST(Native_watcher, detaches_on_an_empty_list_and_attaches_again_to_a_new_private_registry)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::interest_only, "test", nullptr, {}, {});
    watcher.set_directories({root});
    EXPECT_TRUE(watcher.covers_directory(root));
    // An empty list detaches the watcher instead of leaving it attached with no interests, hence
    // the inactive reason. The next call has to build up registry and coverage from nothing.
    watcher.set_directories({});
    EXPECT_EQ(watcher.coverage_status(root).reason, "Directory watcher is inactive");
    watcher.set_directories({root});
    EXPECT_TRUE(watcher.covers_directory(root));
}

TEST(Direct_registry, keeps_serving_other_clients_while_it_expands_a_directory_of_100000_entries)
{
    QTemporaryDir temp;
    const QString big = qvx::path_name::normalized(temp.path()) + "/big";
    const QString small = qvx::path_name::normalized(temp.path()) + "/small";
    const QString held = big + "/d0/held";
    ASSERT_TRUE(QDir().mkpath(held));
    ASSERT_TRUE(QDir().mkpath(small));
    // Starts at 1 because creating the held directory has already made "d0". That gives 500
    // subdirectories, and with the 99500 files below "big" has 100000 direct entries.
    for (int i = 1; i < 500; ++i)
        ASSERT_TRUE(QDir(big).mkdir(QStringLiteral("d%1").arg(i)));
    for (int i = 0; i < 99500; ++i) {
        const int fd = ::open(QFile::encodeName(big + QStringLiteral("/f%1").arg(i)).constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    auto registry = std::make_shared<detail::Direct_registry>(service_limits());
    Batch_collector big_batches;
    // Until released, one directory's eligibility stays undecided, so the expansion cannot end
    // before the other client has been served.
    std::atomic<bool> released{false};
    // The filter reads "held" and "released" by reference, so both are declared ahead of the
    // watcher. The flag is atomic because the filter can run on the registry's thread while the
    // test sets it.
    Native_watcher expanding(big_batches.callback(), Watch_mode::recursive, "big", nullptr, {},
                             [&](const QString&, const QString& directory) -> bool {
                                 if (directory == held && !released.load())
                                     throw Directory_filter_pending();
                                 return true;
                             });
    expanding.set_direct_registry(registry);
    // This call has to return although one directory is still undecided; otherwise the test could
    // never reach the line that releases it.
    expanding.set_directories({big});

    Batch_collector small_batches;
    Native_watcher other(small_batches.callback(), Watch_mode::recursive, "small", nullptr, {}, {});
    // Both watchers use the same registry, so serving "small" competes with the unfinished
    // expansion of "big".
    other.set_direct_registry(registry);
    other.set_directories({small});
    // Polled, unlike in the tests with a private registry, because setting directories on a shared
    // one does not wait for the tree to settle.
    ASSERT_TRUE(poll_until([&] { return other.covers_directory(small); }));
    touch(small + "/seen");
    EXPECT_TRUE(
        small_batches.wait_for([&](const Native_batch& batch) { return names(batch, small + "/seen"); }));
    // Shows that "small" was covered and served during the expansion of "big" and not after it.
    EXPECT_FALSE(expanding.covers_directory(big));

    released = true;
    // The undecided directory is taken up again on a later try, and 100000 entries have to be gone
    // through, so this wait gets a limit of its own.
    ASSERT_TRUE(poll_until([&] { return expanding.covers_directory(big); }, 60s))
        << expanding.coverage_status(big).reason.toStdString();
    const Resource_counts counts = registry->resource_counts();
    // big, its 500 subdirectories, the held one, small, and the parent the two share.
    EXPECT_EQ(counts.armed_directories, 500 + 4);
    EXPECT_LE(counts.plan_bytes, 8388608u);
    EXPECT_LE(counts.drain_counts.peak_retained_bytes, 4194304u);
}

TEST(Direct_registry, expands_by_mode_and_depth)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("sub/deeper"));
    struct Case {
        const char* name;
        Watch_mode mode;
        // Matters to the depth-limited case: 1 reaches "sub" but not "sub/deeper". The recursive
        // case reaches both with 0, so 0 is no limit there.
        int depth;
        bool sub_seen;
        bool deeper_seen;
    };
    const Case cases[] = {
        {"interest only", Watch_mode::interest_only, 0, false, false},
        {"depth limited to 1", Watch_mode::depth_limited, 1, true, false},
        {"recursive", Watch_mode::recursive, 0, true, true},
    };
    // The cases share one tree, so each needs file names of its own. The first writes s0, d0 and
    // m0, the second s1, d1 and m1; a reused name would merely rewrite a file that already exists.
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch_collector collector;
        Native_watcher watcher(collector.callback(), c.mode, "test", nullptr, {}, {});
        watcher.set_directories_with_depths({{root, c.depth}});
        ASSERT_TRUE(watcher.covers_directory(root));
        const QString in_sub = root + QStringLiteral("/sub/s%1").arg(serial);
        const QString in_deeper = root + QStringLiteral("/sub/deeper/d%1").arg(serial);
        const QString marker = root + QStringLiteral("/m%1").arg(serial++);
        touch(in_sub);
        touch(in_deeper);
        touch(marker);
        // The marker in the root itself shows that the quiet paths had their chance; what is
        // expected is waited for, so only the absences are judged once everything has arrived.
        ASSERT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, marker); }));
        if (c.sub_seen) {
            EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) { return names(batch, in_sub); }));
        }
        if (c.deeper_seen) {
            EXPECT_TRUE(
                collector.wait_for([&](const Native_batch& batch) { return names(batch, in_deeper); }));
        }
        bool sub_seen = false;
        bool deeper_seen = false;
        // Goes through everything collected, not just the batch that ended a wait, because a path
        // that should stay quiet may have been named in another one.
        for (const auto& batch : collector.batches()) {
            sub_seen = sub_seen || names(batch, in_sub);
            deeper_seen = deeper_seen || names(batch, in_deeper);
        }
        EXPECT_EQ(sub_seen, c.sub_seen);
        EXPECT_EQ(deeper_seen, c.deeper_seen);
    }
}

TEST(Direct_registry, prunes_a_removed_subtree_and_retires_its_registrations)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("gone/a/b"));
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {}, {});
    watcher.set_directories({root});
    ASSERT_TRUE(watcher.covers_directory(root));
    // The root, "gone", "gone/a", "gone/a/b" and the parent of the root make five.
    EXPECT_EQ(watcher.resource_counts().armed_directories, 5);
    ASSERT_TRUE(QDir(root + "/gone").removeRecursively());
    EXPECT_TRUE(poll_until([&] {
        const Resource_counts counts = watcher.resource_counts();
        // The root and its parent remain. Requiring no stale registrations as well means the three
        // removed directories were retired and not just taken out of the directory count.
        return counts.directories == 2 && counts.armed_directories == 2 && counts.stale_registrations == 0;
    })) << watcher.resource_counts().directories;
    EXPECT_TRUE(poll_until([&] { return watcher.covers_directory(root); }));
}

TEST(Direct_registry, a_client_callback_may_replace_and_detach_without_deadlock)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    auto registry = std::make_shared<detail::Direct_registry>(service_limits());
    auto policy = std::make_shared<qvx::path_name::Policy_epoch>();
    // The id exists only once attach has returned, but the callback needs it. It is kept in an
    // atomic because the callback may read it on another thread.
    std::atomic<unsigned long long> client{0};
    std::atomic<int> calls{0};
    client = registry->attach([&](const Native_batch&) {
        // fetch_add returns the count before the increment, so the first call alone re-enters the
        // registry. If the registry held a lock needed by replace or detach while calling out,
        // this would hang.
        if (calls.fetch_add(1) == 0) {
            registry->replace(client.load(), {{root + "/other", 0}}, Watch_mode::recursive, policy, {}, true,
                              0);
            registry->detach(client.load());
        }
    });
    const Coverage_status fresh = registry->coverage_status(client, root);
    EXPECT_EQ(fresh.state, Coverage_state::pending);
    EXPECT_TRUE(fresh.reason.isEmpty());
    registry->replace(client, {{root, 0}}, Watch_mode::recursive, policy, {}, false, 0);
    ASSERT_TRUE(poll_until([&] { return calls.load() > 0; }));
    // Another client settling takes the worker through the turns in which the detached client
    // would have been called again.
    Batch_collector witness_batches;
    const unsigned long long witness = registry->attach(witness_batches.callback());
    registry->replace(witness, {{root, 0}}, Watch_mode::recursive, policy, {}, true, 0);
    // Checked without polling, so the replace above must not return before the tree has settled.
    EXPECT_TRUE(registry->covers(witness, root));
    // Still 1: the detach made inside the first call also ended the deliveries that the replace
    // just before it could have caused.
    EXPECT_EQ(calls.load(), 1);
    // The registry answers for a detached id as for a directory nobody asked for. The inactive
    // reason belongs to Native_watcher, which is not used here.
    const Coverage_status gone = registry->coverage_status(client, root);
    EXPECT_EQ(gone.state, Coverage_state::failed);
    EXPECT_EQ(gone.reason, "Directory is not an observed interest");
}

TEST(Direct_registry, announces_a_root_whose_filter_cannot_decide_yet_as_eligibility_pending)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("undecided"));
    std::atomic<bool> decided{false};
    Batch_collector collector;
    Native_watcher watcher(collector.callback(), Watch_mode::recursive, "test", nullptr, {},
                           [&](const QString&, const QString&) -> bool {
                               // Throwing means "ask again later", which differs from returning
                               // false: the directory is neither taken in nor turned away.
                               if (!decided.load())
                                   throw Directory_filter_pending();
                               return true;
                           });
    // Has to return although the tree cannot settle yet, since the filter is allowed to decide
    // only further down.
    watcher.set_directories({root});
    EXPECT_TRUE(collector.wait_for([&](const Native_batch& batch) {
        return batch.root == root && batch.reason == Native_reason::eligibility_pending &&
               batch.detail == "Directory eligibility is pending";
    }));
    // Pending and not failed, because the decision is still open.
    EXPECT_EQ(watcher.coverage_status(root).state, Coverage_state::pending);

    // Decided on a later try, one second on: the tree is then expanded and covered.
    decided = true;
    EXPECT_TRUE(poll_until([&] { return watcher.covers_directory(root); }));
    // The root, "undecided" and the parent of the root.
    EXPECT_EQ(watcher.resource_counts().armed_directories, 3);
}
